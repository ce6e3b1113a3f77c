// The palettes the program builds itself and how they reach the DAC.
#include "display/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "convert/dither.h"
#include "display/mode.h"
#include "display/mode_set.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "platform/pc.h"
#include "platform/vga.h"
#include "shared/palette.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Reads the three bytes at 3 * n without a bounds check, so the caller keeps n inside the table;
// it serves `palette`, `ega_colors` and rendered pixels alike.
Rgb entry(const uint8_t* table, size_t n) {
  return {table[3 * n], table[3 * n + 1], table[3 * n + 2]};
}

// A palette unlike any the program builds or the BIOS loads: no entry is black.
void fill_palette_with_pattern() {
  // The mask keeps each byte in the DAC's 6-bit range. Neighbouring bytes differ by 5 modulo 64,
  // so the three of one entry can't all be 0; entry 0 is 1, 6, 11.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t((i * 5 + 1) & 63);
}

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vga_power_on(VesaProfile{});
    reset_vesa();
    // Only `palette` gets the pattern, not the DAC, so a match between the two later on comes from
    // the call under test.
    fill_palette_with_pattern();
  }
};

TEST_F(PaletteTest, LoadDacCopiesAllEntries) {
  load_dac();
  for (size_t n = 0; n < 256; ++n) EXPECT_EQ(vga.dac[n], entry(palette.data(), n)) << n;
}

TEST_F(PaletteTest, ColourCubeFollowsThe332LayoutAndIsLoaded) {
  make_color_cube();
  const struct {
    size_t index;
    Rgb color;
  } named[] = {
      {0, {0, 0, 0}}, {255, {63, 63, 63}}, {224, {63, 0, 0}}, {28, {0, 63, 0}}, {3, {0, 0, 63}}};
  for (const auto& n : named) EXPECT_EQ(entry(palette.data(), n.index), n.color) << n.index;
  for (size_t n = 0; n < 256; ++n) {
    // Red is the top 3 bits, green the next 3, blue the low 2; the factors 9 and 21 stretch 7 and
    // 3 to 63. Index 109 has levels 3, 3, 1 and gives 27, 27, 21.
    const Rgb expected = {uint8_t(9 * (n >> 5)), uint8_t(9 * ((n >> 2) & 7)),
                          uint8_t(21 * (n & 3))};
    EXPECT_EQ(entry(palette.data(), n), expected) << n;
    EXPECT_EQ(vga.dac[n], expected) << n;
  }
}

TEST_F(PaletteTest, GreyRampRepeatsEachLevelFourTimesAndLeavesTheDac) {
  // The ramp changes `palette` alone, so it shows only once the DAC is loaded separately.
  const auto dac = vga.dac;
  make_grey_ramp();
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(entry(palette.data(), n), (Rgb{0, 0, 0})) << n;
  for (size_t n = 252; n < 256; ++n) {
    EXPECT_EQ(entry(palette.data(), n), (Rgb{63, 63, 63})) << n;
  }
  for (size_t n = 0; n < 256; ++n) {
    const auto level = uint8_t(n / 4);
    EXPECT_EQ(entry(palette.data(), n), (Rgb{level, level, level})) << n;
  }
  EXPECT_EQ(vga.dac, dac);
}

TEST_F(PaletteTest, EgaDacShowsTheFirst16EntriesThroughExactly16Registers) {
  bios_set_mode(0x12);
  const auto dac = vga.dac;
  set_ega_dac();
  size_t changed = 0;
  // Reaching 16 needs sixteen distinct registers, each given a colour other than the one the mode
  // set left there.
  for (size_t n = 0; n < 256; ++n) changed += vga.dac[n] != dac[n];
  EXPECT_EQ(changed, 16u);
  // What a person sees: colour n drawn in mode 12h shows entry n.
  select_write_mode_2();
  // The pixels fill the start of row 0, so pixel n of the rendered picture is colour n.
  for (uint16_t n = 0; n < 16; ++n) put_pixel_planar(n, 0, n);
  std::vector<uint8_t> rgb;
  vga_render_rgb(rgb);
  for (size_t n = 0; n < 16; ++n) {
    const Rgb color = entry(palette.data(), n);
    const Rgb expected = {expand6(color[0]), expand6(color[1]), expand6(color[2])};
    EXPECT_EQ(entry(rgb.data(), n), expected) << n;
  }
}

TEST_F(PaletteTest, EgaDacSetsColour15FirstAndColour0Last) {
  bios_set_mode(0x12);
  // Colours 0 and 15 made to share one register: the one set last wins.
  vga.attribute[15] = vga.attribute[0];
  set_ega_dac();
  // The pattern makes entry 0 (1, 6, 11) differ from entry 15 (34, 39, 44), so the register tells
  // which was written last.
  EXPECT_EQ(vga.dac[vga.attribute[0]], entry(palette.data(), 0));
}

TEST_F(PaletteTest, EgaDitherModeSetsTheFirst16EntriesAndMode12hOnly) {
  const std::array<uint8_t, 768> before = palette;
  set_ega_dither_mode();
  EXPECT_TRUE(std::equal(ega_colors.begin(), ega_colors.end(), palette.begin()));
  // Byte 48 is where entry 16 starts, at 3 bytes an entry.
  EXPECT_TRUE(std::equal(before.begin() + 48, before.end(), palette.begin() + 48));
  EXPECT_EQ(vga.mode, 0x12);
  // Write mode 2, which the planar pixel writer relies on.
  EXPECT_EQ(vga.graphics[5], 0x02);
  // The dithering reads the chosen colours back from `palette`: they must be the shown ones.
  for (size_t n = 0; n < 16; ++n) {
    EXPECT_EQ(vga.dac[vga.attribute[n]], entry(ega_colors.data(), n)) << n;
  }
}

TEST(EgaDitherTable, IndexIsRedPlus4GreenPlus16Blue) {
  struct Case {
    int red, green, blue;
    uint8_t color;
  };
  const Case cases[] = {
      {0, 0, 0, 0}, {3, 3, 3, 15}, {3, 0, 0, 12}, {0, 3, 0, 10}, {0, 0, 3, 9},
      {2, 2, 2, 7}, {0, 0, 1, 8},  {3, 2, 3, 13}, {2, 1, 2, 5},  {2, 2, 1, 10},
  };
  for (const Case& c : cases) {
    // Each level runs from 0 to 3, so the index stays within 0 to 63: levels 2, 1, 2 give 2 + 4 +
    // 32 = 38, which holds colour 5.
    EXPECT_EQ(ega_dither_table[c.red + 4 * c.green + 16 * c.blue], c.color)
        << c.red << ", " << c.green << ", " << c.blue;
  }
  EXPECT_EQ(std::count(ega_dither_table.begin(), ega_dither_table.end(), 6), 0)
      << "brown is never chosen";
}

}  // namespace
