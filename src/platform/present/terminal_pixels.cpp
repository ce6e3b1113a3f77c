#include "platform/present/terminal_pixels.h"

#include <algorithm>
#include <array>

#include "platform/present/png_encode.h"
#include "platform/present/terminal_draw.h"

namespace {

// Mode 13h's 320x200 filled a 4:3 monitor: its pixels were taller than wide.
int display_height(int width, int height) {
  return width == 320 && height == 200 ? 240 : height;
}

void move_cursor(std::string& out, const PixelLayout& layout) {
  if (layout.kept) {
    out += '\r';
    if (layout.column == 0) return;
    out += "\x1b[";
    terminal_append_number(out, unsigned(layout.column));
    out += 'C';
    return;
  }
  out += "\x1b[";
  terminal_append_number(out, unsigned(layout.row + 1));
  out += ';';
  terminal_append_number(out, unsigned(layout.column + 1));
  out += 'H';
}

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const uint8_t* bytes, size_t count) {
  const size_t start = out.size();
  out.resize(start + (count + 2) / 3 * 4);
  char* to = out.data() + start;
  size_t k = 0;
  for (; k + 3 <= count; k += 3, to += 4) {
    const uint32_t group = uint32_t{bytes[k]} << 16 | uint32_t{bytes[k + 1]} << 8 | bytes[k + 2];
    to[0] = base64_digits[group >> 18];
    to[1] = base64_digits[(group >> 12) & 63];
    to[2] = base64_digits[(group >> 6) & 63];
    to[3] = base64_digits[group & 63];
  }
  if (k < count) {
    const uint32_t group =
        uint32_t{bytes[k]} << 16 | (k + 1 < count ? uint32_t{bytes[k + 1]} << 8 : 0);
    to[0] = base64_digits[group >> 18];
    to[1] = base64_digits[(group >> 12) & 63];
    to[2] = k + 1 < count ? base64_digits[(group >> 6) & 63] : '=';
    to[3] = '=';
  }
}

// The picture's row shown on each of the layout's rows, and its column on each column.
int source_row(int y, int height, const PixelLayout& layout) {
  return int(int64_t{y} * height / layout.height);
}

void source_columns(int width, const PixelLayout& layout, std::vector<int>& out) {
  out.resize(size_t(layout.width));
  for (int x = 0; x < layout.width; ++x) out[size_t(x)] = int(int64_t{x} * width / layout.width);
}

// Colour registers, a byte a pixel, scaled nearest-neighbour to the layout's size; a row
// shown again is copied whole.
void scale_registers(const uint8_t* from, int width, int height, const PixelLayout& layout,
                     std::vector<int>& columns, std::vector<uint8_t>& out) {
  const size_t row_bytes = size_t(layout.width);
  out.resize(row_bytes * size_t(layout.height));
  source_columns(width, layout, columns);
  int previous_source = -1;
  for (int y = 0; y < layout.height; ++y) {
    const int source = source_row(y, height, layout);
    uint8_t* to = out.data() + size_t(y) * row_bytes;
    if (source == previous_source) {
      std::copy(to - row_bytes, to, to);
      continue;
    }
    previous_source = source;
    const uint8_t* row = from + size_t(source) * size_t(width);
    for (int x = 0; x < layout.width; ++x) to[x] = row[columns[size_t(x)]];
  }
}

// --- sixel ---------------------------------------------------------------------------------

struct Palette {
  std::vector<uint32_t> colours;  // 0xRRGGBB by register
  bool exact = true;
};

// The register of every pixel in the picture's own colours, when there are at most 256 of
// them; else the palette is not exact and the registers are not all set.
Palette index_pixels(const std::vector<uint8_t>& rgb, size_t pixels, std::vector<uint8_t>& out) {
  Palette palette;
  palette.exact = png_index_colours(rgb.data(), pixels, palette.colours, out);
  return palette;
}

// The register of every pixel in the 256 colours of 8 red, 8 green and 4 blue levels.
Palette cube_pixels(const std::vector<uint8_t>& rgb, size_t pixels, std::vector<uint8_t>& out) {
  out.resize(pixels);
  Palette palette;
  palette.exact = false;
  palette.colours.resize(256);
  for (uint32_t c = 0; c < 256; ++c) {
    const uint32_t red = (c >> 5) * 255 / 7, green = ((c >> 2) & 7) * 255 / 7,
                   blue = (c & 3) * 255 / 3;
    palette.colours[c] = red << 16 | green << 8 | blue;
  }
  for (size_t k = 0; k < pixels; ++k) {
    out[k] = uint8_t((rgb[3 * k] & 0xE0) | (rgb[3 * k + 1] >> 5) << 2 | rgb[3 * k + 2] >> 6);
  }
  return palette;
}

