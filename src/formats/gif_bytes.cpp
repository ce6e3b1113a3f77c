#include "formats/gif_bytes.h"

#include <algorithm>
#include <cstdio>

#include "convert/dither.h"
#include "display/mode_set.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "display/video_modes.h"
#include "formats/gif_records.h"
#include "platform/pc.h"
#include "shared/cp866.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/options.h"

uint16_t gif_row = 0;

void reset_gif_bytes() {
  gif_row = 0;
}

int16_t gif_read_byte() {
  const int byte = std::fgetc(input_file);
  return byte == EOF ? int16_t{-1} : static_cast<int16_t>(byte);
}

int16_t gif_peek_byte() {
  const int byte = std::fgetc(input_file);
  if (byte == EOF) {
    bios_set_mode(video_mode::text);
    std::fputs(cp866<"Файл кончился\n">(), dos_stdout);
    dos_exit(1);
  }
  std::ungetc(byte, input_file);
  return static_cast<int16_t>(byte);
}

namespace {

// The screen row of the next row: the image's top plus the rows so far, in 16 bits as all
// the program's row arithmetic.
uint16_t screen_row() {
  return uint16_t(gif_descriptor.top + gif_row);
}

}  // namespace

int16_t gif_emit_row(const uint8_t* row, uint16_t count) {
  const uint16_t left = gif_descriptor.left;
  const uint16_t y = screen_row();
  // The switches cannot change during a picture, so they are read once per row.
  if (opt_dither && opt_ega) {
    // Every pixel goes through the dithering, whose error runs on from pixel to pixel, also
    // where the row leaves the screen.
    for (uint32_t x = 0; x < count; ++x) {
      const uint16_t value = dither_ega_index(row[x]);
      if (left + x < 0x10000) put_pixel(uint16_t(left + x), y, value);
    }
  } else {
    put_pixel_row_at(left, y, row, count);
  }
  ++gif_row;
  return 0;
}

uint32_t gif_unwanted_rows() {
  if (opt_dither && opt_ega) return 0;
  const uint16_t y = screen_row();
  return y >= screen_height ? 0x10000u - y : 0;
}

void gif_skip_rows(uint32_t rows) {
  gif_row = static_cast<uint16_t>(gif_row + rows);
}

uint8_t gif_data_byte() {
  // The peek ends the program at the end of the file; otherwise the read returns its byte.
  gif_peek_byte();
  return static_cast<uint8_t>(gif_read_byte());
}

void gif_pass_sub_blocks(FILE* copy) {
  for (;;) {
    const uint8_t size = gif_data_byte();
    if (copy != nullptr) std::fputc(size, copy);
    if (size == 0) return;
    for (uint8_t i = 0; i < size; ++i) {
      const uint8_t byte = gif_data_byte();
      if (copy != nullptr) std::fputc(byte, copy);
    }
  }
}
