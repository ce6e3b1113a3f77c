// Console output in the graphics modes, as a VGA BIOS's teletype service draws it: each
// character into video memory at the cursor in the 8x8 font (each row doubled into an 8x16
// cell in the 480-line modes), white on black, the cursor moving on, wrapping at the end
// of a row and scrolling the screen up by a text row below the last one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/font8x8.h"
#include "platform/text_screen.h"
#include "platform/vga.h"

namespace {

constexpr uint8_t ink_index = 15;  // white in the BIOS's default palettes

struct TextScreen {
  uint16_t width = 0, height = 0;
  uint16_t cell_height = 8;
  uint16_t columns = 0, rows = 0;
};

TextScreen text_screen() {
  TextScreen screen;
  screen.width = vga_width();
  screen.height = vga_height();
  screen.cell_height = screen.height > 200 ? 16 : 8;
  screen.columns = static_cast<uint16_t>(screen.width / 8);
  screen.rows = static_cast<uint16_t>(screen.height / screen.cell_height);
  return screen;
}

void store(uint32_t address, uint8_t value) {
  if (address >= vga.memory.size() || vga.memory[address] == value) return;
  vga.memory[address] = value;
  vga.memory.note_written(size_t{address} + 1);
  ++vga.generation;
}

// Eight pixels of one glyph row at (x, y), x a multiple of 8: ink where a bit is set.
void put_glyph_row(uint16_t width, uint16_t x, uint16_t y, uint8_t bits) {
  const size_t pixel = size_t{y} * width + x;
  switch (vga.mode) {
    case video_mode::planar16:
      // Colour 15 sets the pixel in all four planes, black clears it.
      for (uint32_t plane = 0; plane < 4; ++plane) store(plane * plane_bytes + pixel / 8, bits);
      break;
    case video_mode::vesa32k:
    case video_mode::vesa64k: {
      const uint16_t ink = vga.mode == video_mode::vesa32k ? 0x7FFF : 0xFFFF;
      for (int bit = 0; bit < 8; ++bit) {
        const uint16_t word = (bits & (0x80 >> bit)) ? ink : 0;
        store(static_cast<uint32_t>(2 * (pixel + bit)), static_cast<uint8_t>(word));
        store(static_cast<uint32_t>(2 * (pixel + bit) + 1), static_cast<uint8_t>(word >> 8));
      }
      break;
    }
    default:
      for (int bit = 0; bit < 8; ++bit) {
        store(static_cast<uint32_t>(pixel + bit), (bits & (0x80 >> bit)) ? ink_index : 0);
      }
      break;
  }
}

void draw_character(const TextScreen& screen, uint8_t character) {
  const auto& glyph = font8x8_glyph(character);
  const auto x = static_cast<uint16_t>(8 * vga.cursor_column);
  const auto top = static_cast<uint16_t>(screen.cell_height * vga.cursor_row);
  const int repeat = screen.cell_height / 8;
  for (int line = 0; line < screen.cell_height; ++line) {
    put_glyph_row(screen.width, x, static_cast<uint16_t>(top + line), glyph[line / repeat]);
  }
}

// The whole picture moves up by one text row; the new bottom row is black.
void scroll_up(const TextScreen& screen) {
  const size_t bytes_per_line =
      vga.mode == video_mode::planar16                                       ? screen.width / 8
      : (vga.mode == video_mode::vesa32k || vga.mode == video_mode::vesa64k) ? 2 * screen.width
                                                                             : screen.width;
  const size_t moved = bytes_per_line * (screen.height - screen.cell_height);
  const size_t cleared = bytes_per_line * screen.cell_height;
  const int planes = vga.mode == video_mode::planar16 ? 4 : 1;
  for (int plane = 0; plane < planes; ++plane) {
    uint8_t* base = vga.memory.data() + size_t(plane) * (planes == 4 ? plane_bytes : 0);
    std::memmove(base, base + cleared, moved);
    std::memset(base + moved, 0, cleared);
    vga.memory.note_written(size_t(base - vga.memory.data()) + moved + cleared);
  }
  ++vga.generation;
}

void new_line(const TextScreen& screen) {
  vga.cursor_column = 0;
  if (vga.cursor_row + 1 < screen.rows) {
    ++vga.cursor_row;
  } else {
    scroll_up(screen);
  }
}

}  // namespace

void vga_teletype(const char* bytes, size_t count) {
  if (!vga_is_graphics()) {
    text_screen_write(bytes, count);
    return;
  }
  const TextScreen screen = text_screen();
  for (size_t i = 0; i < count; ++i) {
    const auto character = static_cast<uint8_t>(bytes[i]);
    // A cursor put beyond the screen comes back to its last row and column.
    if (vga.cursor_row >= screen.rows) vga.cursor_row = static_cast<uint8_t>(screen.rows - 1);
    if (vga.cursor_column >= screen.columns) {
      vga.cursor_column = static_cast<uint8_t>(screen.columns - 1);
    }
    switch (character) {
      case '\r':
        vga.cursor_column = 0;
        break;
      case '\n':  // the host's line end: carriage return and line feed
        new_line(screen);
        break;
      case '\b':
        if (vga.cursor_column > 0) --vga.cursor_column;
        break;
      case '\a':
        break;
      case '\t':
        do {
          draw_character(screen, ' ');
          ++vga.cursor_column;
        } while (vga.cursor_column % 8 != 0 && vga.cursor_column < screen.columns);
        if (vga.cursor_column >= screen.columns) new_line(screen);
        break;
      default:
        draw_character(screen, character);
        if (++vga.cursor_column >= screen.columns) new_line(screen);
        break;
    }
  }
}