unsigned percent(uint32_t level) {
  return (level * 100 + 127) / 255;
}

// One run of `count` equal sixels.
void append_run(std::string& out, char sixel, int count) {
  if (count >= 4) {
    out += '!';
    terminal_append_number(out, unsigned(count));
    out += sixel;
  } else {
    out.append(size_t(count), sixel);
  }
}

// --- kitty ---------------------------------------------------------------------------------

// The picture's rows scaled to the layout (`Bytes` a pixel) for its PNG: each row of the
// picture scaled once, and every row of the layout that shows it pointing there.
template <size_t Bytes>
void scaled_rows(const uint8_t* pixels, int width, int height, const PixelLayout& layout,
                 PixelScratch& scratch) {
  const size_t source_bytes = size_t(width) * Bytes;
  const size_t row_bytes = size_t(layout.width) * Bytes;
  std::vector<int>& columns = scratch.source_columns;
  source_columns(width, layout, columns);
  scratch.rows.resize(size_t(std::min(height, layout.height)) * row_bytes);
  scratch.row_starts.resize(size_t(layout.height));
  uint8_t* next = scratch.rows.data();
  const uint8_t* last = nullptr;
  int previous_source = -1;
  for (int y = 0; y < layout.height; ++y) {
    const int source = source_row(y, height, layout);
    if (source != previous_source) {
      const uint8_t* row = pixels + size_t(source) * source_bytes;
      for (int x = 0; x < layout.width; ++x) {
        std::copy_n(row + Bytes * size_t(columns[size_t(x)]), Bytes, next + Bytes * size_t(x));
      }
      last = next;
      next += row_bytes;
      previous_source = source;
    }
    scratch.row_starts[size_t(y)] = last;
  }
}

// A picture to draw, whole, at a size to draw it.
bool fits(const std::vector<uint8_t>& rgb, int width, int height, const PixelLayout& layout) {
  return width > 0 && height > 0 && layout.width > 0 && layout.height > 0 &&
         rgb.size() >= size_t(width) * size_t(height) * 3;
}

}  // namespace

PixelLayout terminal_pixel_layout(int picture_width, int picture_height, int columns, int rows,
                                  int cell_width, int cell_height) {
  PixelLayout layout;
  if (picture_width <= 0 || picture_height <= 0 || columns <= 0 || rows <= 1 || cell_width <= 0 ||
      cell_height <= 0) {
    return layout;
  }
  const int shown_height = display_height(picture_width, picture_height);
  const int room_width = columns * cell_width, room_height = (rows - 1) * cell_height;
  // Beyond a 4K screen a larger factor shows nothing more; a terminal may claim any size.
  constexpr int largest_side = 4096;
  const int factor = std::min({room_width / picture_width, room_height / shown_height,
                               std::max(1, largest_side / picture_width),
                               std::max(1, largest_side / shown_height)});
  if (factor >= 1) {
    layout.width = picture_width * factor;
    layout.height = shown_height * factor;
  } else {
    // The smallest whole divisor that fits.
    int divisor = 2;
    while (picture_width / divisor > room_width || shown_height / divisor > room_height) {
      ++divisor;
    }
    layout.width = std::max(1, picture_width / divisor);
    layout.height = std::max(1, shown_height / divisor);
  }
  const int used_columns = (layout.width + cell_width - 1) / cell_width;
  const int used_rows = (layout.height + cell_height - 1) / cell_height;
  layout.column = std::max(0, (columns - used_columns) / 2);
  layout.row = std::max(0, (rows - 1 - used_rows) / 2);
  return layout;
}

