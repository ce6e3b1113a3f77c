// PNG files of 8-bit palette or RGB pixels, for the shots and the kitty frames: made fast
// enough for a shot of every picture and a frame of every change, with no library to load.
// Each row is filtered by a fixed rule (a row equal to the one above by "up", which makes it
// zeros; other palette rows as they are; RGB rows by "sub", which makes a flat area or a
// widened pixel zeros), then deflated as runs and literals with the fixed Huffman codes, or
// stored as it is where that is shorter, as a row of a photograph is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/internal.h"

struct PngPicture {
  int width = 0, height = 0;
  // The colour (0xRRGGBB) of each register of a palette picture, a byte a pixel (each below
  // the palette's size), at most 256 of them; empty: an RGB picture, three bytes a pixel.
  std::span<const uint32_t> palette;
  // Where each of the `height` rows starts; the same row may be given for several.
  std::span<const uint8_t* const> rows;
};

// The PNG file of the picture, in `out`; empty when the picture cannot be one (no pixels,
// more than 256 colours, fewer rows than its height, rows of more than 4 MB).
void png_encode(const PngPicture& picture, std::vector<uint8_t>& out);

// The picture's own colours, when it has at most 256: their registers in `registers`, a
// byte for each of the `pixels` RGB pixels, and their colours (0xRRGGBB) in `palette` in
// the order the pixels first show them. False when it has more; the outputs are then
// unfinished.
bool png_index_colours(const uint8_t* rgb, size_t pixels, std::vector<uint32_t>& palette,
                       std::vector<uint8_t>& registers);

// The CRC-32 that PNG and zlib use, continued from `crc` (0 to start).
uint32_t png_crc32(uint32_t crc, const uint8_t* bytes, size_t count);
