#include "display/mode.h"

#include <array>
#include <cstdint>

#include "convert/sources.h"
#include "display/mode_set.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "display/video_modes.h"
#include "shared/options.h"

namespace {

enum class Colors : uint8_t {
  none,         // the hi-colour modes bypass the DAC; /e keeps the BIOS colours
  picture,      // depth 8: the picture's palette; depth 24: the colour cube
  ega_routing,  // palette entries 0..15 behind the 16 colours
};

// One row of the choice; the first row whose condition holds is taken.
struct ModeRow {
  bool (*applies)(uint16_t depth);
  uint16_t mode;   // VESA modes are 100h and up
  uint16_t width;  // 0: the limits stay
  uint16_t height;
  Colors colors;
  NextPixel source;  // nullptr: the routines stay as selected
  PutPixel writer;
};

// The conditions of the rows. The hi-colour ones test only the mode list: a listed mode is
// used even when no mode query was accepted.
bool true_colour_in_64k(uint16_t depth) {
  return depth == 24 && (vesa_modes & vesa_lists_111) != 0;
}
bool true_colour_in_32k(uint16_t depth) {
  return depth == 24 && (vesa_modes & vesa_lists_110) != 0;
}
bool ega_forced(uint16_t) {
  return opt_ega;
}
bool indexed(uint16_t depth) {
  return depth == 8 || depth == 24;
}
bool indexed_with_vesa(uint16_t depth) {
  return indexed(depth) && vesa_active != 0;
}
bool any_depth(uint16_t) {
  return true;
}

constexpr std::array<ModeRow, 6> mode_rows = {{
    {true_colour_in_64k, video_mode::vesa64k, 0, 0, Colors::none, next_pixel_565,
     put_pixel_banked16},
    {true_colour_in_32k, video_mode::vesa32k, 0, 0, Colors::none, next_pixel_555,
     put_pixel_banked16},
    {ega_forced, video_mode::planar16, 640, 480, Colors::none, nullptr, nullptr},
    {indexed_with_vesa, video_mode::vesa256, 0, 0, Colors::picture, nullptr, nullptr},
    {indexed, video_mode::linear256, 320, 200, Colors::picture, nullptr, nullptr},
    {any_depth, video_mode::planar16, 0, 0, Colors::ega_routing, nullptr, nullptr},
}};

void set_mode(uint16_t mode) {
  if (mode >= 0x100) {
    vesa_set_mode(mode);
    return;
  }
  bios_set_mode(uint8_t(mode));
  // The planar writer works in write mode 2 only.
  if (mode == video_mode::planar16) select_write_mode_2();
}

void load_colors(Colors colors, uint16_t depth) {
  switch (colors) {
    case Colors::picture:
      if (depth == 8) {
        load_dac();
      } else {
        make_color_cube();
      }
      break;
    case Colors::ega_routing:
      set_ega_dac();
      break;
    case Colors::none:
      break;
  }
}

}  // namespace

void set_mode_for_depth(uint16_t depth) {
  for (const ModeRow& row : mode_rows) {
    if (!row.applies(depth)) continue;
    set_mode(row.mode);
    if (row.width != 0) {
      screen_width = row.width;
      screen_height = row.height;
    }
    load_colors(row.colors, depth);
    if (row.source) {
      next_pixel = row.source;
      put_pixel = row.writer;
    }
    return;
  }
}
