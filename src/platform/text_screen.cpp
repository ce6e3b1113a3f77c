/*
 * Keeps the text screen in the shared `vga` state, as pairs of character and attribute bytes in
 * its memory, and draws it from there. text_screen_write runs the bytes through teletype, which
 * calls back put and new_line and moves the cursor along the row itself. Rendering only reads that
 * state.
 */
#include "platform/text_screen.h"

#include <cstring>

#include "platform/font8x8.h"
#include "platform/teletype.h"
#include "platform/vga.h"

namespace {

constexpr uint8_t light_grey = 0x07;  // the attribute the teletype writes
constexpr int cell_width = 8, cell_height = 16;
constexpr size_t row_bytes = 2 * text_screen_columns;
constexpr size_t screen_bytes = row_bytes * text_screen_rows;
// The cursor's scan lines in an 8x16 cell, as the BIOS sets them for mode 3.
constexpr int cursor_first_line = 13, cursor_last_line = 14;

void blank(size_t from, size_t to) {
  for (size_t at = from; at < to; at += 2) {
    vga.memory[at] = ' ';
    vga.memory[at + 1] = light_grey;
  }
  vga.memory.note_written(from, to);
}

void put(uint8_t character) {
  // Row 2, column 5 is at 160 * 2 + 2 * 5 = 330. teletype has brought the cursor inside the screen
  // before it calls this, and moves it on afterwards.
  const size_t at = row_bytes * vga.cursor_row + 2 * size_t{vga.cursor_column};
  vga.memory[at] = character;
  vga.memory[at + 1] = light_grey;
  vga.memory.note_written(at, at + 2);
}

void new_line() {
  vga.cursor_column = 0;
  if (vga.cursor_row + 1 < text_screen_rows) {
    ++vga.cursor_row;
    return;
  }
  // On the last row the cursor's row stays and the text moves: rows 1 to 24, 3840 bytes, go up
  // one. The two ranges overlap, hence memmove.
  std::memmove(vga.memory.data(), vga.memory.data() + row_bytes, screen_bytes - row_bytes);
  vga.memory.note_written(0, screen_bytes - row_bytes);
  blank(screen_bytes - row_bytes, screen_bytes);
}

// An RGB triple of the colour that attribute colour `index` (0..15) shows.
const std::array<uint8_t, 3>& shown(uint8_t index) {
  return vga.dac[vga.attribute[index & 0x0F]];
}

}  // namespace

void text_screen_clear() {
  blank(0, screen_bytes);
}

void text_screen_write(const char* bytes, size_t count) {
  teletype(bytes, count, text_screen_columns, text_screen_rows, put, new_line);
  // One step a call, however many bytes came.
  ++vga.generation;
}

void text_screen_render_rgb(std::vector<uint8_t>& rgb, bool cursor_on) {
  rgb.resize(size_t{text_screen_width} * text_screen_height * 3);
  for (int row = 0; row < text_screen_rows; ++row) {
    for (int column = 0; column < text_screen_columns; ++column) {
      const size_t at = row_bytes * size_t(row) + 2 * size_t(column);
      const auto& glyph = font8x8_glyph(vga.memory[at]);
      const uint8_t attribute = vga.memory[at + 1];
      const auto& ink = shown(attribute);
      // Attribute 0x1E is ink 14 on paper 1. All four high bits choose the paper, so bit 7 does
      // not mean blinking.
      const auto& paper = shown(attribute >> 4);
      const bool cursor = cursor_on && row == vga.cursor_row && column == vga.cursor_column;
      for (int line = 0; line < cell_height; ++line) {
        const bool underline = cursor && line >= cursor_first_line && line <= cursor_last_line;
        // Each of the glyph's 8 lines is drawn twice to fill 16, and the cursor's lines replace it
        // with solid ink.
        const uint8_t bits = underline ? 0xFF : glyph[size_t(line / 2)];
        uint8_t* out =
            rgb.data() + 3 * ((size_t(row) * cell_height + size_t(line)) * text_screen_width +
                              size_t(column) * cell_width);
        for (int x = 0; x < cell_width; ++x, out += 3) {
          const auto& colour = (bits & (0x80 >> x)) ? ink : paper;
          for (int c = 0; c < 3; ++c) out[c] = expand6(colour[size_t(c)]);
        }
      }
    }
  }
}

uint64_t text_screen_generation() {
  return vga.generation;
}
