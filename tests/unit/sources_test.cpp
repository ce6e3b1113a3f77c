// The row pixel sources: the unpacking order of 1- and 4-bit rows, when a byte is left, and
// the true-colour conversions.
#include "convert/sources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The sources take no arguments: they read and advance these two globals, so both must be set
// before each row. Bits are counted from 1.
void start_row(const uint8_t* row) {
  row_ptr = row;
  row_bit = 1;
}

TEST(RowSources, OneBitPixelsRunFromTheTopBitAndTheByteIsLeftOneCallLate) {
  const uint8_t row[] = {0xA5, 0x80};
  start_row(row);
  std::vector<uint16_t> values;
  for (int i = 0; i < 8; ++i) values.push_back(next_pixel_1bit());
  EXPECT_EQ(values, (std::vector<uint16_t>{1, 0, 1, 0, 0, 1, 0, 1}));
  EXPECT_EQ(row_ptr, row);
  // 9 is one past the last bit. The pointer moves only when the next pixel is asked for, so after
  // a whole number of bytes it still names the last byte used.
  EXPECT_EQ(row_bit, 9);
  EXPECT_EQ(next_pixel_1bit(), 1);
  EXPECT_EQ(row_ptr, row + 1);
  EXPECT_EQ(row_bit, 2);
}

TEST(RowSources, FourBitPixelsTakeTheHighNibbleFirst) {
  const uint8_t row[] = {0x9C, 0x3F};
  start_row(row);
  EXPECT_EQ(next_pixel_4bit(), 9);
  EXPECT_EQ(next_pixel_4bit(), 12);
  EXPECT_EQ(row_ptr, row);
  EXPECT_EQ(row_bit, 9);
  EXPECT_EQ(next_pixel_4bit(), 3);
  EXPECT_EQ(row_ptr, row + 1);
  EXPECT_EQ(next_pixel_4bit(), 15);
}

TEST(RowSources, EightBitPixelsAreTheBytesAndLeaveTheBitPosition) {
  const uint8_t row[] = {0x00, 0xFF, 0x7E};
  start_row(row);
  // A position start_row() never sets, so finding it again shows that 8-bit reads leave it alone.
  row_bit = 5;
  for (const uint8_t byte : row) EXPECT_EQ(next_pixel_8bit(), byte);
  EXPECT_EQ(row_ptr, row + 3);
  EXPECT_EQ(row_bit, 5);
}

TEST(RowSources, TrueColourPixelsBecomeCubeIndexesAndHiColourWords) {
  struct Case {
    const char* what;
    uint8_t bgr[3];
    uint16_t cube, rgb565, rgb555;
  };
  // Bytes are in blue, green, red order. Grey 128 in 3-3-2 bits is 4, 4, 2, or 0x80 | 0x10 | 0x02
  // = 0x92; in 5-6-5 bits it is 16, 32, 16, or 0x8410.
  const Case cases[] = {
      {"red", {0, 0, 255}, 0xE0, 0xF800, 0x7C00},
      {"green", {0, 255, 0}, 0x1C, 0x07E0, 0x03E0},
      {"blue", {255, 0, 0}, 0x03, 0x001F, 0x001F},
      {"white", {255, 255, 255}, 0xFF, 0xFFFF, 0x7FFF},
      {"grey", {128, 128, 128}, 0x92, 0x8410, 0x4210},
  };
  const struct {
    NextPixel source;
    // Names the column of Case that holds this source's expected value.
    uint16_t Case::*expected;
  } sources[] = {
      {next_pixel_332, &Case::cube},
      {next_pixel_565, &Case::rgb565},
      {next_pixel_555, &Case::rgb555},
  };
  for (const Case& c : cases) {
    for (const auto& s : sources) {
      SCOPED_TRACE(c.what);
      start_row(c.bgr);
      EXPECT_EQ(s.source(), c.*s.expected);
      EXPECT_EQ(row_ptr, c.bgr + 3);
    }
  }
}

}  // namespace
