// The text screen of mode 3: what the teletype puts into its cells, how it wraps and
// scrolls, and how a render shows the cells, the cursor and the font's upper half.
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/font8x8.h"
#include "platform/pc.h"
#include "platform/vga.h"

namespace {

// The characters of one row, trailing blanks dropped.
std::string row_text(int row) {
  std::string text;
  for (int column = 0; column < text_screen_columns; ++column) {
    text += char(vga.memory[size_t(2 * (row * text_screen_columns + column))]);
  }
  return text.erase(text.find_last_not_of(' ') + 1);
}

void write(const std::string& text) {
  text_screen_write(text.data(), text.size());
}

void fresh_screen() {
  vga_power_on(VesaProfile{});
  bios_video_set_mode(0x03);
}

TEST(TextScreen, TeletypeControlsWrapAndScroll) {
  fresh_screen();
  write("ab\tc\rX\nline two\bO");
  EXPECT_EQ(row_text(0), "Xb      c");
  EXPECT_EQ(row_text(1), "line twO");
  EXPECT_EQ(vga.memory[1], 0x07) << "light grey on black";
  // A full row wraps to the next; the last row's line end scrolls everything up.
  fresh_screen();
  write(std::string(80, 'w') + "x");
  EXPECT_EQ(row_text(0), std::string(80, 'w'));
  EXPECT_EQ(row_text(1), "x");
  fresh_screen();
  for (int k = 0; k < 26; ++k) write("row " + std::to_string(k) + "\n");
  EXPECT_EQ(row_text(0), "row 2");
  EXPECT_EQ(row_text(23), "row 25");
  EXPECT_EQ(row_text(24), "");
  EXPECT_EQ(vga.cursor_row, 24);
  // A mode set clears the screen and homes the cursor.
  bios_video_set_mode(0x03);
  EXPECT_EQ(row_text(0), "");
  EXPECT_EQ(vga.cursor_row, 0);
}

TEST(TextScreen, ConsoleOutputReachesItOnlyInTextMode) {
  fresh_screen();
  vga_teletype("in text mode", 12);
  EXPECT_EQ(row_text(0), "in text mode");
  bios_video_set_mode(0x13);
  vga_teletype("drawn", 5);
  bios_video_set_mode(0x03);
  EXPECT_EQ(row_text(0), "");
}

// What the console draws on a graphics screen is gone after the next mode set, as any
// other write to the memory is.
TEST(TextScreen, ModeSetClearsTextDrawnInGraphicsModes) {
  for (const uint8_t mode : {uint8_t{0x13}, uint8_t{0x12}}) {
    fresh_screen();
    bios_video_set_mode(mode);
    vga_teletype("\n\n\n\n\n\n\n\n\n\nlow on the screen", 27);
    bios_video_set_mode(mode);
    const size_t written = size_t(std::count_if(vga.memory.begin(), vga.memory.end(),
                                                [](uint8_t byte) { return byte != 0; }));
    EXPECT_EQ(written, 0u) << "mode " << int(mode);
  }
}

TEST(TextScreen, RenderShowsGlyphsThroughThePaletteAndTheCursor) {
  fresh_screen();
  write("A\xE0");  // A and the Cyrillic small er
  std::vector<uint8_t> rgb;
  text_screen_render_rgb(rgb, false);
  ASSERT_EQ(rgb.size(), size_t{text_screen_width} * text_screen_height * 3);
  // Attribute 07h through the BIOS's palette: DAC register 7, (42, 42, 42).
  const uint8_t grey = expand6(42);
  for (const uint8_t character : {uint8_t('A'), uint8_t(0xE0)}) {
    const int column = character == 'A' ? 0 : 1;
    const auto& glyph = font8x8_glyph(character);
    for (int line = 0; line < 16; ++line) {
      for (int x = 0; x < 8; ++x) {
        const size_t at = 3 * (size_t(line) * text_screen_width + size_t(8 * column + x));
        const bool ink = glyph[size_t(line / 2)] & (0x80 >> x);
        EXPECT_EQ(rgb[at], ink ? grey : 0)
            << "character " << int(character) << " line " << line << " x " << x;
      }
    }
  }
  // The cursor, after the two characters: an underline on lines 13 and 14 of its cell.
  std::vector<uint8_t> with_cursor;
  text_screen_render_rgb(with_cursor, true);
  for (int line = 0; line < 16; ++line) {
    const size_t at = 3 * (size_t(line) * text_screen_width + 16 + 3);
    EXPECT_EQ(with_cursor[at], line == 13 || line == 14 ? grey : 0) << "line " << line;
  }
}

// Every Cyrillic letter has a glyph of its own, and the line characters reach the edges of
// their cell where they join a neighbour, so that frames drawn of them close.
TEST(Font, CodePage866UpperHalf) {
  const auto& no_glyph = font8x8_glyph(0x01);
  for (int character = 0x80; character <= 0xF1; ++character) {
    if (character >= 0xB0 && character < 0xE0) continue;
    EXPECT_NE(font8x8_glyph(uint8_t(character)), no_glyph) << std::hex << character;
  }
  const auto& across = font8x8_glyph(0xC4);  // ─
  EXPECT_TRUE(across[3] & 0x80 && across[3] & 0x01);
  const auto& down = font8x8_glyph(0xB3);  // │
  EXPECT_TRUE(down[0] != 0 && down[7] != 0 && down[0] == down[7]);
  const auto& corner = font8x8_glyph(0xDA);  // ┌ joins right and down only
  EXPECT_TRUE(corner[3] & 0x01);
  EXPECT_FALSE(corner[3] & 0x80);
  EXPECT_EQ(corner[0], 0);
  EXPECT_NE(corner[7], 0);
  EXPECT_EQ(font8x8_glyph(0xDB), (std::array<uint8_t, 8>{255, 255, 255, 255, 255, 255, 255, 255}));
}

}  // namespace
