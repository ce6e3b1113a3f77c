// The video mode for a picture's depth on adapters that answer in different ways: the mode
// set, the screen limits, the colours loaded and the pixel routines.
#include "display/mode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "convert/sources.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "platform/pc.h"
#include "platform/vga.h"
#include "shared/options.h"
#include "shared/palette.h"

namespace {

enum class Profile { all_modes, only_110h, listed_but_queries_fail, vesa_off, ega };

// What the DAC shows afterwards.
enum class Colors {
  untouched,     // `palette` kept as the picture left it
  file_palette,  // all 256 entries of `palette`
  color_cube,    // `palette` rebuilt as the cube, and loaded
  ega_routing,   // colours 0..15 of mode 12h show `palette` entries 0..15
  bios_default,  // colours 0..15 show the EGA colours the mode set loads
};

struct Case {
  Profile profile;
  uint16_t depth;
  uint16_t mode;
  uint16_t width, height;  // limits of 111 x 77 before the call stay when not set
  Colors colors;
  NextPixel source;
  PutPixel writer;
};

const Case cases[] = {
    {Profile::all_modes, 1, 0x12, 111, 77, Colors::ega_routing, next_pixel_1bit, put_pixel_planar},
    {Profile::all_modes, 4, 0x12, 111, 77, Colors::ega_routing, next_pixel_4bit, put_pixel_planar},
    {Profile::all_modes, 8, 0x101, 111, 77, Colors::file_palette, next_pixel_8bit,
     put_pixel_banked8},
    {Profile::all_modes, 24, 0x111, 111, 77, Colors::untouched, next_pixel_565, put_pixel_banked16},
    {Profile::all_modes, 16, 0x12, 111, 77, Colors::ega_routing, next_pixel_4bit, put_pixel_any},
    {Profile::only_110h, 24, 0x110, 111, 77, Colors::untouched, next_pixel_555, put_pixel_banked16},
    // An accepted query of an unlisted mode still turns 101h on.
    {Profile::only_110h, 8, 0x101, 111, 77, Colors::file_palette, next_pixel_8bit,
     put_pixel_banked8},
    // The hi-colour rows look at the mode list only.
    {Profile::listed_but_queries_fail, 24, 0x111, 111, 77, Colors::untouched, next_pixel_565,
     put_pixel_banked16},
    {Profile::listed_but_queries_fail, 8, 0x13, 320, 200, Colors::file_palette, next_pixel_8bit,
     put_pixel_linear},
    {Profile::vesa_off, 8, 0x13, 320, 200, Colors::file_palette, next_pixel_8bit, put_pixel_linear},
    {Profile::vesa_off, 24, 0x13, 320, 200, Colors::color_cube, next_pixel_332, put_pixel_linear},
    {Profile::vesa_off, 4, 0x12, 111, 77, Colors::ega_routing, next_pixel_4bit, put_pixel_planar},
    {Profile::ega, 1, 0x12, 640, 480, Colors::bios_default, next_pixel_1bit, put_pixel_planar},
    {Profile::ega, 8, 0x12, 640, 480, Colors::bios_default, next_pixel_8bit, put_pixel_planar},
    {Profile::ega, 24, 0x12, 640, 480, Colors::bios_default, next_pixel_332, put_pixel_planar},
};

VesaProfile adapter(Profile profile) {
  VesaProfile answers;
  switch (profile) {
    case Profile::only_110h:
      answers.modes[0].listed = false;
      answers.modes[2].listed = false;
      break;
    case Profile::listed_but_queries_fail:
      for (VesaModeAnswer& mode : answers.modes) mode.query_ok = false;
      break;
    case Profile::vesa_off:
      answers.present = false;
      break;
    default:
      break;
  }
  return answers;
}

std::array<uint8_t, 3> entry(const uint8_t* table, size_t n) {
  return {table[3 * n], table[3 * n + 1], table[3 * n + 2]};
}

std::array<uint8_t, 3> shown(size_t color) {
  return vga.dac[vga.attribute[color]];
}

void expect_colors(Colors colors, const std::array<uint8_t, 768>& picture) {
  switch (colors) {
    case Colors::untouched:
      EXPECT_EQ(palette, picture);
      break;
    case Colors::file_palette:
      for (size_t n = 0; n < 256; ++n) EXPECT_EQ(vga.dac[n], entry(picture.data(), n)) << n;
      break;
    case Colors::color_cube:
      for (size_t n = 0; n < 256; ++n) {
        const std::array<uint8_t, 3> cube = {uint8_t(9 * (n >> 5)), uint8_t(9 * ((n >> 2) & 7)),
                                             uint8_t(21 * (n & 3))};
        EXPECT_EQ(entry(palette.data(), n), cube) << n;
        EXPECT_EQ(vga.dac[n], cube) << n;
      }
      break;
    case Colors::ega_routing:
      for (size_t n = 0; n < 16; ++n) EXPECT_EQ(shown(n), entry(picture.data(), n)) << n;
      break;
    case Colors::bios_default:
      for (size_t n = 0; n < 16; ++n) EXPECT_EQ(shown(n), entry(ega_colors.data(), n)) << n;
      break;
  }
}

TEST(SetModeForDepth, EachRowOfTheChoice) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "profile " << int(c.profile) << ", depth " << c.depth);
    vga_power_on(adapter(c.profile));
    reset_options();
    opt_ega = c.profile == Profile::ega;
    reset_vesa();
    vesa_setup();
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t((i * 7 + 1) & 63);
    const std::array<uint8_t, 768> picture = palette;
    screen_width = 111;
    screen_height = 77;
    select_pixel_routines(c.depth);
    set_mode_for_depth(c.depth);
    EXPECT_EQ(vga.mode, c.mode);
    EXPECT_EQ(screen_width, c.width);
    EXPECT_EQ(screen_height, c.height);
    EXPECT_TRUE(next_pixel == c.source);
    EXPECT_TRUE(put_pixel == c.writer);
    if (c.mode == 0x12) {
      EXPECT_EQ(vga.graphics[5], 0x02) << "write mode 2, read mode 0";
      EXPECT_EQ(vga.graphics[8], 0xFF) << "the bit mask as the BIOS left it";
    }
    expect_colors(c.colors, picture);
  }
  reset_options();
  reset_vesa();
}

}  // namespace
