// Feeds arbitrary bytes to the GIF LZW decoder as the raster data of two images read one
// after another, at a width and a screen height taken from the first two bytes, and runs
// the plain decoder it replaced on the same bytes: every pixel, result, file position and
// row count must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/oracle/plain_gif_lzw.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "formats/gif_bytes.h"
#include "formats/gif_lzw.h"
#include "shared/files.h"
#include "shared/options.h"

namespace {

// The pixels in the order they came, as a count and a running hash: a long stream gives
// millions of them.
struct Pixels {
  uint64_t count = 0;
  uint64_t hash = 14695981039346656037u;
  bool operator==(const Pixels&) const = default;
};
Pixels pixels;

void record_pixel(uint16_t x, uint16_t y, uint16_t value) {
  ++pixels.count;
  pixels.hash = (pixels.hash ^ (uint64_t{x} << 32 | uint64_t{y} << 16 | value)) * 1099511628211u;
}

struct Outcome {
  std::vector<int16_t> results;
  std::vector<long> positions;
  std::vector<uint16_t> rows;
  Pixels pixels;
  bool operator==(const Outcome&) const = default;
};

Outcome decode(const uint8_t* data, size_t size, uint16_t width, uint16_t height,
               int16_t (*image)(uint16_t), void (*reset)()) {
  // In memory: a file on disk would cost more than the decoding.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // a buffer even for an empty stream
  FILE* file = fmemopen(bytes.data(), size, "rb");
  if (file == nullptr) std::abort();
  input_file = file;
  put_pixel = record_pixel;
  opt_dither = false;
  screen_width = 0xFFFF;
  screen_height = height;
  pixels = {};
  reset();
  Outcome outcome;
  for (const uint16_t w : {width, uint16_t(width / 3 + 1)}) {
    gif_row = 0;
    outcome.results.push_back(image(w));
    outcome.positions.push_back(std::ftell(file));
    outcome.rows.push_back(gif_row);
  }
  outcome.pixels = pixels;
  std::fclose(file);
  input_file = nullptr;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Small widths find the row handling's edges sooner; 0 is one of them. Low screens have
  // most rows below them, where the decoder only counts them.
  const auto width = static_cast<uint16_t>((data[0] | (data[1] << 8)) % 1024);
  const auto height = static_cast<uint16_t>(data[1] >> 4 == 0 ? 0xFFFF : data[1] >> 4);
  const Outcome fast = decode(data + 2, size - 2, width, height, gif_decode_image, reset_gif_lzw);
  const Outcome plain =
      decode(data + 2, size - 2, width, height, plain_gif_decode_image, plain_reset_gif_lzw);
  if (!(fast == plain)) std::abort();
  for (const int16_t result : fast.results) {
    if (result > 0) std::abort();
  }
  return 0;
}
