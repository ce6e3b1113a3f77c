// The BMP reader: Windows and OS/2 bitmaps of 1, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed or RLE8, and the path on which the BMP tools run.
#pragma once

#include <cstdint>

// The info header's fields after the first 16 bytes (file offsets 30 to 53), as the 40-byte
// header and the V4 and V5 headers that begin with it store them; all zero for other sizes.
struct BmpInfoExt {
  uint32_t compression;  // 1: RLE8; 2: RLE4 (nothing is drawn); 3: bit fields; else raw rows
  uint32_t image_size;
  uint32_t x_pixels_per_metre;
  uint32_t y_pixels_per_metre;
  uint32_t clr_used;  // palette entries; 0: 2 to the power bit_count below 24 bits
  uint32_t clr_important;
};
constexpr int bmp_info_ext_bytes = 24;

extern BmpInfoExt bmp_info_ext;
// The info header's fields all zero, as at program start.
void reset_bmp();

// Shows the picture of `input_file`, positioned behind the header record, and returns with
// it on screen for the display hold. /F ends the run here instead, with its copy.
void show_bmp();

// --- Row arithmetic, exposed for the tests ---------------------------------------------------

// Bytes of one stored row: bit_count x width bits rounded up to whole 32-bit words. Computed
// in 64 bits, so no width wraps it; 0 for a width or bit count of 0 or below.
int64_t stored_row_bytes(int16_t bit_count, int32_t width);

// The row size after the shrink for files whose rows are stored shorter than aligned: the
// largest size, at most `row_bytes`, for which `rows` rows from `pixel_offset` end within
// `file_length`. Negative when not even empty rows fit; `row_bytes` when `rows` is 0 or less.
int64_t shrink_row_bytes(int64_t row_bytes, int32_t rows, int32_t pixel_offset,
                         int32_t file_length);
