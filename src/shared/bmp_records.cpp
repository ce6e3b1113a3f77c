/*
 * Holds the BMP records; a reset zeroes them all, which leaves the palette write-back nothing to
 * work with.
 */
#include "shared/bmp_records.h"

int32_t saved_file_size = 0;
int32_t bmp_palette_pos = 0;
int16_t bmp_palette_count = 0;
uint16_t bmp_palette_entry_size = 0;
std::array<uint8_t, 4> bmp_core_tail = {};

void reset_bmp_records() {
  saved_file_size = 0;
  bmp_palette_pos = 0;
  bmp_palette_count = 0;
  bmp_palette_entry_size = 0;
  bmp_core_tail = {};
}
