// Pixel writers, one per memory layout, and the choice of writer and source for a depth.
#pragma once

#include <cstdint>

using PutPixel = void (*)(uint16_t x, uint16_t y, uint16_t value);

// The current writer, chosen once per picture; every pixel goes through it.
extern PutPixel put_pixel;
// The window position last asked of the VESA BIOS; carried across pictures.
extern uint16_t current_bank;
// The generic writer and no window position asked yet, as at program start.
void reset_pixel_writers();

void put_pixel_planar(uint16_t x, uint16_t y, uint16_t value);    // mode 12h
void put_pixel_linear(uint16_t x, uint16_t y, uint16_t value);    // mode 13h
void put_pixel_banked8(uint16_t x, uint16_t y, uint16_t value);   // VESA 101h
void put_pixel_banked16(uint16_t x, uint16_t y, uint16_t value);  // VESA 110h, 111h
// Puts `count` values of row y from x = 0 on with the current writer, as that many calls of
// put_pixel would, leaving out what lies beyond the screen, in one piece for the writers
// that lay a row out in one.
void put_pixel_row(uint16_t y, const uint8_t* values, uint16_t count);
// The same from x = `left` on; what lies beyond the screen's right edge is left out.
void put_pixel_row_at(uint16_t left, uint16_t y, const uint8_t* values, uint16_t count);
// The same for whole 16-bit values, as the hi-colour writer takes them.
void put_pixel_row_words(uint16_t y, const uint16_t* values, uint16_t count);
// Finds the layout in use from the current source and the picture's bit count.
void put_pixel_any(uint16_t x, uint16_t y, uint16_t value);
// Complements a pixel for rubber-band frames: its byte in the 256-colour layouts, its 4-bit
// colour in mode 12h.
void invert_pixel(uint16_t x, uint16_t y);
// Whether the current picture is in the 16-colour mode 12h. The program keeps no mode
// number: the writer chosen for the picture tells (the planar one, or the generic one for
// depths without a writer of their own, which go to mode 12h too).
bool picture_in_mode_12h();

// Sets `next_pixel` and `put_pixel` for a bit depth.
void select_pixel_routines(uint16_t depth);
