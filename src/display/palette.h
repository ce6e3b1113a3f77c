// The shared palette, the fixed palettes the program builds itself, and the DAC.
#pragma once

#include <array>
#include <cstdint>

// 256 entries of red, green, blue, each 0..63 as the DAC takes them.
extern std::array<uint8_t, 768> palette;

// The 16 standard EGA colours (6-bit), as the BIOS shows them after mode 12h, followed in
// the program's data by the EGA dither table.
extern const std::array<uint8_t, 48> ega_colors;
// EGA colour numbers for quantised levels 0..3: index red + 4 * green + 16 * blue.
extern const std::array<uint8_t, 64> ega_dither_table;

void load_dac();             // all of `palette` into the DAC
void make_color_cube();      // 3-3-2 cube into `palette`, then load_dac
void make_grey_ramp();       // entry k = k >> 2 in every channel; the DAC is not touched
void set_ega_dac();          // colours 0..15 of mode 12h show `palette` entries 0..15
void set_ega_dither_mode();  // EGA colours into entries 0..15, mode 12h, write mode 2
