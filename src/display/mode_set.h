// Setting a video mode through the BIOS and the VESA BIOS, and the write mode that the planar
// writer relies on.
#pragma once

#include <cstdint>

void vesa_set_mode(uint16_t mode);  // 101h, 110h or 111h; the answer is not looked at
void bios_set_mode(uint8_t mode);   // 03h, 12h or 13h; the answer is not looked at
// One 16-bit write of 0205h to 3CEh: write mode 2, which the planar writer relies on.
void select_write_mode_2();
