// A picture as character cells: each cell is an upper half block whose foreground is the
// upper pixel and whose background is the lower one. Pure, apart from the tty, so that it
// can be tested and measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/internal.h"

// Appends `value` in decimal, as the numbers of escape sequences are written.
void terminal_append_number(std::string& out, unsigned value);

// Where a picture goes: its first cell (0-based) and its size in cells across and in half
// cells down.
struct CellArea {
  int left = 0, top = 0;
  int columns = 0, pixel_rows = 0;
  bool operator==(const CellArea&) const = default;
};

// The largest area of `columns` x `rows` cells that shows the picture at its shape on the
// monitor, centred. `cell_aspect` is a cell's height over its width, about 2.
CellArea terminal_picture_area(int picture_width, int picture_height, int columns, int rows,
                               double cell_aspect);

// The nearest colour of xterm's 256-colour palette among the 6x6x6 cube and the grey ramp
// (the first 16 are left out: each terminal has its own idea of them).
uint8_t terminal_palette_index(uint8_t red, uint8_t green, uint8_t blue);

struct TerminalCanvas {
  int columns = 0, rows = 0;  // the cells the picture may use, from the top left
  double cell_aspect = 2.0;
  bool truecolor = true;  // 24-bit colour sequences, else the 256-colour palette
  // What the terminal shows now, so that a frame sends only the cells that changed.
  CellArea area{};
  int picture_width = 0, picture_height = 0;
  std::vector<uint64_t> shown;
  std::vector<uint32_t> pixels;  // scratch: the scaled picture, one colour code a pixel
};

// The next frame starts from a cleared screen.
void terminal_forget(TerminalCanvas& canvas);
// Appends to `out` the bytes that make the terminal show `rgb` (width * height * 3 bytes).
// Returns true when they clear the screen first: the first frame, or a new size or shape.
bool terminal_draw(TerminalCanvas& canvas, const std::vector<uint8_t>& rgb, int width, int height,
                   std::string& out);
// Appends the whole picture as lines of text from the cursor's line on, each ended with a
// line end, as on the normal screen, where the lines then stay and scroll with the rest:
// centred across, with no cursor placed on a row of the screen.
void terminal_draw_lines(TerminalCanvas& canvas, const std::vector<uint8_t>& rgb, int width,
                         int height, std::string& out);
