/*
 * Checks the terminal drawing by playing its output back. terminal_draw() turns an RGB picture
 * into escape sequences and half-block glyphs, Screen::feed() carries them out on a grid of cells,
 * and the tests compare cell colours with the picture halves() made. One cell shows two picture
 * points, one above the other. TerminalCanvas remembers what was drawn last, so tests of repeated
 * drawing pass the same canvas again and depend on the order of the calls. The fitting of the
 * picture and the choice of palette colours are checked on their own.
 */
#include "platform/present/terminal_draw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A terminal that understands what terminal_draw sends: cursor moves, clearing, the colour
// sequences and the two glyphs. A cell's colours are -1 for the terminal's default.
struct Screen {
  struct Cell {
    int upper = -1, lower = -1;
  };
  int columns, rows;
  std::vector<Cell> cells;
  int row = 0, column = 0;
  // The current colours last until the next SGR, across cells and calls of feed(), as on a real
  // terminal. Output that leaves out an unchanged colour therefore still draws correctly.
  int foreground = -1, background = -1;

  Screen(int c, int r) : columns(c), rows(r), cells(size_t(c) * r) {}
  Cell& at(int r, int c) { return cells[size_t(r) * columns + c]; }

  // Parameters are taken from left to right. 38 and 48 also use up their operands: 38;2;255;0;0
  // sets the foreground to 0xFF0000 and skips four values, 38;5;196 skips two. Without the skips,
  // operands would be read as codes of their own.
  void sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == 0) {
        foreground = background = -1;
      } else if (p[i] == 49) {
        background = -1;
      } else if ((p[i] == 38 || p[i] == 48) && i + 1 < p.size()) {
        int& target = p[i] == 38 ? foreground : background;
        if (p[i + 1] == 2) {
          target = p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
          i += 4;
        } else {
          target = 0x1000000 | p[i + 2];  // a palette index, marked apart from RGB
          i += 2;
        }
      } else {
        ADD_FAILURE() << "unexpected SGR " << p[i];
      }
    }
  }

  // Each branch moves `i` past what it has read. Sequences must be whole, since nothing is kept
  // from one call to the next except the cursor and the colours.
  void feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        ASSERT_EQ(bytes[i + 1], '[');
        // A CSI sequence ends at its first byte from 0x40 to 0x7E; what lies before that is its
        // parameters.
        size_t end = i + 2;
        while (!(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        std::string body = bytes.substr(i + 2, end - i - 2);
        std::vector<int> p;
        // The `<=` makes an empty body give one parameter, 0, so "\x1b[m" resets the colours as it
        // does on a terminal. "38;5;21" gives 38, 5 and 21.
        for (size_t at = 0; at <= body.size();) {
          size_t semi = body.find(';', at);
          if (semi == std::string::npos) semi = body.size();
          p.push_back(std::atoi(body.substr(at, semi - at).c_str()));
          at = semi + 1;
        }
        switch (bytes[end]) {
          // The terminal counts rows and columns from 1, the grid from 0.
          case 'H':
            row = p[0] - 1;
            column = p[1] - 1;
            break;
          case 'J':
            for (Cell& c : cells) c = {};
            break;
          case 'm':
            sgr(p);
            break;
          default:
            ADD_FAILURE() << "unexpected sequence " << body << bytes[end];
        }
        i = end + 1;
      } else if (bytes.compare(i, 3, "\u2580") == 0) {
        // The glyph is the upper half block, three bytes in UTF-8: the foreground paints its upper
        // half and the background shows below.
        at(row, column++) = {foreground, background};
        i += 3;
      } else if (bytes[i] == ' ') {
        // A space shows nothing but background, so both halves take it.
        at(row, column++) = {background, background};
        i += 1;
      } else {
        ADD_FAILURE() << "unexpected byte " << int(bytes[i]);
        return;
      }
    }
  }
};

// A picture whose left half is red and right half blue, with a green bottom quarter.
std::vector<uint8_t> halves(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      if (y >= height * 3 / 4) {
        p[1] = 255;
      } else if (x < width / 2) {
        p[0] = 255;
      } else {
        p[2] = 255;
      }
    }
  }
  return rgb;
}

