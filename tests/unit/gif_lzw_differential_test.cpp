// The GIF LZW decoder against the plain decoder it replaced: on valid streams from an
// encoder, on random codes and bytes, on damaged streams, and on several images read one
// after another from one file (the decoder keeps state across images), every pixel handed
// to the writer, every result, every file position and the row count must be the same, on
// screens of every height: rows below the screen are only counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "../oracle/plain_gif_lzw.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "formats/gif_bytes.h"
#include "formats/gif_lzw.h"
#include "shared/files.h"
#include "shared/options.h"

namespace {

struct Pixel {
  uint16_t x, y, value;
  bool operator==(const Pixel&) const = default;
};
std::vector<Pixel> pixels;

void record(uint16_t x, uint16_t y, uint16_t value) {
  pixels.push_back({x, y, value});
}

struct Outcome {
  std::vector<int16_t> results;
  std::vector<long> positions;
  std::vector<uint16_t> rows;
  std::vector<Pixel> pixels;
  bool operator==(const Outcome&) const = default;
};

// Decodes the images of `widths` one after another from `file`.
Outcome run(const std::vector<uint8_t>& file, const std::vector<uint16_t>& widths, uint16_t height,
            int16_t (*decode)(uint16_t), void (*reset)()) {
  FILE* const saved = input_file;
  input_file = std::tmpfile();
  if (!file.empty()) std::fwrite(file.data(), 1, file.size(), input_file);
  std::rewind(input_file);
  put_pixel = record;
  opt_dither = false;
  // Every pixel of a row on the screen reaches the writer.
  screen_width = 0xFFFF;
  screen_height = height;
  pixels.clear();
  reset();
  Outcome outcome;
  for (const uint16_t width : widths) {
    gif_row = 0;
    outcome.results.push_back(decode(width));
    outcome.positions.push_back(std::ftell(input_file));
    outcome.rows.push_back(gif_row);
  }
  outcome.pixels = pixels;
  std::fclose(input_file);
  input_file = saved;
  screen_width = 640;
  screen_height = 480;
  return outcome;
}

void expect_same(const std::vector<uint8_t>& file, const std::vector<uint16_t>& widths,
                 const std::string& what) {
  for (const uint16_t height : {0xFFFF, 1, 7, 200}) {
    const Outcome plain = run(file, widths, height, plain_gif_decode_image, plain_reset_gif_lzw);
    const Outcome fast = run(file, widths, height, gif_decode_image, reset_gif_lzw);
    const std::string where = what + ", screen height " + std::to_string(height);
    ASSERT_EQ(fast.results, plain.results) << where;
    ASSERT_EQ(fast.positions, plain.positions) << where;
    ASSERT_EQ(fast.rows, plain.rows) << where;
    ASSERT_EQ(fast.pixels.size(), plain.pixels.size()) << where;
    ASSERT_TRUE(fast.pixels == plain.pixels) << where;
  }
}

// --- Streams ---------------------------------------------------------------------------------

class BitWriter {
 public:
  void put(uint32_t code, int width) {
    bits_ |= uint64_t{code} << count_;
    count_ += width;
    for (; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_.push_back(uint8_t(bits_));
  }
  std::vector<uint8_t> finish() {
    if (count_ > 0) bytes_.push_back(uint8_t(bits_));
    return bytes_;
  }

 private:
  uint64_t bits_ = 0;
  int count_ = 0;
  std::vector<uint8_t> bytes_;
};

// Sub-blocks of `size` bytes (the last shorter) and the zero block.
std::vector<uint8_t> in_sub_blocks(const std::vector<uint8_t>& data, size_t size) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at < data.size(); at += size) {
    const size_t n = std::min(size, data.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  out.push_back(0);
  return out;
}

// A valid stream of `indices` (each below 2^m), as an encoder writes one; `clear_when_full`
// clears at 4096 entries, else the table stays full.
std::vector<uint8_t> encode(const std::vector<uint8_t>& indices, int m, bool clear_when_full,
                            size_t block_size) {
  const uint32_t clear = 1u << m, end = clear + 1;
  BitWriter out;
  int width = m + 1;
  uint32_t next = clear + 2;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  out.put(clear, width);
  if (indices.empty()) {
    out.put(end, width);
    return in_sub_blocks(out.finish(), block_size);
  }
  uint32_t prefix = indices[0];
  for (size_t k = 1; k < indices.size(); ++k) {
    const auto found = table.find({prefix, indices[k]});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    out.put(prefix, width);
    if (next < 4096) {
      table[{prefix, indices[k]}] = next++;
      if (next > (1u << width) && width < 12) ++width;
    } else if (clear_when_full) {
      out.put(clear, width);
      table.clear();
      next = clear + 2;
      width = m + 1;
    }
    prefix = indices[k];
  }
  out.put(prefix, width);
  out.put(end, width);
  std::vector<uint8_t> stream = {uint8_t(m)};
  const auto blocks = in_sub_blocks(out.finish(), block_size);
  stream.insert(stream.end(), blocks.begin(), blocks.end());
  return stream;
}

std::vector<uint8_t> picture(size_t count, int m, std::mt19937& random, int runs) {
  std::vector<uint8_t> indices;
  while (indices.size() < count) {
    const auto value = uint8_t(random() % (1u << m));
    const size_t run = 1 + random() % size_t(runs);
    for (size_t k = 0; k < run && indices.size() < count; ++k) indices.push_back(value);
  }
  return indices;
}

// Random codes of the widths a decoder would expect, some beyond the table.
std::vector<uint8_t> random_codes(int m, size_t count, std::mt19937& random) {
  BitWriter out;
  int width = m + 1;
  uint32_t next = (1u << m) + 2;
  for (size_t k = 0; k < count; ++k) {
    uint32_t code = random() % (random() % 8 == 0 ? (1u << width) : std::min(next, 1u << width));
    if (random() % 50 == 0) code = 1u << m;  // a clear code
    out.put(code, width);
    if (code == (1u << m)) {
      width = m + 1;
      next = (1u << m) + 2;
    } else if (next < 4096) {
      ++next;
      if (next >= (1u << width) && width < 12) ++width;
    }
  }
  std::vector<uint8_t> stream = {uint8_t(m)};
  const auto blocks = in_sub_blocks(out.finish(), 1 + random() % 255);
  stream.insert(stream.end(), blocks.begin(), blocks.end());
  return stream;
}

TEST(LzwDifferential, ValidStreams) {
  std::mt19937 random(1);
  for (int m = 2; m <= 8; ++m) {
    for (const uint16_t width : {1, 3, 7, 64, 255, 640, 1000}) {
      for (const bool clear_when_full : {true, false}) {
        const auto indices =
            picture(size_t{width} * 23 + random() % 97, m, random, m == 2 ? 200 : 20);
        const auto stream = encode(indices, m, clear_when_full, 1 + random() % 255);
        expect_same(stream, {width}, "m " + std::to_string(m) + " width " + std::to_string(width));
      }
    }
  }
  // A picture long enough to fill the table many times, in one image.
  expect_same(encode(picture(300000, 8, random, 3), 8, true, 255), {1999}, "large");
  expect_same(encode(picture(300000, 8, random, 3), 8, false, 255), {1999}, "large, full");
  // More rows than gif_row counts: it wraps to 0 and the rows land on the screen again, in
  // the middle of strings too.
  expect_same(encode(picture(200000, 2, random, 900), 2, false, 255), {1}, "rows wrap, width 1");
  expect_same(encode(picture(400000, 4, random, 400), 4, true, 255), {5}, "rows wrap, width 5");
  // Short strings, one of which likely crosses from the last row into row 0 again.
  for (int k = 0; k < 4; ++k) {
    expect_same(encode(picture(200000, 8, random, 2), 8, true, 255), {3},
                "rows wrap, width 3, " + std::to_string(k));
  }
}

TEST(LzwDifferential, SeveralImagesFromOneFile) {
  std::mt19937 random(2);
  std::vector<uint8_t> file;
  std::vector<uint16_t> widths;
  for (int k = 0; k < 12; ++k) {
    const int m = 2 + int(random() % 7);
    const uint16_t width = uint16_t(1 + random() % 300);
    auto stream =
        encode(picture(width * (1 + random() % 40), m, random, 9), m, k % 2, 1 + random() % 255);
    // Some images end without their zero block, or with a zero-size block inside.
    if (k % 3 == 1) stream.insert(stream.begin() + 1, 0);
    file.insert(file.end(), stream.begin(), stream.end());
    widths.push_back(width);
  }
  expect_same(file, widths, "twelve images");
}

TEST(LzwDifferential, RandomCodesAndBytes) {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    const int m = 2 + round % 8;
    std::vector<uint8_t> file;
    std::vector<uint16_t> widths;
    for (int k = 0; k < 3; ++k) {
      std::vector<uint8_t> stream;
      if (round % 3 == 0) {
        stream = {uint8_t(m)};
        std::vector<uint8_t> noise(random() % 3000);
        for (auto& byte : noise) byte = uint8_t(random());
        const auto blocks = in_sub_blocks(noise, 1 + random() % 255);
        stream.insert(stream.end(), blocks.begin(), blocks.end());
      } else {
        stream = random_codes(m, random() % 5000, random);
      }
      file.insert(file.end(), stream.begin(), stream.end());
      widths.push_back(uint16_t(random() % 4 == 0 ? random() % 8 : random() % 2000));
    }
    expect_same(file, widths, "round " + std::to_string(round));
  }
}

TEST(LzwDifferential, DamagedStreams) {
  std::mt19937 random(4);
  const auto valid = encode(picture(40000, 8, random, 6), 8, true, 200);
  for (int round = 0; round < 200; ++round) {
    auto stream = valid;
    switch (round % 4) {
      case 0:  // cut anywhere
        stream.resize(random() % stream.size());
        break;
      case 1:  // a sub-block size byte changed
        stream[1 + 201 * (random() % (stream.size() / 201))] = uint8_t(random());
        break;
      default:  // bytes flipped
        for (int k = 0; k < 1 + round % 7; ++k)
          stream[1 + random() % (stream.size() - 1)] ^= uint8_t(1 + random() % 255);
        break;
    }
    expect_same(stream, {uint16_t(1 + random() % 700), 33}, "damaged " + std::to_string(round));
  }
}

}  // namespace
