#include "platform/present/terminal_draw.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A cell's lower half below the picture's last row (an odd number of pixel rows) shows
// the terminal's own background.
constexpr uint32_t no_pixel = 0xFFFFFFFF;
constexpr uint64_t unknown_cell = ~uint64_t{0};
constexpr uint32_t unknown_code = 0xFFFFFFFE;

// Mode 13h's 320x200 filled a 4:3 monitor, so its pixels were taller than wide; the
// 640x480 modes have square pixels.
double display_aspect(int width, int height) {
  if (width == 320 && height == 200) return 4.0 / 3.0;
  return static_cast<double>(width) / height;
}

// Shrinks (or stretches) the picture to area.columns x area.pixel_rows by averaging the
// pixels each target pixel covers: the program dithers, and averaging gives back the
// colours that sampling single pixels would turn into noise.
void scale(const std::vector<uint8_t>& rgb, int width, int height, const CellArea& area,
           std::vector<uint32_t>& out) {
  const int target_width = area.columns, target_height = area.pixel_rows;
  out.resize(size_t(target_width) * target_height);
  std::vector<int> column_start(target_width + 1);
  for (int x = 0; x <= target_width; ++x) {
    column_start[x] = static_cast<int>(int64_t{x} * width / target_width);
  }
  std::vector<uint32_t> sums(size_t(width) * 3);
  for (int y = 0; y < target_height; ++y) {
    const int first_row = static_cast<int>(int64_t{y} * height / target_height);
    const int end_row =
        std::max(first_row + 1, static_cast<int>(int64_t{y + 1} * height / target_height));
    std::fill(sums.begin(), sums.end(), 0);
    for (int row = first_row; row < end_row; ++row) {
      const uint8_t* line = rgb.data() + size_t(row) * width * 3;
      for (size_t i = 0; i < sums.size(); ++i) sums[i] += line[i];
    }
    const uint32_t rows = static_cast<uint32_t>(end_row - first_row);
    for (int x = 0; x < target_width; ++x) {
      const int first = column_start[x];
      const int end = std::max(first + 1, column_start[x + 1]);
      uint32_t red = 0, green = 0, blue = 0;
      for (int column = first; column < end; ++column) {
        red += sums[3 * column];
        green += sums[3 * column + 1];
        blue += sums[3 * column + 2];
      }
      const uint32_t count = rows * static_cast<uint32_t>(end - first);
      red = (red + count / 2) / count;
      green = (green + count / 2) / count;
      blue = (blue + count / 2) / count;
      out[size_t(y) * target_width + x] = red << 16 | green << 8 | blue;
    }
  }
}

// The sequence after ESC [ that sets the foreground (38) or background (48) to `code`.
void append_color(std::string& out, bool truecolor, int layer, uint32_t code) {
  terminal_append_number(out, layer);
  if (truecolor) {
    out += ";2;";
    terminal_append_number(out, code >> 16);
    out += ';';
    terminal_append_number(out, (code >> 8) & 0xFF);
    out += ';';
    terminal_append_number(out, code & 0xFF);
  } else {
    out += ";5;";
    terminal_append_number(out, code);
  }
}

// The colours in force as the cells are written.
struct Pen {
  bool truecolor;
  uint32_t foreground = unknown_code, background = unknown_code;
};

// One cell of an upper and a lower pixel, sending a colour only when it differs from the one
// in force.
void append_cell(Pen& pen, uint32_t upper, uint32_t lower, std::string& out) {
  // A cell of one colour is a space on that background: a third of the bytes.
  const bool solid = upper == lower;
  const bool set_foreground = !solid && pen.foreground != upper;
  const bool set_background = pen.background != lower;
  if (set_foreground || set_background) {
    out += "\x1b[";
    if (set_foreground) {
      append_color(out, pen.truecolor, 38, upper);
      pen.foreground = upper;
      if (set_background) out += ';';
    }
    if (set_background) {
      if (lower == no_pixel) {
        out += "49";
      } else {
        append_color(out, pen.truecolor, 48, lower);
      }
      pen.background = lower;
    }
    out += 'm';
  }
  out += solid ? " " : "\u2580";
}

// The pixels of cell (`row`, `column`) of the scaled picture, upper in the high half.
uint64_t cell_at(const TerminalCanvas& canvas, int row, int column) {
  const CellArea& area = canvas.area;
  const uint32_t* upper_line = canvas.pixels.data() + size_t(2 * row) * area.columns;
  const bool has_lower = 2 * row + 1 < area.pixel_rows;
  const uint32_t upper = upper_line[column];
  const uint32_t lower = has_lower ? upper_line[area.columns + column] : no_pixel;
  return uint64_t{upper} << 32 | lower;
}

