// What the BIOS teletype makes of the console's bytes, for the text screen and the graphics
// modes alike: a carriage return goes to the row's start, a line feed (the host's line end)
// to the next row's, a backspace one back, a tab to the next multiple of eight, the bell
// nowhere, and every other byte is a character put at the cursor, which then moves on and
// wraps at the row's end. `put(character)` draws at the cursor; `new_line()` goes to the
// next row's start, scrolling below the last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/internal.h"
#include "platform/vga.h"

template <typename Put, typename NewLine>
void teletype(const char* bytes, size_t count, uint16_t columns, uint16_t rows, Put put,
              NewLine new_line) {
  for (size_t i = 0; i < count; ++i) {
    // A cursor put beyond the screen comes back to its last row and column.
    if (vga.cursor_row >= rows) vga.cursor_row = static_cast<uint8_t>(rows - 1);
    if (vga.cursor_column >= columns) vga.cursor_column = static_cast<uint8_t>(columns - 1);
    const auto character = static_cast<uint8_t>(bytes[i]);
    switch (character) {
      case '\r':
        vga.cursor_column = 0;
        break;
      case '\n':
        new_line();
        break;
      case '\b':
        if (vga.cursor_column > 0) --vga.cursor_column;
        break;
      case '\a':
        break;
      case '\t':
        do {
          put(uint8_t(' '));
          ++vga.cursor_column;
        } while (vga.cursor_column % 8 != 0 && vga.cursor_column < columns);
        if (vga.cursor_column >= columns) new_line();
        break;
      default:
        put(character);
        if (++vga.cursor_column >= columns) new_line();
        break;
    }
  }
}
