// The current Targa pixel, which the Targa reader fills and the dithering and the palette
// creation read, the colour that the Targa and dithering sources leave for put_pixel, and
// the reader's pixel stream as the counting pass of the palette creation reads it.
#pragma once

#include <array>
#include <cstdint>

// How one stored pixel looks: 2 one byte (an index or a grey level), 5 one 16-bit word,
// 8 blue, green and red bytes (and a fourth, ignored, for 32 bits per pixel).
extern uint8_t tga_pixel_kind;
// A byte pixel.
extern uint8_t tga_pixel_index;
// A 15/16-bit pixel as a word: red in bits 10-14, green 5-9, blue 0-4.
extern uint16_t tga_pixel_word;
// A 24/32-bit pixel as blue, green, red bytes.
extern std::array<uint8_t, 3> tga_pixel_bgr;
// The colour left for put_pixel.
extern uint16_t pixel_value;

// One row of the image's pixels, `stride` bytes each: for kind 5 the word, low byte first;
// for kind 8 blue, green and red first. At least one byte follows the last pixel, so that
// every pixel may be read as four bytes.
struct TgaRow {
  const uint8_t* pixels;
  uint8_t stride;
  // Where the counting pass leaves the keys of the first `kept` pixels; nullptr: nowhere.
  uint16_t* keys;
  uint32_t kept;
};

// The Targa reader's routines that the counting pass reads the image through; start-up
// points them at the reader. The first makes the next pixel current (next_tga_pixel). The
// second hands out the next tga_header.width pixels as one row, as that many calls of the
// first would, the last of them current; by default it gathers them from calls of the
// first. The third, once the input is used up so that every further pixel is the current
// one, takes `count` pixels at once as that many calls of the first would, and returns true;
// otherwise it takes none and returns false.
extern void (*next_tga_pixel_routine)();
extern TgaRow (*next_tga_row_routine)();
extern bool (*pass_same_tga_pixels_routine)(uint64_t count);

// No pixel and no routines but the gathering of rows, as at program start.
void reset_tga_pixel();
