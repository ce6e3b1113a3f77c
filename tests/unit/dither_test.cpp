// The error-diffusion dithering, to the pixel: sequences of one colour from errors of 0, with
// `palette` holding the target's colours as the readers set them up.
#include "convert/dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "convert/tga_pixel.h"
#include "display/palette.h"
#include "shared/palette.h"

namespace {

enum class Target { ega, cube };

using Errors = std::array<int16_t, 3>;  // red, green, blue

Errors errors() {
  return {error_red, error_green, error_blue};
}

// Palette entries as set_ega_dither_mode and make_color_cube leave them, without the DAC.
void prepare(Target target) {
  if (target == Target::ega) {
    std::copy(ega_colors.begin(), ega_colors.end(), palette.begin());
    return;
  }
  for (int index = 0; index < 256; ++index) {
    palette[3 * index] = static_cast<uint8_t>(9 * (index >> 5));
    palette[3 * index + 1] = static_cast<uint8_t>(9 * ((index >> 2) & 7));
    palette[3 * index + 2] = static_cast<uint8_t>(21 * (index & 3));
  }
}

void start(Target target) {
  prepare(target);
  error_red = error_green = error_blue = 0;
}

struct SequenceCase {
  const char* what;
  uint16_t (*routine)();
  Target target;
  uint16_t word;                 // tga_pixel_word
  std::array<uint8_t, 3> bgr;    // tga_pixel_bgr
  std::vector<uint16_t> values;  // one per pixel
  Errors errors_after;           // after the last pixel
  bool steady;                   // the same errors after every pixel
};

std::vector<uint16_t> twelve(uint16_t value) {
  return std::vector<uint16_t>(12, value);
}

const std::vector<uint16_t> grey_to_ega = {7, 8, 7, 8, 7, 7, 8, 7, 8, 7, 8, 7};
const std::vector<uint16_t> grey_to_cube = {146, 145, 110, 145, 110, 146,
                                            109, 146, 109, 146, 145, 110};

const SequenceCase sequence_cases[] = {
    {"15-bit white to EGA: every channel overflows",
     dither_ega_15bit,
     Target::ega,
     0x7FFF,
     {},
     twelve(15),
     {0, 0, 0},
     true},
    {"15-bit red 31 to EGA: light red",
     dither_ega_15bit,
     Target::ega,
     0x7C00,
     {},
     twelve(12),
     {0, -21, -21},
     true},
    {"15-bit grey 16 to EGA",
     dither_ega_15bit,
     Target::ega,
     0x4210,
     {},
     grey_to_ega,
     {-15, -15, -15},
     false},
    {"15-bit black to EGA", dither_ega_15bit, Target::ega, 0x0000, {}, twelve(0), {0, 0, 0}, true},
    {"15-bit grey 16 to the cube",
     dither_cube_15bit,
     Target::cube,
     0x4210,
     {},
     grey_to_cube,
     {-3, -3, -15},
     false},
    {"15-bit white to the cube",
     dither_cube_15bit,
     Target::cube,
     0x7FFF,
     {},
     twelve(255),
     {0, 0, 0},
     true},
    {"15-bit red 31 to the cube",
     dither_cube_15bit,
     Target::cube,
     0x7C00,
     {},
     twelve(224),
     {0, 0, 0},
     true},
    {"15-bit black to the cube",
     dither_cube_15bit,
     Target::cube,
     0x0000,
     {},
     twelve(0),
     {0, 0, 0},
     true},
    {"bit 15 of the word is ignored",
     dither_cube_15bit,
     Target::cube,
     0xFC00,
     {},
     twelve(224),
     {0, 0, 0},
     true},
    {"24-bit grey 128 to the cube: components 32 as from the 15-bit grey",
     dither_cube_24bit,
     Target::cube,
     0,
     {128, 128, 128},
     grey_to_cube,
     {-3, -3, -15},
     false},
    {"24-bit black to the cube",
     dither_cube_24bit,
     Target::cube,
     0,
     {0, 0, 0},
     twelve(0),
     {0, 0, 0},
     true},
    {"24-bit white to EGA",
     dither_ega_24bit,
     Target::ega,
     0,
     {255, 255, 255},
     twelve(15),
     {0, 0, 0},
     true},
    {"24-bit black to EGA",
     dither_ega_24bit,
     Target::ega,
     0,
     {0, 0, 0},
     twelve(0),
     {0, 0, 0},
     true},
    {"24-bit grey 128 to EGA: the same steps as the 15-bit grey",
     dither_ega_24bit,
     Target::ega,
     0,
     {128, 128, 128},
     grey_to_ega,
     {-15, -15, -15},
     false},
    // Blue, green, red bytes: a pure blue pixel overflows blue only.
    {"24-bit blue to EGA takes the components in blue, green, red order",
     dither_ega_24bit,
     Target::ega,
     0,
     {255, 0, 0},
     twelve(9),
     {-21, -21, 0},
     true},
};

TEST(Dither, SequencesFromErrorsOfZero) {
  for (const SequenceCase& c : sequence_cases) {
    SCOPED_TRACE(c.what);
    start(c.target);
    tga_pixel_word = c.word;
    tga_pixel_bgr = c.bgr;
    std::vector<uint16_t> values;
    for (size_t k = 0; k < c.values.size(); ++k) {
      const uint16_t value = c.routine();
      EXPECT_EQ(value, pixel_value);
      values.push_back(pixel_value);
      if (c.steady) {
        EXPECT_EQ(errors(), c.errors_after) << "after pixel " << k;
      }
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(errors(), c.errors_after);
  }
}

// The indices name entries of the table the reader points at, in 8-bit components.
TEST(Dither, EgaIndexReadsThroughTheTable) {
  std::array<uint8_t, 768> table = {};
  const std::array<uint8_t, 12> first_entries = {
      0,   0,   0,    // 0 black
      255, 255, 255,  // 1 white
      128, 128, 128,  // 2 grey
      255, 0,   0,    // 3 red
  };
  std::copy(first_entries.begin(), first_entries.end(), table.begin());
  dither_index_table = table.data();
  start(Target::ega);
  std::vector<uint16_t> values;
  for (const uint16_t index : {1, 0, 2, 2, 3}) {
    const uint16_t value = dither_ega_index(index);
    EXPECT_EQ(value, pixel_value);
    values.push_back(value);
  }
  // White and black leave no error; grey gives light then dark grey as above; red with the
  // error 1 left by the grey overflows red and shows light red.
  EXPECT_EQ(values, (std::vector<uint16_t>{15, 0, 7, 8, 12}));
  EXPECT_EQ(errors(), (Errors{0, -20, -20}));

  // No table: every index is black.
  dither_index_table = nullptr;
  start(Target::ega);
  for (const uint16_t index : {0, 1, 255}) EXPECT_EQ(dither_ega_index(index), 0);
  EXPECT_EQ(errors(), (Errors{0, 0, 0}));
}

}  // namespace