void kitty_frame(const std::vector<uint8_t>& rgb, int width, int height, const PixelLayout& layout,
                 PixelScratch& scratch, std::string& out) {
  if (!fits(rgb, width, height, layout)) return;
  const Palette palette = index_pixels(rgb, size_t(width) * size_t(height), scratch.source);
  PngPicture picture{layout.width, layout.height, {}, {}};
  if (palette.exact) {
    scaled_rows<1>(scratch.source.data(), width, height, layout, scratch);
    picture.palette = palette.colours;
  } else {
    scaled_rows<3>(rgb.data(), width, height, layout, scratch);
  }
  picture.rows = scratch.row_starts;
  png_encode(picture, scratch.png);
  const std::vector<uint8_t>& data = scratch.png;
  move_cursor(out, layout);
  // A chunk holds at most 4096 bytes of base64: 3072 bytes of data.
  constexpr size_t chunk = 3072;
  for (size_t at = 0; at < data.size() || at == 0; at += chunk) {
    const bool more = at + chunk < data.size();
    out += "\x1b_G";
    if (at == 0) {
      // Transmit and show image 1 (placement 1), or a kept one of no number, at the cursor,
      // which stays where it is; no answers.
      out += layout.kept ? "a=T,f=100,q=2,C=1,s=" : "a=T,f=100,i=1,p=1,q=2,C=1,s=";
      terminal_append_number(out, unsigned(layout.width));
      out += ",v=";
      terminal_append_number(out, unsigned(layout.height));
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    append_base64(out, data.data() + at, std::min(chunk, data.size() - at));
    out += "\x1b\\";
  }
}

namespace {

// The sixel introducer with aspect 1:1 and the raster's size, so that the terminal need not
// guess it, and the colour registers in percent.
void sixel_header(const Palette& palette, int width, int height, std::string& out) {
  out += "\x1bP0;1;0q\"1;1;";
  terminal_append_number(out, unsigned(width));
  out += ';';
  terminal_append_number(out, unsigned(height));
  for (size_t r = 0; r < palette.colours.size(); ++r) {
    out += '#';
    terminal_append_number(out, unsigned(r));
    out += ";2;";
    terminal_append_number(out, percent(palette.colours[r] >> 16));
    out += ';';
    terminal_append_number(out, percent((palette.colours[r] >> 8) & 0xFF));
    out += ';';
    terminal_append_number(out, percent(palette.colours[r] & 0xFF));
  }
}

// One register's sixels of a band: `list` holds its columns in order, each as x << 8 and the
// bits of the band's rows it covers. Columns it leaves out are written as empty sixels.
void sixel_register_row(const std::vector<uint32_t>& list, std::string& out) {
  int next_x = 0;  // the column the sixels written so far reach
  char run_sixel = 0;
  int run = 0;
  for (const uint32_t entry : list) {
    const int x = int(entry >> 8);
    const char sixel = char('?' + (entry & 0x3F));
    if (x > next_x) {
      if (run > 0) append_run(out, run_sixel, run);
      run_sixel = '?';
      run = x - next_x;
    }
    if (sixel != run_sixel) {
      if (run > 0) append_run(out, run_sixel, run);
      run_sixel = sixel;
      run = 0;
    }
    ++run;
    next_x = x + 1;
  }
  append_run(out, run_sixel, run);
}

// One band of six rows (fewer at the bottom) starting at `top`: column by column, at most
// six registers each with their bits, then each register used, back to the band's first
// column between them and on to the next band after the last.
void sixel_band(const uint8_t* indices, int width, int top, int band_rows,
                std::vector<std::vector<uint32_t>>& columns, std::vector<uint8_t>& used,
                std::string& out) {
  const uint8_t* rows[6];
  for (int r = 0; r < band_rows; ++r) rows[r] = indices + size_t(top + r) * size_t(width);
  used.clear();
  for (int x = 0; x < width; ++x) {
    for (int r = 0; r < band_rows; ++r) {
      const uint8_t c = rows[r][x];
      auto& list = columns[c];
      if (list.empty()) used.push_back(c);
      if (!list.empty() && int(list.back() >> 8) == x) {
        list.back() |= 1u << r;
      } else {
        list.push_back(uint32_t(x) << 8 | 1u << r);
      }
    }
  }
  for (size_t u = 0; u < used.size(); ++u) {
    auto& list = columns[used[u]];
    out += '#';
    terminal_append_number(out, used[u]);
    sixel_register_row(list, out);
    list.clear();
    out += u + 1 < used.size() ? '$' : '-';
  }
}

}  // namespace

void sixel_frame(const std::vector<uint8_t>& rgb, int picture_width, int picture_height,
                 const PixelLayout& layout, PixelScratch& scratch, std::string& out) {
  if (!fits(rgb, picture_width, picture_height, layout)) return;
  const size_t pixels = size_t(picture_width) * size_t(picture_height);
  Palette palette = index_pixels(rgb, pixels, scratch.source);
  if (!palette.exact) palette = cube_pixels(rgb, pixels, scratch.source);
  scale_registers(scratch.source.data(), picture_width, picture_height, layout,
                  scratch.source_columns, scratch.indices);
  move_cursor(out, layout);
  sixel_header(palette, layout.width, layout.height, out);
  scratch.columns.resize(256);
  std::vector<uint8_t> used;
  used.reserve(256);
  for (int top = 0; top < layout.height; top += 6) {
    sixel_band(scratch.indices.data(), layout.width, top, std::min(6, layout.height - top),
               scratch.columns, used, out);
  }
  out += "\x1b\\";
}
