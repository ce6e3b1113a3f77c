// Error-diffusion dithering to the 16 EGA colours or to the colour cube: one running error
// per channel, carried from pixel to pixel, row to row and image to image.
#pragma once

#include <array>
#include <cstdint>

extern int16_t error_red, error_green, error_blue;

// EGA colour numbers for quantised levels 0..3: index red + 4 * green + 16 * blue.
extern const std::array<uint8_t, 64> ega_dither_table;

// The 8-bit red, green, blue table that the indices given to dither_ega_index refer to:
// the GIF file's global table, or the current image's own table. Set by the GIF reader.
extern const uint8_t* dither_index_table;

// No error carried and no table, as at program start.
void reset_dither();

// Installed as next_pixel by the Targa reader; they read the current Targa pixel and leave
// the result in pixel_value.
uint16_t dither_ega_15bit();
uint16_t dither_cube_15bit();
uint16_t dither_cube_24bit();
uint16_t dither_ega_24bit();
// A GIF colour index to an EGA colour, also left in pixel_value.
uint16_t dither_ega_index(uint16_t index);
