// The shared palette: what the readers load, the palette editor changes and the dithering
// reads back as the colours actually shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 256 entries of red, green, blue, each 0..63 as the DAC takes them.
extern std::array<uint8_t, 768> palette;

// All entries black again, as at program start.
void reset_palette();

// Turns `count` 8-bit colour components, as files store them, into the DAC's 6-bit levels
// in place.
void to_dac_levels(uint8_t* components, size_t count);
