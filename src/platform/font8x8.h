// The character font the emulated BIOS draws console text with.
#pragma once

#include <array>
#include <cstdint>

#include "platform/internal.h"

// The eight rows of a character's 8x8 cell, top first; bit 7 is the leftmost pixel. The
// characters are those of code page 866, in which the program writes.
const std::array<uint8_t, 8>& font8x8_glyph(uint8_t character);
// The glyphs of 80h..FFh: Cyrillic letters, box drawing, blocks and shades.
const std::array<uint8_t, 8>& font8x8_upper_glyph(uint8_t character);
