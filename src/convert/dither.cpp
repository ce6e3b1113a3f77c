// One step per pixel: add the components to the running errors, quantise the errors to
// levels, pick the colour of those levels and take the colour actually shown (read back
// from `palette`) off the errors. A channel whose level had to be cut drops its error.
#include "convert/dither.h"

#include <cstddef>

#include "convert/tga_pixel.h"
#include "shared/palette.h"

int16_t error_red = 0;
int16_t error_green = 0;
int16_t error_blue = 0;

// One line per blue level; in it four groups for green levels 0..3, each of red levels 0..3.
// Brown (6) is never chosen.
const std::array<uint8_t, 64> ega_dither_table = {
    0, 0, 4, 12, 0, 0, 4, 12, 2,  2,  2,  14, 10, 10, 10, 14,  // blue 0
    8, 8, 4, 12, 8, 8, 4, 12, 2,  2,  10, 14, 10, 10, 10, 14,  // blue 1
    1, 1, 5, 13, 1, 1, 5, 13, 3,  3,  7,  13, 11, 11, 11, 15,  // blue 2
    9, 9, 9, 13, 9, 9, 9, 13, 11, 11, 11, 13, 11, 11, 11, 15,  // blue 3
};

const uint8_t* dither_index_table = nullptr;

void reset_dither() {
  error_red = error_green = error_blue = 0;
  dither_index_table = nullptr;
}

namespace {

// Components on the DAC's 6-bit scale.
struct Components {
  int16_t red, green, blue;
};

struct Level {
  int16_t value;
  bool overflowed;
};

enum class Target { ega, cube };

// An error that went negative on the previous pixel is cut to 0 only now, after this
// pixel's component has been added to it.
void add_component(int16_t& error, int16_t component) {
  error = static_cast<int16_t>(error + component);
  if (error < 0) error = 0;
}

// Rounds halves up: (e >> shift) plus the bit just below, that is (e + half) >> shift.
Level quantise(int16_t error, int16_t shift, int16_t top) {
  const auto level = static_cast<int16_t>((error + (1 << (shift - 1))) >> shift);
  if (level > top) return {top, true};
  return {level, false};
}

void take_shown(int16_t& error, Level level, uint8_t shown) {
  error = level.overflowed ? int16_t{0} : static_cast<int16_t>(error - shown);
}

uint16_t dither_step(Components pixel, Target target) {
  add_component(error_red, pixel.red);
  add_component(error_green, pixel.green);
  add_component(error_blue, pixel.blue);

  // EGA: four levels in steps of 16 for every channel. Cube: eight levels in steps of 8 for
  // red and green, four in steps of 16 for blue.
  const bool ega = target == Target::ega;
  const Level red = ega ? quantise(error_red, 4, 3) : quantise(error_red, 3, 7);
  const Level green = ega ? quantise(error_green, 4, 3) : quantise(error_green, 3, 7);
  const Level blue = quantise(error_blue, 4, 3);

  pixel_value = ega ? ega_dither_table[red.value + 4 * green.value + 16 * blue.value]
                    : static_cast<uint16_t>(32 * red.value + 4 * green.value + blue.value);

  const uint8_t* shown = &palette[3 * size_t{pixel_value}];
  take_shown(error_red, red, shown[0]);
  take_shown(error_green, green, shown[1]);
  take_shown(error_blue, blue, shown[2]);
  return pixel_value;
}

// Five bits a channel, doubled onto the 6-bit scale: 0..62.
Components from_word(uint16_t word) {
  return {static_cast<int16_t>(((word >> 10) & 31) * 2),
          static_cast<int16_t>(((word >> 5) & 31) * 2), static_cast<int16_t>((word & 31) * 2)};
}

// 8-bit components, shifted onto the 6-bit scale: 0..63.
Components from_8bit(uint8_t red, uint8_t green, uint8_t blue) {
  return {static_cast<int16_t>(red >> 2), static_cast<int16_t>(green >> 2),
          static_cast<int16_t>(blue >> 2)};
}

Components from_bgr(const std::array<uint8_t, 3>& bgr) {
  return from_8bit(bgr[2], bgr[1], bgr[0]);
}

}  // namespace

uint16_t dither_ega_15bit() {
  return dither_step(from_word(tga_pixel_word), Target::ega);
}

uint16_t dither_cube_15bit() {
  return dither_step(from_word(tga_pixel_word), Target::cube);
}

uint16_t dither_cube_24bit() {
  return dither_step(from_bgr(tga_pixel_bgr), Target::cube);
}

// A real reduction rather than one plain colour for the whole picture: the same EGA steps as
// the 15-bit pixels, fed with the 24-bit pixel's components.
uint16_t dither_ega_24bit() {
  return dither_step(from_bgr(tga_pixel_bgr), Target::ega);
}

// The table is the one the index refers to, the image's own colour table when it has one.
// Without a table every index reads as black.
uint16_t dither_ega_index(uint16_t index) {
  Components pixel = {0, 0, 0};
  if (dither_index_table != nullptr) {
    // An index names one of 256 entries; the table holds no more.
    const uint8_t* entry = dither_index_table + 3 * size_t{static_cast<uint8_t>(index)};
    pixel = from_8bit(entry[0], entry[1], entry[2]);
  }
  return dither_step(pixel, Target::ega);
}
