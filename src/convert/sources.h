// Row pixel sources: each call unpacks the next pixel of the current row buffer into what
// the current mode takes.
#pragma once

#include <cstdint>

using NextPixel = uint16_t (*)();

// The current source, chosen once per picture.
extern NextPixel next_pixel;
// The next unread byte of the current row, and the next pixel inside it for the 1- and
// 4-bit sources (1: the most significant end; 9: the byte is used up).
extern const uint8_t* row_ptr;
extern int8_t row_bit;
// The source and the row position as at program start.
void reset_sources();

uint16_t next_pixel_1bit();
uint16_t next_pixel_4bit();
uint16_t next_pixel_8bit();
uint16_t next_pixel_332();  // blue, green, red bytes to a colour cube index
uint16_t next_pixel_565();  // ... to a 5:6:5 word
uint16_t next_pixel_555();  // ... to a 5:5:5 word