TEST(TerminalDraw, PicturesFillTheLargestCentredAreaOfTheirShape) {
  // An area is given in columns across and half cells down, and its top in whole rows. On 200 x
  // 59, 118 half cells * 4/3 make 157 columns, starting at (200 - 157) / 2 = 21. With an aspect of
  // 2.5 a half cell is 1.25 times as tall as wide, so 40 columns take 30 / 1.25 = 24 half cells,
  // or 12 rows, starting at (50 - 12) / 2 = 19.
  const struct {
    int width, height, columns, rows;
    double cell_aspect;
    CellArea area;
  } cases[] = {
      // 4:3 with cells twice as tall as wide: 25 rows are 50 half cells, 67 columns.
      {640, 480, 80, 25, 2.0, {6, 0, 67, 50}},
      {320, 200, 80, 25, 2.0, {6, 0, 67, 50}},  // mode 13h fills the same 4:3 monitor
      {640, 480, 200, 60, 2.0, {20, 0, 160, 120}},
      {640, 480, 200, 59, 2.0, {21, 0, 157, 118}},
      // A narrow terminal: the width decides, the picture is centred down.
      {640, 480, 40, 50, 2.0, {0, 17, 40, 30}},
      {640, 480, 40, 50, 2.5, {0, 19, 40, 24}},
      {640, 480, 1, 1, 2.0, {0, 0, 1, 1}},
      {640, 480, 0, 25, 2.0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_picture_area(c.width, c.height, c.columns, c.rows, c.cell_aspect), c.area)
        << c.width << "x" << c.height << " on " << c.columns << "x" << c.rows;
  }
}

TEST(TerminalDraw, PaletteIndexIsTheNearestOfTheCubeAndTheGreyRamp) {
  // Index 196 is 180 in the cube: 180 / 36 = 5, 180 / 6 % 6 = 0 and 180 % 6 = 0, so the colour is
  // 255, 0, 0. From 232 up the greys run from 8 to 238.
  auto rgb_of = [](int index) {
    if (index >= 232) {
      const int grey = 8 + 10 * (index - 232);
      return std::vector<int>{grey, grey, grey};
    }
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return std::vector<int>{levels[i / 36], levels[i / 6 % 6], levels[i % 6]};
  };
  auto distance = [&](int index, int r, int g, int b) {
    const auto c = rgb_of(index);
    return (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - b) * (c[2] - b);
  };
  for (int r = 0; r < 256; r += 17) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 17) {
        // The search starts at 16 because terminals let users recolour the first sixteen entries,
        // so their RGB values are not known.
        int best = 16;
        for (int index = 17; index < 256; ++index) {
          if (distance(index, r, g, b) < distance(best, r, g, b)) best = index;
        }
        const int got = terminal_palette_index(r, g, b);
        ASSERT_GE(got, 16);
        // Distances are compared and not indexes, as two entries may be equally near.
        ASSERT_EQ(distance(got, r, g, b), distance(best, r, g, b))
            << r << "," << g << "," << b << " gave " << got << ", nearest " << best;
      }
    }
  }
  EXPECT_EQ(terminal_palette_index(255, 0, 0), 196);
  EXPECT_EQ(terminal_palette_index(0, 0, 255), 21);
  EXPECT_EQ(terminal_palette_index(128, 128, 128), 244);
}

