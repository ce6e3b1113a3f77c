// Console output in the graphics modes, as a VGA BIOS's teletype service draws it: each
// character into video memory at the cursor in the 8x8 font (each row doubled into an 8x16
// cell in the 480-line modes), white on black, the cursor moving on, wrapping at the end
// of a row and scrolling the screen up by a text row below the last one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/font8x8.h"
#include "platform/teletype.h"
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
  vga.memory.note_written(address, size_t{address} + 1);
  ++vga.generation;
}

// Each glyph row's eight pixels in the 256-colour modes, by its bits.
constexpr std::array<std::array<uint8_t, 8>, 256> glyph_rows = [] {
  std::array<std::array<uint8_t, 8>, 256> rows = {};
  for (size_t bits = 0; bits < rows.size(); ++bits) {
    for (size_t bit = 0; bit < 8; ++bit) rows[bits][bit] = (bits & (0x80 >> bit)) ? ink_index : 0;
  }
  return rows;
}();

// Eight bytes from `address` on, compared and stored at once where all lie in the memory.
void store_eight(uint32_t address, const std::array<uint8_t, 8>& bytes) {
  if (size_t{address} + bytes.size() > vga.memory.size()) {
    for (uint32_t k = 0; k < bytes.size(); ++k) store(address + k, bytes[k]);
    return;
  }
  // As two words, which the compiler compares and moves without a library call.
  uint64_t old_bytes = 0, new_bytes = 0;
  uint8_t* target = vga.memory.data() + address;
  std::memcpy(&old_bytes, target, sizeof old_bytes);
  std::memcpy(&new_bytes, bytes.data(), sizeof new_bytes);
  if (old_bytes == new_bytes) return;
  std::memcpy(target, &new_bytes, sizeof new_bytes);
  vga.memory.note_written(address, size_t{address} + bytes.size());
  ++vga.generation;
}

// Eight pixels of one glyph row from pixel number `pixel`, a multiple of 8: ink where a bit
// is set.
void planar_glyph_row(size_t pixel, uint8_t bits) {
  // Colour 15 sets the pixel in all four planes, black clears it.
  for (uint32_t plane = 0; plane < 4; ++plane) store(plane * plane_bytes + pixel / 8, bits);
}

void word_glyph_row(size_t pixel, uint8_t bits) {
  const uint16_t ink = vga.mode == video_mode::vesa32k ? 0x7FFF : 0xFFFF;
  for (int bit = 0; bit < 8; ++bit) {
    const uint16_t word = (bits & (0x80 >> bit)) ? ink : 0;
    store(static_cast<uint32_t>(2 * (pixel + bit)), static_cast<uint8_t>(word));
    store(static_cast<uint32_t>(2 * (pixel + bit) + 1), static_cast<uint8_t>(word >> 8));
  }
}

// The console's text is drawn a character at a time: a glyph row goes in at once.
void byte_glyph_row(size_t pixel, uint8_t bits) {
  store_eight(static_cast<uint32_t>(pixel), glyph_rows[bits]);
}

// A glyph's rows from pixel number `pixel` on, each twice in the 16-line cells, through the
// row writer of the mode.
template <void (*PutRow)(size_t pixel, uint8_t bits)>
void put_glyph(const TextScreen& screen, size_t pixel, const std::array<uint8_t, 8>& glyph) {
  const int doubled = screen.cell_height > 8 ? 1 : 0;
  for (int line = 0; line < screen.cell_height; ++line, pixel += screen.width) {
    PutRow(pixel, glyph[size_t(line >> doubled)]);
  }
}

// put_glyph<byte_glyph_row> for the 8-line cells, where the whole cell lies in the memory:
// the slow palette's counters, drawn again after every merge over mode 13h, are mostly the
// same characters as before, so the rows are compared all at once first, as words.
void put_byte_glyph(const TextScreen& screen, size_t pixel, const std::array<uint8_t, 8>& glyph) {
  const size_t width = screen.width;
  if (screen.cell_height != 8 || pixel + 7 * width + 8 > vga.memory.size()) {
    put_glyph<byte_glyph_row>(screen, pixel, glyph);
    return;
  }
  uint8_t* const cell = vga.memory.data() + pixel;
  const auto row_of = [&glyph](size_t line) {
    uint64_t row = 0;
    std::memcpy(&row, glyph_rows[glyph[line]].data(), sizeof row);
    return row;
  };
  uint64_t differ = 0;
  for (size_t line = 0; line < 8; ++line) {
    uint64_t have = 0;
    std::memcpy(&have, cell + line * width, sizeof have);
    differ |= row_of(line) ^ have;
  }
  if (differ == 0) return;
  for (size_t line = 0; line < 8; ++line) {
    const uint64_t row = row_of(line);
    std::memcpy(cell + line * width, &row, sizeof row);
  }
  vga.memory.note_written(pixel, pixel + 7 * width + 8);
  ++vga.generation;
}

using PutGlyph = void (*)(const TextScreen& screen, size_t pixel,
                          const std::array<uint8_t, 8>& glyph);

PutGlyph glyph_writer() {
  switch (vga.mode) {
    case video_mode::planar16:
      return put_glyph<planar_glyph_row>;
    case video_mode::vesa32k:
    case video_mode::vesa64k:
      return put_glyph<word_glyph_row>;
    default:
      return put_byte_glyph;
  }
}

void draw_character(const TextScreen& screen, PutGlyph put, uint8_t character) {
  const size_t x = size_t{8} * vga.cursor_column;
  const size_t top = size_t{screen.cell_height} * vga.cursor_row;
  put(screen, top * screen.width + x, font8x8_glyph(character));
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
    const auto from = size_t(base - vga.memory.data());
    vga.memory.note_written(from, from + moved + cleared);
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
  const PutGlyph put = glyph_writer();
  teletype(
      bytes, count, screen.columns, screen.rows,
      [&screen, put](uint8_t character) { draw_character(screen, put, character); },
      [&screen] { new_line(screen); });
}
