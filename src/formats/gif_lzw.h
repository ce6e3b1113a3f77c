// The GIF LZW decoder: one image's raster data into rows for gif_emit_row.
#pragma once

#include <cstdint>

constexpr int16_t LZW_NO_MEMORY = -10;
constexpr int16_t LZW_BAD_CODE_SIZE = -20;
// A chain of prefixes longer than the string stack: only a corrupt stream builds one.
constexpr int16_t LZW_BAD_CHAIN = -30;

// Decodes from the minimum code size byte on. 0: the end code was read, or the input
// ended inside the codes; negative: a failure.
int16_t gif_decode_image(uint16_t width);

// Forgets what the decoder kept from earlier images, as at program start.
void reset_gif_lzw();
