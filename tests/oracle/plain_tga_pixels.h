// The Targa pixel stream as the reader first had it: every pixel read from input_file one to
// four bytes at a time, through the library's buffered stream, packets carried from call to
// call. The oracle that the reader's block and row reading is held to.
#pragma once

#include <array>
#include <cstdint>

// How the stored pixels look: `bytes` 1 (an index or grey level), 2 (a word), 3 or 4
// (blue, green, red and an ignored fourth byte); `run_length` for packets. Moves input_file
// to `offset`, the first stored pixel, with no packet begun and the read buffers empty.
void plain_start_tga_pixels(uint8_t bytes, bool run_length, long offset);

// Hands out the next pixel: its byte, its word (low byte first) or its blue, green and red,
// the bytes that a pixel of its kind shows.
std::array<uint8_t, 3> plain_next_tga_pixel();
