#include "display/palette.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "display/mode_set.h"
#include "display/video_modes.h"
#include "platform/pc.h"
#include "shared/palette.h"

// Red, green, blue of the 16 standard EGA colours.
const std::array<uint8_t, 48> ega_colors = {
    0,  0,  0,   // 0 black
    0,  0,  42,  // 1 blue
    0,  42, 0,   // 2 green
    0,  42, 42,  // 3 cyan
    42, 0,  0,   // 4 red
    42, 0,  42,  // 5 magenta
    42, 21, 0,   // 6 brown
    42, 42, 42,  // 7 light grey
    21, 21, 21,  // 8 dark grey
    21, 21, 63,  // 9 light blue
    21, 63, 21,  // 10 light green
    21, 63, 63,  // 11 light cyan
    63, 21, 21,  // 12 light red
    63, 21, 63,  // 13 light magenta
    63, 63, 21,  // 14 yellow
    63, 63, 63,  // 15 white
};

namespace {

void set_entry(uint16_t index, uint8_t red, uint8_t green, uint8_t blue) {
  palette[3 * index] = red;
  palette[3 * index + 1] = green;
  palette[3 * index + 2] = blue;
}

}  // namespace

void load_dac() {
  bios_set_dac_block(0, 256, palette.data());
}

void make_color_cube() {
  for (uint16_t r = 0; r < 8; ++r) {
    for (uint16_t g = 0; g < 8; ++g) {
      for (uint16_t b = 0; b < 4; ++b) {
        set_entry(uint16_t(32 * r + 4 * g + b), uint8_t(9 * r), uint8_t(9 * g), uint8_t(21 * b));
      }
    }
  }
  load_dac();
}

void make_grey_ramp() {
  for (uint16_t k = 0; k < 256; ++k) {
    const auto level = uint8_t(k >> 2);
    set_entry(k, level, level, level);
  }
}

void set_ega_dac() {
  // The attribute registers say which DAC register each colour shows; ask rather than
  // assume the BIOS defaults.
  for (int n = 15; n >= 0; --n) {
    const uint8_t reg = bios_read_palette_register(uint8_t(n));
    bios_set_dac_register(reg, palette[3 * n], palette[3 * n + 1], palette[3 * n + 2]);
  }
}

void set_ega_dither_mode() {
  std::copy(ega_colors.begin(), ega_colors.end(), palette.begin());
  // The mode set puts the same EGA colours behind colours 0..15, so the DAC is left alone.
  bios_set_mode(video_mode::planar16);
  select_write_mode_2();
}
