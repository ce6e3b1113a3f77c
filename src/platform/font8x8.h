// The character font the emulated BIOS draws console text with in the graphics modes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/internal.h"

// The eight rows of a character's 8x8 cell, top first; bit 7 is the leftmost pixel.
const std::array<uint8_t, 8>& font8x8_glyph(uint8_t character);
