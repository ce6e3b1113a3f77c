// The GIF LZW decoder as the program first had it: reads input_file through gif_read_byte
// and hands rows to gif_emit_row, with a state of its own that lasts across images.
#pragma once

#include <cstdint>

int16_t plain_gif_decode_image(uint16_t width);
void plain_reset_gif_lzw();
