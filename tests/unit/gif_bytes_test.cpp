// The GIF byte reader and the row emitter: peeking leaves the byte in the stream, and rows
// are dithered only under both /d and /e.
#include "formats/gif_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/dither.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "formats/gif_records.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "shared/cp866.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/options.h"
#include "shared/palette.h"

namespace {

// Makes `bytes` the input file for the life of the object.
struct InputBytes {
  FILE* saved = input_file;
  explicit InputBytes(const std::vector<uint8_t>& bytes) {
    input_file = std::tmpfile();
    // An empty vector may hold no storage at all, which fwrite must not be given.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), input_file);
    std::rewind(input_file);
  }
  ~InputBytes() {
    std::fclose(input_file);
    input_file = saved;
  }
};

TEST(GifBytes, APeekLeavesTheByteForTheNextReadAndPeek) {
  InputBytes input({0x2C, 0xFF, 0x00});
  EXPECT_EQ(gif_peek_byte(), 0x2C);
  EXPECT_EQ(gif_peek_byte(), 0x2C);
  EXPECT_EQ(gif_read_byte(), 0x2C);
  EXPECT_EQ(gif_read_byte(), 0xFF);  // a byte of all ones is not the end of the file
  EXPECT_EQ(gif_peek_byte(), 0x00);
  EXPECT_EQ(gif_read_byte(), 0x00);
  EXPECT_EQ(gif_read_byte(), -1);
}

TEST(GifBytes, APeekAtTheEndOfTheFileEndsTheProgram) {
  InputBytes input({});
  FILE* saved_stdout = dos_stdout;
  dos_stdout = std::tmpfile();
  int code = -1;
  try {
    gif_peek_byte();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  std::rewind(dos_stdout);
  char said[64] = {};
  const size_t length = std::fread(said, 1, sizeof said - 1, dos_stdout);
  std::fclose(dos_stdout);
  dos_stdout = saved_stdout;
  EXPECT_EQ(code, 1);
  EXPECT_EQ(std::string(said, length), cp866<"Файл кончился\n">());
}

struct Pixel {
  uint16_t x, y, value;
  bool operator==(const Pixel&) const = default;
};

std::vector<Pixel> pixels;

void record_pixel(uint16_t x, uint16_t y, uint16_t value) {
  pixels.push_back({x, y, value});
}

struct EmitCase {
  bool dither, ega;
  std::vector<uint16_t> values;
};

// Table entries 0 black, 1 white, 2 grey: to EGA colours 0, 15, and 7 from errors of 0.
const EmitCase emit_cases[] = {
    {false, false, {1, 0, 2}},
    {true, false, {1, 0, 2}},
    {false, true, {1, 0, 2}},
    {true, true, {15, 0, 7}},
};

TEST(GifBytes, EmittedRowsAreDitheredOnlyUnderBothDAndE) {
  const bool saved_dither = opt_dither;
  const bool saved_ega = opt_ega;
  const PutPixel saved_writer = put_pixel;
  std::array<uint8_t, 768> table = {0, 0, 0, 255, 255, 255, 128, 128, 128};
  dither_index_table = table.data();
  std::copy(ega_colors.begin(), ega_colors.end(), palette.begin());
  put_pixel = record_pixel;
  const std::array<uint8_t, 4> row = {1, 0, 2, 3};
  for (const EmitCase& c : emit_cases) {
    SCOPED_TRACE(testing::Message() << "dither " << c.dither << ", ega " << c.ega);
    opt_dither = c.dither;
    opt_ega = c.ega;
    error_red = error_green = error_blue = 0;
    pixels.clear();
    gif_row = 5;
    EXPECT_EQ(gif_emit_row(row.data(), 3), 0);  // the fourth byte is not shown
    EXPECT_EQ(gif_row, 6);
    EXPECT_EQ(pixels,
              (std::vector<Pixel>{{0, 5, c.values[0]}, {1, 5, c.values[1]}, {2, 5, c.values[2]}}));
  }
  opt_dither = saved_dither;
  opt_ega = saved_ega;
  put_pixel = saved_writer;
  dither_index_table = nullptr;
}

// Rows go where the image descriptor puts the image; columns past the screen's right edge,
// and under /d /e past the last 16-bit column, are left out.
TEST(GifBytes, EmittedRowsStartAtTheImagesPlace) {
  const bool saved_dither = opt_dither;
  const bool saved_ega = opt_ega;
  const PutPixel saved_writer = put_pixel;
  std::array<uint8_t, 768> table = {};
  dither_index_table = table.data();
  put_pixel = record_pixel;
  const std::array<uint8_t, 3> row = {0, 0, 0};
  struct PlaceCase {
    bool dither_ega;
    uint16_t left, top;
    std::vector<Pixel> pixels;
  };
  const PlaceCase cases[] = {
      {false, 2, 10, {{2, 15, 0}, {3, 15, 0}, {4, 15, 0}}},
      {false, 638, 0, {{638, 5, 0}, {639, 5, 0}}},
      {false, 640, 0, {}},
      {true, 2, 10, {{2, 15, 0}, {3, 15, 0}, {4, 15, 0}}},
      {true, 65534, 0, {{65534, 5, 0}, {65535, 5, 0}}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.left << ", dither " << c.dither_ega);
    opt_dither = opt_ega = c.dither_ega;
    gif_descriptor.left = c.left;
    gif_descriptor.top = c.top;
    pixels.clear();
    gif_row = 5;
    EXPECT_EQ(gif_emit_row(row.data(), 3), 0);
    EXPECT_EQ(pixels, c.pixels);
  }
  gif_descriptor = {};
  opt_dither = saved_dither;
  opt_ega = saved_ega;
  put_pixel = saved_writer;
  dither_index_table = nullptr;
}

}  // namespace
