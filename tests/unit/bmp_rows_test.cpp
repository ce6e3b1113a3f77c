// The BMP reader's row arithmetic: the stored row size and its shrink for short files.
#include <gtest/gtest.h>

#include <cstdint>

#include "formats/bmp.h"

namespace {

// The row size in 16-bit arithmetic: bit count x width rounded up to a multiple of 32 bits,
// in bytes. Valid while the product stays below 32737.
int64_t row_bytes_16bit(int16_t bit_count, int32_t width) {
  auto bits = int16_t(bit_count * width);
  if ((bits & 31) != 0) bits = int16_t((bits + 31) & ~31);
  return bits >> 3;
}

// The shrink as a loop, one byte at a time, for small numbers.
int64_t shrink_by_loop(int64_t row_bytes, int32_t rows, int32_t pixel_offset, int32_t file_length) {
  while (row_bytes * rows + pixel_offset > file_length) --row_bytes;
  return row_bytes;
}

TEST(BmpRows, RowSizeMatchesThe16BitRuleWhereThatRuleHolds) {
  for (int16_t bit_count : {1, 2, 4, 8, 16, 24, 32}) {
    for (int32_t width = 1; bit_count * width <= 32736; ++width) {
      ASSERT_EQ(stored_row_bytes(bit_count, width), row_bytes_16bit(bit_count, width))
          << bit_count << " bits, width " << width;
    }
  }
}

TEST(BmpRows, RowSizeOfHugeWidthsDoesNotWrap) {
  EXPECT_EQ(stored_row_bytes(24, 10923), 32772);
  EXPECT_EQ(stored_row_bytes(24, 0x7FFFFFFF), int64_t{0x7FFFFFFF} * 3 + 3);
  EXPECT_EQ(stored_row_bytes(32, 0x7FFFFFFF), int64_t{0x7FFFFFFF} * 4);
  EXPECT_EQ(stored_row_bytes(8, 0), 0);
  EXPECT_EQ(stored_row_bytes(8, -5), 0);
  EXPECT_EQ(stored_row_bytes(0, 100), 0);
  EXPECT_EQ(stored_row_bytes(-1, 100), 0);
}

TEST(BmpRows, ShrinkGivesTheLoopsResultDirectly) {
  for (int32_t rows = 1; rows <= 7; ++rows) {
    for (int32_t pixel_offset : {-9, 0, 54, 60}) {
      for (int32_t file_length = 0; file_length <= 90; ++file_length) {
        for (int64_t row_bytes = 0; row_bytes <= 20; row_bytes += 4) {
          ASSERT_EQ(shrink_row_bytes(row_bytes, rows, pixel_offset, file_length),
                    shrink_by_loop(row_bytes, rows, pixel_offset, file_length))
              << row_bytes << " bytes, " << rows << " rows, offset " << pixel_offset << ", length "
              << file_length;
        }
      }
    }
  }
}

TEST(BmpRows, ShrinkOfAnUnalignedFileGivesItsRealRowLength) {
  // 24 bits, width 5: aligned rows of 16 bytes, stored as 15, 3 rows from offset 54.
  EXPECT_EQ(shrink_row_bytes(16, 3, 54, 54 + 3 * 15), 15);
  // A huge stored row in a small file shrinks to what fits, without counting down to it.
  EXPECT_EQ(shrink_row_bytes(int64_t{0x7FFFFFFF} * 3 + 3, 2, 54, 1054), 500);
  // No rows: nothing to shrink.
  EXPECT_EQ(shrink_row_bytes(16, 0, 54, 10), 16);
}

}  // namespace
