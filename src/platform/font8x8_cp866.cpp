// The upper half of the emulated BIOS's font, code page 866, a design of our own in the
// style of the lower half: the Cyrillic letters as 5x7 glyphs (those that look like Latin
// ones take the Latin glyph), the box-drawing characters and blocks made from the lines
// each joins, and the shades. The program's Russian texts are in this code page, and a PC
// with a Russian video BIOS showed them so.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/font8x8.h"

namespace {

using Glyph = std::array<uint8_t, 8>;

// Eight rows of five columns, '#' ink: columns 1..5 of the cell, as the Latin glyphs use.
constexpr Glyph drawn(const char (&rows)[8][6]) {
  Glyph glyph = {};
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 5; ++column) {
      if (rows[row][column] == '#') glyph[row] = uint8_t(glyph[row] | (0x40 >> column));
    }
  }
  return glyph;
}

// A letter that looks like a Latin one, or one of its own.
struct Letter {
  char latin;  // 0: `rows` holds its own glyph
  char rows[8][6];
};

// 80h..9Fh, А..Я.
constexpr Letter capitals[32] = {
    {'A', {}},
    {0, {"#####", "#....", "#....", "####.", "#...#", "#...#", "####.", "....."}},  // Б
    {'B', {}},
    {0, {"#####", "#....", "#....", "#....", "#....", "#....", "#....", "....."}},  // Г
    {0, {".###.", ".#.#.", ".#.#.", ".#.#.", ".#.#.", "#####", "#...#", "....."}},  // Д
    {'E', {}},
    {0, {"#.#.#", "#.#.#", ".###.", "..#..", ".###.", "#.#.#", "#.#.#", "....."}},  // Ж
    {0, {".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###.", "....."}},  // З
    {0, {"#...#", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#", "....."}},  // И
    {0, {".#.#.", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#", "....."}},  // Й
    {'K', {}},
    {0, {"..###", ".#..#", ".#..#", ".#..#", ".#..#", ".#..#", "#...#", "....."}},  // Л
    {'M', {}},
    {'H', {}},
    {'O', {}},
    {0, {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "....."}},  // П
    {'P', {}},
    {'C', {}},
    {'T', {}},
    {0, {"#...#", "#...#", "#...#", ".####", "....#", "#...#", ".###.", "....."}},  // У
    {0, {"..#..", ".###.", "#.#.#", "#.#.#", "#.#.#", ".###.", "..#..", "....."}},  // Ф
    {'X', {}},
    {0, {"#..#.", "#..#.", "#..#.", "#..#.", "#..#.", "#..#.", "#####", "....#"}},  // Ц
    {0, {"#...#", "#...#", "#...#", ".####", "....#", "....#", "....#", "....."}},  // Ч
    {0, {"#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####", "....."}},  // Ш
    {0, {"#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####", "....#"}},  // Щ
    {0, {"##...", ".#...", ".#...", ".###.", ".#..#", ".#..#", ".###.", "....."}},  // Ъ
    {0, {"#...#", "#...#", "#...#", "##..#", "#.#.#", "#.#.#", "##..#", "....."}},  // Ы
    {0, {"#....", "#....", "#....", "####.", "#...#", "#...#", "####.", "....."}},  // Ь
    {0, {".###.", "#...#", "....#", "..###", "....#", "#...#", ".###.", "....."}},  // Э
    {0, {"#..#.", "#.#.#", "#.#.#", "###.#", "#.#.#", "#.#.#", "#..#.", "....."}},  // Ю
    {0, {".####", "#...#", "#...#", ".####", "..#.#", ".#..#", "#...#", "....."}},  // Я
};

// A0h..AFh, а..п, and E0h..EFh, р..я.
constexpr Letter small_letters[32] = {
    {'a', {}},
    {0, {".###.", "#....", "####.", "#...#", "#...#", "#...#", ".###.", "....."}},  // б
    {0, {".....", ".....", "####.", "#...#", "####.", "#...#", "####.", "....."}},  // в
    {0, {".....", ".....", "#####", "#....", "#....", "#....", "#....", "....."}},  // г
    {0, {".....", ".....", ".###.", ".#.#.", ".#.#.", "#####", "#...#", "....."}},  // д
    {'e', {}},
    {0, {".....", ".....", "#.#.#", ".###.", "..#..", ".###.", "#.#.#", "....."}},  // ж
    {0, {".....", ".....", ".###.", "....#", "..##.", "....#", ".###.", "....."}},  // з
    {0, {".....", ".....", "#...#", "#..##", "#.#.#", "##..#", "#...#", "....."}},  // и
    {0, {".....", ".#.#.", "#...#", "#..##", "#.#.#", "##..#", "#...#", "....."}},  // й
    {0, {".....", ".....", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "....."}},  // к
    {0, {".....", ".....", "..###", ".#..#", ".#..#", ".#..#", "#...#", "....."}},  // л
    {0, {".....", ".....", "#...#", "##.##", "#.#.#", "#...#", "#...#", "....."}},  // м
    {0, {".....", ".....", "#...#", "#...#", "#####", "#...#", "#...#", "....."}},  // н
    {'o', {}},
    {0, {".....", ".....", "#####", "#...#", "#...#", "#...#", "#...#", "....."}},  // п
    {'p', {}},
    {'c', {}},
    {0, {".....", ".....", "#####", "..#..", "..#..", "..#..", "..#..", "....."}},  // т
    {'y', {}},
    {0, {".....", "..#..", ".###.", "#.#.#", "#.#.#", ".###.", "..#..", "..#.."}},  // ф
    {'x', {}},
    {0, {".....", ".....", "#..#.", "#..#.", "#..#.", "#..#.", "#####", "....#"}},  // ц
    {0, {".....", ".....", "#...#", "#...#", ".####", "....#", "....#", "....."}},  // ч
    {0, {".....", ".....", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####", "....."}},  // ш
    {0, {".....", ".....", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####", "....#"}},  // щ
    {0, {".....", ".....", "##...", ".#...", ".###.", ".#..#", ".###.", "....."}},  // ъ
    {0, {".....", ".....", "#...#", "#...#", "##..#", "#.#.#", "##..#", "....."}},  // ы
    {0, {".....", ".....", "#....", "#....", "####.", "#...#", "####.", "....."}},  // ь
    {0, {".....", ".....", ".###.", "#...#", "..###", "#...#", ".###.", "....."}},  // э
    {0, {".....", ".....", "#..#.", "#.#.#", "###.#", "#.#.#", "#..#.", "....."}},  // ю
    {0, {".....", ".....", ".####", "#...#", ".####", ".#..#", "#...#", "....."}},  // я
};

// F0h..F1h, Ё and ё; F8h the degree sign, FEh the black square.
constexpr Letter capital_yo = {
    0, {".#.#.", "#####", "#....", "####.", "#....", "#....", "#####", "....."}};
constexpr Letter small_yo = {
    0, {".....", ".#.#.", ".###.", "#...#", "#####", "#....", ".###.", "....."}};
constexpr Letter degree = {
    0, {".##..", "#..#.", "#..#.", ".##..", ".....", ".....", ".....", "....."}};
constexpr Letter black_square = {
    0, {".....", ".....", ".###.", ".###.", ".###.", ".....", ".....", "....."}};

Glyph glyph_of(const Letter& letter) {
  return letter.latin != 0 ? font8x8_glyph(uint8_t(letter.latin)) : drawn(letter.rows);
}

// B0h..DFh. Each line character joins up to four arms, each none (0), single (1) or double
// (2): up, down, left, right. The shades and blocks are marked by arms of 9.
struct Arms {
  uint8_t up, down, left, right;
};
constexpr Arms box_arms[48] = {
    {9, 1, 0, 0}, {9, 2, 0, 0}, {9, 3, 0, 0},                              // B0..B2: shades
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0},  // │ ┤ ╡ ╢ ╖
    {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0},  // ╕ ╣ ║ ╗ ╝
    {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1},  // ╜ ╛ ┐ └ ┴
    {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // ┬ ├ ─ ┼ ╞
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2},  // ╟ ╚ ╔ ╩ ╦
    {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // ╠ ═ ╬ ╧ ╨
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},  // ╤ ╥ ╙ ╘ ╒
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // ╓ ╫ ╪ ┘ ┌
    {9, 4, 0, 0}, {9, 5, 0, 0}, {9, 6, 0, 0}, {9, 7, 0, 0}, {9, 8, 0, 0},  // █ ▄ ▌ ▐ ▀
};

// The whole 8x8 cell, so that lines and blocks meet their neighbours'.
constexpr Glyph box_glyph(const Arms& arms) {
  Glyph glyph = {};
  if (arms.up == 9) {
    constexpr uint8_t shades[3][2] = {{0x88, 0x22}, {0xAA, 0x55}, {0xEE, 0xBB}};
    for (int row = 0; row < 8; ++row) {
      switch (arms.down) {
        case 4:
          glyph[row] = 0xFF;
          break;
        case 5:
          glyph[row] = row >= 4 ? 0xFF : 0x00;
          break;
        case 6:
          glyph[row] = 0xF0;
          break;
        case 7:
          glyph[row] = 0x0F;
          break;
        case 8:
          glyph[row] = row < 4 ? 0xFF : 0x00;
          break;
        default:
          glyph[row] = shades[arms.down - 1][row % 2];
          break;
      }
    }
    return glyph;
  }
  // Single lines on column 3 and row 3; double ones on columns 2 and 4, rows 2 and 4.
  constexpr uint8_t single_column = 0x10, double_columns = 0x28;
  const uint8_t vertical_up = arms.up == 1 ? single_column : arms.up == 2 ? double_columns : 0;
  const uint8_t vertical_down = arms.down == 1   ? single_column
                                : arms.down == 2 ? double_columns
                                                 : 0;
  for (int row = 0; row < 8; ++row) {
    if (row <= 4) glyph[row] = uint8_t(glyph[row] | vertical_up);
    if (row >= 2) glyph[row] = uint8_t(glyph[row] | vertical_down);
  }
  const auto horizontal = [&glyph](uint8_t kind, uint8_t half) {
    if (kind == 1) glyph[3] = uint8_t(glyph[3] | half);
    if (kind == 2) {
      glyph[2] = uint8_t(glyph[2] | half);
      glyph[4] = uint8_t(glyph[4] | half);
    }
  };
  horizontal(arms.left, 0xF8);   // columns 0..4
  horizontal(arms.right, 0x1F);  // columns 3..7
  return glyph;
}

std::array<Glyph, 128> make_upper_half() {
  std::array<Glyph, 128> half = {};
  constexpr Glyph no_glyph = {0x00, 0x7C, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00};
  for (Glyph& glyph : half) glyph = no_glyph;
  for (int k = 0; k < 32; ++k) half[size_t(k)] = glyph_of(capitals[k]);
  for (int k = 0; k < 16; ++k) half[size_t(0x20 + k)] = glyph_of(small_letters[k]);
  for (int k = 0; k < 48; ++k) half[size_t(0x30 + k)] = box_glyph(box_arms[k]);
  for (int k = 0; k < 16; ++k) half[size_t(0x60 + k)] = glyph_of(small_letters[16 + k]);
  half[0x70] = glyph_of(capital_yo);
  half[0x71] = glyph_of(small_yo);
  half[0x78] = glyph_of(degree);
  half[0x7E] = glyph_of(black_square);
  half[0x7F] = Glyph{};  // the no-break space
  return half;
}

}  // namespace

const std::array<uint8_t, 8>& font8x8_upper_glyph(uint8_t character) {
  static const std::array<Glyph, 128> upper_half = make_upper_half();
  return upper_half[character & 0x7F];
}
