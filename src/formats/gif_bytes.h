// Bytes of the GIF stream, and the row emitter that puts decoded rows on the screen.
#pragma once

#include <cstdint>
#include <cstdio>

// The screen row of the next decoded row; 0 before each image.
extern uint16_t gif_row;
// Row 0, as at program start.
void reset_gif_bytes();

// The next byte of input_file, 0..255, or -1 at the end of the file.
int16_t gif_read_byte();
// The next byte without taking it; at the end of the file the program ends with
// "Файл кончился".
int16_t gif_peek_byte();
// Shows the first `count` bytes of `row` where the image descriptor places it (left, and
// top + gif_row), leaving out what lies beyond the screen, and moves gif_row on. Returns 0.
int16_t gif_emit_row(const uint8_t* row, uint16_t count);
// How many rows from the next one on nobody would see: those below the screen, up to where
// the screen row wraps back to 0. 0 when the next row is shown, and always under /d with /e, where
// the dithering's error runs on through every pixel.
uint32_t gif_unwanted_rows();
// Moves gif_row on by `rows` unwanted rows, as emitting them would.
void gif_skip_rows(uint32_t rows);

// The next byte of input_file. At the end of the file the program ends as gif_peek_byte
// ends it, so no loop over the file's blocks can run past the end.
uint8_t gif_data_byte();
// Passes over data sub-blocks up to and including the zero size byte, and copies each
// byte to `copy` on the way unless it is nullptr.
void gif_pass_sub_blocks(FILE* copy);
