// Pictures for terminals that show pixels (the kitty graphics protocol and DEC sixel): where
// the picture goes and how large, and the two encodings. Pure, so that they can be tested
// and measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/internal.h"

// The picture scaled nearest-neighbour by a whole factor (or shrunk by one, when even its
// own size does not fit), 320x200 at 4:3, centred on the terminal.
struct PixelLayout {
  int width = 0, height = 0;  // the picture's size on the terminal, in pixels
  int column = 0, row = 0;    // its top-left cell, 0-based
  // The picture stays after the program on the normal screen: drawn from the cursor's line
  // (at `column`, `row` left aside), and for kitty as an image of no number, which no later
  // picture replaces or deletes.
  bool kept = false;
  bool operator==(const PixelLayout&) const = default;
};

// The layout on a terminal of `columns` x `rows` cells of `cell_width` x `cell_height`
// pixels. The last row stays free: a sixel image that reaches it would scroll the screen.
PixelLayout terminal_pixel_layout(int picture_width, int picture_height, int columns, int rows,
                                  int cell_width, int cell_height);

// What the encoders keep from frame to frame, so that a frame allocates nothing.
struct PixelScratch {
  std::vector<uint8_t> source;             // a colour register for every pixel of the picture
  std::vector<int> source_columns;         // the picture's column on each column shown
  std::vector<uint8_t> indices;            // the registers scaled, for sixel
  std::vector<uint8_t> rows;               // the picture's rows scaled for the PNG, each once
  std::vector<const uint8_t*> row_starts;  // and where each row of the PNG starts
  std::vector<uint8_t> png;                // the kitty drawing's data
  // One sixel band for each register: column << 8 | the six bits, by column.
  std::vector<std::vector<uint32_t>> columns;
};

// --- kitty graphics protocol ----------------------------------------------------------------

// Removes the picture and frees the terminal's copy of it.
constexpr char kitty_delete_sequence[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

// Appends the bytes that show `rgb` (width * height * 3 bytes) scaled to the layout, at its
// cell, in base64 chunks, as image 1, which replaces the one shown before: a PNG of the
// picture's own palette when it has at most 256 colours (a third of the data to compress),
// else an RGB PNG.
void kitty_frame(const std::vector<uint8_t>& rgb, int width, int height, const PixelLayout& layout,
                 PixelScratch& scratch, std::string& out);

// --- DEC sixel -------------------------------------------------------------------------------

// Appends the bytes that show `rgb` scaled to the layout, at its cell, as one sixel image. A
// picture of at most 256 colours gets them exactly as colour registers (as percentages, so within
// the rounding they allow); one of more (the hi-colour modes) is reduced to the 256 colours
// of 8 red, 8 green and 4 blue levels.
void sixel_frame(const std::vector<uint8_t>& rgb, int width, int height, const PixelLayout& layout,
                 PixelScratch& scratch, std::string& out);
