// The current Targa pixel, which the Targa reader fills and the dithering and the palette
// creation read, and the colour that the Targa and dithering sources leave for put_pixel.
#pragma once

#include <array>
#include <cstdint>

// A 15/16-bit pixel as a word: red in bits 10-14, green 5-9, blue 0-4.
extern uint16_t tga_pixel_word;
// A 24/32-bit pixel as blue, green, red bytes.
extern std::array<uint8_t, 3> tga_pixel_bgr;
// The colour left for put_pixel.
extern uint16_t pixel_value;
