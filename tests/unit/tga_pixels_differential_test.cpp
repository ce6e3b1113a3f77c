// The Targa reader's block and row reading against the plain reading it replaced, one to four
// bytes at a time: on raw and run-length files of every pixel size, whole, cut short at
// every length and with random bytes, read as rows, as single pixels and with the pass over
// the same pixels once the file is used up, mixed at random, every pixel handed out must be
// the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../oracle/plain_tga_pixels.h"
#include "convert/tga_pixel.h"
#include "formats/tga.h"
#include "shared/files.h"
#include "shared/headers.h"

namespace {

struct Layout {
  uint8_t bits, image_type;
};

// Every layout the reader classifies as its own: grey bytes, words, triples and quads, raw
// and in packets.
constexpr std::array<Layout, 8> layouts = {
    {{8, 3}, {15, 2}, {16, 10}, {16, 2}, {24, 2}, {24, 10}, {32, 2}, {32, 10}}};

std::vector<uint8_t> header_of(uint16_t width, uint16_t height, Layout layout, uint8_t id) {
  return {id,
          0,
          layout.image_type,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          uint8_t(width),
          uint8_t(width >> 8),
          uint8_t(height),
          uint8_t(height >> 8),
          layout.bits,
          0x20};
}

// Packets of random lengths, runs and raw, from a few colours so that runs look like runs;
// enough of them to cover the picture, or fewer, or more.
std::vector<uint8_t> packets(std::mt19937& random, size_t pixels, size_t bytes) {
  std::vector<uint8_t> body;
  std::vector<std::vector<uint8_t>> colours(1 + random() % 6, std::vector<uint8_t>(bytes));
  for (auto& colour : colours) {
    for (auto& byte : colour) byte = uint8_t(random());
  }
  const size_t wanted = pixels * (random() % 4 == 0 ? 1 : 2) / 2 + random() % 200;
  for (size_t handed = 0; handed < wanted;) {
    const size_t count = random() % 4 == 0 ? 128 : 1 + random() % 12;
    const bool run = random() % 2 == 0;
    body.push_back(uint8_t((run ? 0x80 : 0) | (count - 1)));
    for (size_t k = 0; k < (run ? 1 : count); ++k) {
      const auto& colour = colours[random() % colours.size()];
      body.insert(body.end(), colour.begin(), colour.end());
    }
    handed += count;
  }
  return body;
}

std::vector<uint8_t> random_file(std::mt19937& random, Layout layout, uint16_t widest,
                                 uint16_t tallest) {
  const auto width = uint16_t(1 + random() % widest);
  const auto height = uint16_t(1 + random() % tallest);
  const auto id = uint8_t(random() % 3 == 0 ? random() % 9 : 0);
  std::vector<uint8_t> file = header_of(width, height, layout, id);
  for (uint8_t k = 0; k < id; ++k) file.push_back(uint8_t(random()));
  const size_t bytes = (layout.bits + 7) / 8;
  if (layout.image_type == 10) {
    const auto body = packets(random, size_t{width} * height, bytes);
    file.insert(file.end(), body.begin(), body.end());
  } else {
    for (size_t k = 0; k < size_t{width} * height * bytes; ++k) file.push_back(uint8_t(random()));
  }
  return file;
}

// The bytes a pixel of the current kind shows, as the reader makes it current.
std::array<uint8_t, 3> current_pixel() {
  if (tga_pixel_kind == 2) return {tga_pixel_index, 0, 0};
  if (tga_pixel_kind == 5) return {uint8_t(tga_pixel_word), uint8_t(tga_pixel_word >> 8), 0};
  return tga_pixel_bgr;
}

std::array<uint8_t, 3> row_pixel(const TgaRow& row, uint32_t x) {
  const uint8_t* p = row.pixels + size_t{x} * row.stride;
  if (row.stride == 1) return {p[0], 0, 0};
  if (row.stride == 2) return {p[0], p[1], 0};
  return {p[0], p[1], p[2]};
}

struct Opened {
  explicit Opened(const std::vector<uint8_t>& file) : bytes(file) {
    input_file = fmemopen(bytes.data(), bytes.size(), "rb");
    file_length = int32_t(bytes.size());
    std::array<uint8_t, tga_header_bytes> raw = {};
    std::copy_n(bytes.begin(), raw.size(), raw.begin());
    tga_header = decode_tga_header(raw);
    reset_tga();
    reset_tga_pixel();
  }
  ~Opened() {
    std::fclose(input_file);
    input_file = nullptr;
  }
  std::vector<uint8_t> bytes;
};

// How the test reads: 0 rows, 1 single pixels, 2 a random mix with the pass over the same
// pixels.
void expect_same(const std::vector<uint8_t>& file, int reading, uint32_t seed,
                 const std::string& what) {
  const Opened opened(file);
  ASSERT_TRUE(classify_tga()) << what;
  const uint8_t bytes = uint8_t((tga_header.bits_per_pixel + 7) / 8);
  const long offset = long{tga_header_bytes} + tga_header.id_length;
  plain_start_tga_pixels(bytes, tga_header.image_type == 10, offset);
  std::vector<std::array<uint8_t, 3>> plain;
  const uint64_t total = uint64_t{tga_header.width} * tga_header.height;
  for (uint64_t k = 0; k < total; ++k) plain.push_back(plain_next_tga_pixel());

  seek_tga_pixels();
  std::mt19937 random(seed);
  const uint32_t width = tga_header.width;
  uint64_t at = 0;
  while (at < total) {
    const int step = reading == 2 ? int(random() % 3) : reading;
    if (step == 0 && at % width == 0) {
      const TgaRow row = next_tga_row();
      for (uint32_t x = 0; x < width; ++x) {
        ASSERT_EQ(row_pixel(row, x), plain[at + x]) << what << ", pixel " << at + x;
      }
      ASSERT_EQ(current_pixel(), plain[at + width - 1]) << what << ", row end";
      at += width;
    } else if (step == 2) {
      const uint64_t count = 1 + random() % (total - at);
      if (!pass_same_tga_pixels(count)) continue;
      // Every pixel passed over is the one made current.
      for (uint64_t k = 0; k < count; ++k) {
        ASSERT_EQ(current_pixel(), plain[at + k]) << what << ", passed " << at + k;
      }
      at += count;
    } else {
      next_tga_pixel();
      ASSERT_EQ(current_pixel(), plain[at]) << what << ", pixel " << at;
      ++at;
    }
  }
}

TEST(TgaPixelsDifferential, WholeAndRandomFiles) {
  std::mt19937 random(22);
  for (int n = 0; n < 400; ++n) {
    const Layout layout = layouts[n % layouts.size()];
    const auto file = random_file(random, layout, n % 8 == 0 ? 300 : 40, 20);
    for (int reading = 0; reading < 3; ++reading) {
      expect_same(file, reading, uint32_t(n),
                  "file " + std::to_string(n) + ", reading " + std::to_string(reading));
    }
  }
}

TEST(TgaPixelsDifferential, FilesCutShortAtEveryLength) {
  std::mt19937 random(4);
  for (int n = 0; n < 40; ++n) {
    const Layout layout = layouts[n % layouts.size()];
    const auto file = random_file(random, layout, 12, 5);
    for (size_t length = tga_header_bytes; length <= file.size(); ++length) {
      const std::vector<uint8_t> cut(file.begin(), file.begin() + long(length));
      for (int reading = 0; reading < 3; ++reading) {
        expect_same(cut, reading, uint32_t(length),
                    "file " + std::to_string(n) + " cut to " + std::to_string(length) +
                        ", reading " + std::to_string(reading));
      }
    }
  }
}

}  // namespace