TEST(TerminalDraw, CellsCarryTheUpperAndLowerPixelsColours) {
  for (bool truecolor : {true, false}) {
    TerminalCanvas canvas;
    canvas.columns = 80;
    canvas.rows = 25;
    canvas.truecolor = truecolor;
    std::string out;
    EXPECT_TRUE(terminal_draw(canvas, halves(640, 480), 640, 480, out));
    Screen screen(80, 25);
    screen.feed(out);
    // Bit 24 lies above every RGB value, so palette index 196 cannot be mistaken for the colour
    // 0x0000C4.
    const int red = truecolor ? 0xFF0000 : 0x1000000 | 196;
    const int blue = truecolor ? 0x0000FF : 0x1000000 | 21;
    const int green = truecolor ? 0x00FF00 : 0x1000000 | 46;
    // The area is columns 6..72 and all 25 rows; 50 half cells, the bottom quarter green.
    for (int row = 0; row < 25; ++row) {
      EXPECT_EQ(screen.at(row, 5).upper, -1) << "left of the picture";
      EXPECT_EQ(screen.at(row, 73).upper, -1) << "right of the picture";
    }
    EXPECT_EQ(screen.at(0, 6).upper, red);
    EXPECT_EQ(screen.at(0, 6).lower, red);
    // The picture's middle falls inside column 39 (6 + 33.5), where red and blue share a cell, so
    // the samples are taken on either side of it.
    EXPECT_EQ(screen.at(10, 38).upper, red);
    EXPECT_EQ(screen.at(10, 40).upper, blue);
    EXPECT_EQ(screen.at(0, 72).lower, blue);
    EXPECT_EQ(screen.at(24, 6).lower, green);
    EXPECT_EQ(screen.at(24, 72).upper, green);

    // The same picture again sends nothing; a change sends only the cells it touches.
    out.clear();
    // halves() builds a new buffer for each call, so the drawing has to compare contents, not
    // addresses.
    EXPECT_FALSE(terminal_draw(canvas, halves(640, 480), 640, 480, out));
    EXPECT_EQ(out, "");
    std::vector<uint8_t> changed = halves(640, 480);
    // Each half cell covers 480 / 50 = 9.6 picture rows, so rows 96 to 105 fall in half cell 10,
    // the upper half of row 5. Each column covers about 9.55 pixels, so the 20 changed ones end in
    // column 8, and column 9 must stay red.
    for (int y = 96; y < 106; ++y) {
      for (int x = 0; x < 20; ++x) changed[(size_t(y) * 640 + x) * 3 + 1] = 255;
    }
    terminal_draw(canvas, changed, 640, 480, out);
    EXPECT_FALSE(out.empty());
    EXPECT_LT(out.size(), 200u);
    screen.feed(out);
    EXPECT_NE(screen.at(5, 6).upper, red);
    EXPECT_EQ(screen.at(5, 9).upper, red);
  }
}

TEST(TerminalDraw, AnOddNumberOfHalfCellsLeavesTheLastLowerHalfAlone) {
  TerminalCanvas canvas;
  canvas.columns = 40;
  canvas.rows = 50;
  canvas.cell_aspect = 2.5;  // 24 half cells: make it odd with a narrower terminal
  canvas.columns = 38;
  std::string out;
  terminal_draw(canvas, halves(640, 480), 640, 480, out);
  const CellArea area = canvas.area;
  // 38 columns call for 38 * 3/4 / 1.25 = 22.8 half cells, rounded to 23.
  ASSERT_EQ(area.pixel_rows % 2, 1) << area.pixel_rows;
  Screen screen(38, 50);
  screen.feed(out);
  // Half cells 0 to 22 put the last one in the upper half of the twelfth row, 23 / 2 = 11 below
  // the top. The lower half is outside the picture and must keep the terminal's own background.
  const int last_row = area.top + area.pixel_rows / 2;
  EXPECT_EQ(screen.at(last_row, 0).upper, 0x00FF00);
  EXPECT_EQ(screen.at(last_row, 0).lower, -1);
}

TEST(TerminalDraw, ANewSizeStartsFromAClearScreen) {
  TerminalCanvas canvas;
  canvas.columns = 80;
  canvas.rows = 25;
  std::string out;
  terminal_draw(canvas, halves(320, 200), 320, 200, out);
  out.clear();
  canvas.rows = 24;
  EXPECT_TRUE(terminal_draw(canvas, halves(320, 200), 320, 200, out));
  // The colours are reset before the clearing, because many terminals fill a cleared screen with
  // the current background.
  EXPECT_EQ(out.find("\x1b[0m\x1b[2J"), 0u);
  out.clear();
  // Picture and size are the same as in the last call, which would send nothing; forgetting makes
  // the next call draw everything.
  terminal_forget(canvas);
  EXPECT_TRUE(terminal_draw(canvas, halves(320, 200), 320, 200, out));
}

}  // namespace
