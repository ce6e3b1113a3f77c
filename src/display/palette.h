// The fixed palettes the program builds itself into the shared `palette`, and the DAC.
#pragma once

#include <array>
#include <cstdint>

// The 16 standard EGA colours (6-bit), as the BIOS shows them after mode 12h.
extern const std::array<uint8_t, 48> ega_colors;

void load_dac();             // all of `palette` into the DAC
void make_color_cube();      // 3-3-2 cube into `palette`, then load_dac
void make_grey_ramp();       // entry k = k >> 2 in every channel; the DAC is not touched
void set_ega_dac();          // colours 0..15 of mode 12h show `palette` entries 0..15
void set_ega_dither_mode();  // EGA colours into entries 0..15, mode 12h, write mode 2