// Writes the changed cells row by row, moving the cursor only over unchanged ones.
void emit_cells(TerminalCanvas& canvas, std::string& out) {
  const CellArea& area = canvas.area;
  const int cell_rows = (area.pixel_rows + 1) / 2;
  Pen pen{canvas.truecolor};
  int cursor_row = -1, cursor_column = -1;
  for (int row = 0; row < cell_rows; ++row) {
    for (int column = 0; column < area.columns; ++column) {
      const uint64_t cell = cell_at(canvas, row, column);
      uint64_t& shown = canvas.shown[size_t(row) * area.columns + column];
      if (shown == cell) continue;
      shown = cell;
      if (cursor_row != row || cursor_column != column) {
        out += "\x1b[";
        terminal_append_number(out, area.top + row + 1);
        out += ';';
        terminal_append_number(out, area.left + column + 1);
        out += 'H';
      }
      append_cell(pen, uint32_t(cell >> 32), uint32_t(cell), out);
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
  if (pen.foreground != unknown_code || pen.background != unknown_code) out += "\x1b[0m";
}

// The nearest whole number to a size, halves up: std::lround without the maths library,
// which a run would otherwise load for this alone.
int rounded(double size) {
  return static_cast<int>(size + 0.5);
}

}  // namespace

void terminal_append_number(std::string& out, unsigned value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out += digits[--count];
}

CellArea terminal_picture_area(int picture_width, int picture_height, int columns, int rows,
                               double cell_aspect) {
  CellArea area;
  if (picture_width <= 0 || picture_height <= 0 || columns <= 0 || rows <= 0) return area;
  // A half cell is `cell_aspect / 2` widths tall: a picture of aspect A that is P half
  // cells tall is A * P * cell_aspect / 2 columns wide.
  const double aspect = display_aspect(picture_width, picture_height);
  const double columns_at_full_height = aspect * rows * cell_aspect;
  if (columns_at_full_height <= columns + 0.5) {
    area.pixel_rows = 2 * rows;
    area.columns = rounded(columns_at_full_height);
  } else {
    area.columns = columns;
    area.pixel_rows = rounded(2.0 * columns / (aspect * cell_aspect));
  }
  area.columns = std::clamp(area.columns, 1, columns);
  area.pixel_rows = std::clamp(area.pixel_rows, 1, 2 * rows);
  area.left = (columns - area.columns) / 2;
  area.top = (rows - (area.pixel_rows + 1) / 2) / 2;
  return area;
}

uint8_t terminal_palette_index(uint8_t red, uint8_t green, uint8_t blue) {
  // The cube's levels are 0, 95, 135, 175, 215, 255; the ramp's greys 8, 18, ..., 238.
  static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
  auto nearest_level = [](int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(levels[i] - value) < std::abs(levels[best] - value)) best = i;
    }
    return best;
  };
  auto distance = [&](int r, int g, int b) {
    return (r - red) * (r - red) + (g - green) * (g - green) + (b - blue) * (b - blue);
  };
  const int r = nearest_level(red), g = nearest_level(green), b = nearest_level(blue);
  const int cube_distance = distance(levels[r], levels[g], levels[b]);
  const int mean = (red + green + blue) / 3;
  const int step = std::clamp((mean - 8 + 5) / 10, 0, 23);
  const int grey = 8 + 10 * step;
  if (distance(grey, grey, grey) < cube_distance) return static_cast<uint8_t>(232 + step);
  return static_cast<uint8_t>(16 + 36 * r + 6 * g + b);
}

void terminal_forget(TerminalCanvas& canvas) {
  canvas.shown.clear();
}

void terminal_draw_lines(TerminalCanvas& canvas, const std::vector<uint8_t>& rgb, int width,
                         int height, std::string& out) {
  canvas.area =
      terminal_picture_area(width, height, canvas.columns, canvas.rows, canvas.cell_aspect);
  const CellArea& area = canvas.area;
  if (area.columns == 0 || rgb.size() < size_t(width) * height * 3) return;
  scale(rgb, width, height, area, canvas.pixels);
  if (!canvas.truecolor) {
    for (uint32_t& pixel : canvas.pixels) {
      pixel = terminal_palette_index(pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
  }
  for (int row = 0; row < (area.pixel_rows + 1) / 2; ++row) {
    if (area.left > 0) {
      out += "\x1b[";
      terminal_append_number(out, area.left);
      out += 'C';
    }
    Pen pen{canvas.truecolor};
    for (int column = 0; column < area.columns; ++column) {
      const uint64_t cell = cell_at(canvas, row, column);
      append_cell(pen, uint32_t(cell >> 32), uint32_t(cell), out);
    }
    // Reset before the line end: a colour in force would fill the rest of the line.
    out += "\x1b[0m\r\n";
  }
  // The next frame on the alternate screen starts from a cleared screen.
  terminal_forget(canvas);
}

bool terminal_draw(TerminalCanvas& canvas, const std::vector<uint8_t>& rgb, int width, int height,
                   std::string& out) {
  const CellArea area =
      terminal_picture_area(width, height, canvas.columns, canvas.rows, canvas.cell_aspect);
  const size_t cells = size_t(area.columns) * ((area.pixel_rows + 1) / 2);
  const bool cleared = canvas.shown.size() != cells || area != canvas.area ||
                       width != canvas.picture_width || height != canvas.picture_height;
  if (cleared) {
    canvas.area = area;
    canvas.picture_width = width;
    canvas.picture_height = height;
    canvas.shown.assign(cells, unknown_cell);
    out += "\x1b[0m\x1b[2J";
  }
  if (cells == 0 || rgb.size() < size_t(width) * height * 3) return cleared;

  scale(rgb, width, height, area, canvas.pixels);
  if (!canvas.truecolor) {
    for (uint32_t& pixel : canvas.pixels) {
      pixel = terminal_palette_index(pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
  }
  emit_cells(canvas, out);
  return cleared;
}
