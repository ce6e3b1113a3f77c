// The video modes the program knows, as the BIOS and the VESA BIOS number them.
#pragma once

#include <cstdint>

namespace video_mode {
constexpr uint8_t text = 0x03;       // BIOS mode 3, set on the way out
constexpr uint8_t planar16 = 0x12;   // 640x480, 16 colours in four planes
constexpr uint8_t linear256 = 0x13;  // 320x200, one byte a pixel
constexpr uint16_t vesa256 = 0x101;  // 640x480, banked, one byte a pixel
constexpr uint16_t vesa32k = 0x110;  // 640x480, banked, 5:5:5 words
constexpr uint16_t vesa64k = 0x111;  // 640x480, banked, 5:6:5 words
}  // namespace video_mode
