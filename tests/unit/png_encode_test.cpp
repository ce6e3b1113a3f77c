/*
 * Checks the PNG encoder against other implementations of the same formats. pictures() makes
 * content that calls for different ways of compressing, png_encode turns each picture into bytes,
 * and decode() has libpng expand them to RGB, which must equal what expected_rgb() works out from
 * the source pixels. The CRC is compared with zlib's, and the colour indexing is checked by
 * looking each pixel up again. The noise comes from next_random() with fixed seeds, so every run
 * encodes the same pictures.
 */
#include "platform/present/png_encode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A PNG as libpng reads it back: its size, colour type and palette, and its pixels as
// 8-bit RGB. libpng checks every chunk's CRC and zlib the stream's Adler-32.
struct Decoded {
  // Set only after the end of the file has been read, so any libpng error on the way leaves it
  // false.
  bool ok = false;
  uint32_t width = 0, height = 0;
  int colour_type = -1, bit_depth = 0;
  std::vector<uint8_t> rgb;
};

// The position of read_bytes() in the input. The bytes are borrowed and must outlive the decoding.
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// libpng expects exactly `count` bytes and has no way to take fewer. png_error does not return: it
// jumps back to the setjmp in decode(), so the copy is reached only when the range lies inside the
// input.
void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->at + count > reader->bytes->size()) png_error(png, "past the end");
  std::copy_n(reader->bytes->data() + reader->at, count, out);
  reader->at += count;
}

Decoded decode(const std::vector<uint8_t>& bytes) {
  Decoded decoded;
  Reader reader{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 when first called. A libpng error comes back here with another value, which
  // skips the reading and goes on to free the structures.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    decoded.width = png_get_image_width(png, info);
    decoded.height = png_get_image_height(png, info);
    decoded.colour_type = png_get_color_type(png, info);
    decoded.bit_depth = png_get_bit_depth(png, info);
    // The colour type and depth are read before this, so they describe the file. From
    // png_read_update_info on, libpng describes the expanded rows of three bytes a pixel.
    png_set_palette_to_rgb(png);
    png_read_update_info(png, info);
    decoded.rgb.resize(size_t{decoded.width} * decoded.height * 3);
    for (uint32_t y = 0; y < decoded.height; ++y) {
      png_read_row(png, decoded.rgb.data() + size_t{y} * decoded.width * 3, nullptr);
    }
    // Reads on to the closing chunk, so damage after the last row also counts as a failure.
    png_read_end(png, nullptr);
    decoded.ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return decoded;
}

// A picture of one kind of content, a byte a pixel (registers) or three (RGB).
struct Picture {
  std::string name;
  int width, height;
  std::vector<uint32_t> palette;  // empty: RGB
  std::vector<uint8_t> pixels;
};

// A linear congruential step modulo 2^32. The upper 16 bits are returned because the low bits of
// such a generator repeat quickly; bit 0 merely alternates.
uint32_t next_random(uint32_t& seed) {
  return (seed = seed * 1103515245 + 12345) >> 16;
}

// Noise (stored rows), flat areas and runs across a row (coded rows), rows that repeat the
// one above, runs longer than a copy can be (258) and a row longer than a stored block.
std::vector<Picture> pictures() {
  std::vector<Picture> all;
  uint32_t seed = 7;
  std::vector<uint32_t> palette(256);
  // Two 16-bit draws cover the 24 bits of 0xRRGGBB: one lands in bits 8 to 23, the other in bits 0
  // to 15.
  for (auto& colour : palette) colour = next_random(seed) << 8 ^ next_random(seed);
  // Calls `pixel` row by row, left to right, channel by channel. The noise pictures share one
  // seed, so adding, moving or resizing one changes the noise of those after it. Pictures of three
  // bytes a pixel get an empty palette, which marks them as RGB for the tests.
  const auto add = [&](std::string name, int width, int height, size_t pixel_bytes, auto pixel) {
    Picture p{
        std::move(name), width, height, pixel_bytes == 1 ? palette : std::vector<uint32_t>{}, {}};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (size_t k = 0; k < pixel_bytes; ++k) p.pixels.push_back(pixel(x, y, k));
      }
    }
    all.push_back(std::move(p));
  };
  add("one pixel", 1, 1, 1, [](int, int, size_t) { return uint8_t(200); });
  add("noise", 300, 40, 1, [&](int, int, size_t) { return uint8_t(next_random(seed)); });
  // Runs of 70 pixels in groups of ten equal rows. At x = 150, y = 25 the value is 2 + 2 * 9 = 20.
  add("bands", 640, 48, 1, [](int x, int y, size_t) { return uint8_t(x / 70 + y / 10 * 9); });
  // Ten flat rows, then rows with noise in columns 0 to 60 and a flat rest, so both kinds of
  // content meet within a row as well as between rows.
  add("noise above flat", 97, 30, 1,
      [&](int x, int y, size_t) { return uint8_t(y < 10 || x > 60 ? 3 : next_random(seed)); });
  add("rgb noise", 123, 17, 3, [&](int, int, size_t) { return uint8_t(next_random(seed)); });
  add("rgb gradient", 640, 32, 3, [](int x, int y, size_t k) {
    return uint8_t(k == 0 ? x / 3 : k == 1 ? y * 8 : (x / 40) * 16);
  });
  add("rgb repeated rows", 80, 50, 3,
      [](int x, int y, size_t k) { return uint8_t(y < 25 ? x * (k + 1) : 255 - x); });
  // 30000 * 3 = 90000 bytes, while a stored block's 16-bit length ends at 65535: one row needs
  // more than one block.
  add("rgb row past a stored block", 30000, 3, 3,
      [&](int, int, size_t) { return uint8_t(next_random(seed)); });
  add("rgb long runs", 2000, 2, 3, [](int x, int, size_t) { return uint8_t(x < 1000 ? 0 : 9); });
  // Rows of few runs, of every length around the ones that change their codes (1 to 4, one
  // copy's most and past it), across the 64-byte words the row is marked in, in rows of
  // widths about those words.
  constexpr int lengths[] = {1, 2, 3, 4, 5, 63, 64, 65, 258, 259, 260, 261, 262, 517, 3};
  // Row y starts with the run lengths[y % 15] and goes on through the list in a circle; `left` is
  // what remains of x after the runs passed. For x = 6, y = 3 the run of 4 leaves 2, which falls
  // in the run of 5 at index 4, so the pixel is 4 * 17 = 68. Neighbouring runs differ in value, so
  // they never merge.
  const auto runs = [&](int x, int y, size_t) {
    int k = y % 15;
    for (int left = x; left >= lengths[k]; k = (k + 1) % 15) left -= lengths[k];
    return uint8_t(k * 17);
  };
  // Fifteen rows let each length begin one row. Narrow pictures cut the runs short: at width 5,
  // the row that starts with the run of 5 is a single run.
  for (const int width : {1, 5, 63, 64, 65, 129, 2500}) {
    add("runs of each length, " + std::to_string(width) + " wide", width, 15, 1, runs);
  }
  return all;
}

std::vector<uint8_t> expected_rgb(const Picture& p) {
  if (p.palette.empty()) return p.pixels;
  std::vector<uint8_t> rgb;
  for (const uint8_t r : p.pixels) {
    rgb.insert(rgb.end(),
               {uint8_t(p.palette[r] >> 16), uint8_t(p.palette[r] >> 8), uint8_t(p.palette[r])});
  }
  return rgb;
}

TEST(PngEncode, LibpngReadsBackTheSamePixels) {
  for (const Picture& p : pictures()) {
    const size_t row_bytes = size_t(p.width) * (p.palette.empty() ? 3 : 1);
    // The encoder is given pointers to rows, which stay valid because `p` keeps its pixels for the
    // whole round.
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < p.height; ++y) rows.push_back(p.pixels.data() + size_t(y) * row_bytes);
    std::vector<uint8_t> bytes;
    png_encode({p.width, p.height, p.palette, rows}, bytes);
    const Decoded decoded = decode(bytes);
    ASSERT_TRUE(decoded.ok) << p.name;
    EXPECT_EQ(decoded.width, uint32_t(p.width)) << p.name;
    EXPECT_EQ(decoded.height, uint32_t(p.height)) << p.name;
    EXPECT_EQ(decoded.bit_depth, 8) << p.name;
    EXPECT_EQ(decoded.colour_type, p.palette.empty() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE)
        << p.name;
    EXPECT_TRUE(decoded.rgb == expected_rgb(p)) << p.name;
  }
}

TEST(PngEncode, TheSameRowGivenForSeveralRowsAndPicturesThatCannotBe) {
  const std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6};
  // All five pointers are equal, so the encoder may not count on each row having memory of its
  // own.
  const std::vector<const uint8_t*> rows(5, row.data());
  const std::vector<uint32_t> palette = {0x000000, 0x102030, 0x405060, 0x708090,
                                         0xA0B0C0, 0xD0E0F0, 0xFFFFFF};
  std::vector<uint8_t> bytes;
  png_encode({6, 5, palette, rows}, bytes);
  const Decoded decoded = decode(bytes);
  ASSERT_TRUE(decoded.ok);
  for (size_t y = 0; y < 5; ++y) {
    for (size_t x = 0; x < 6; ++x) {
      // The 1 picks the green byte of the pixel. For x = 0 the register is 1, its colour 0x102030,
      // and green 0x20.
      EXPECT_EQ(decoded.rgb[3 * (6 * y + x) + 1], uint8_t(palette[row[x]] >> 8)) << x << "," << y;
    }
  }
  // No pixels, fewer rows than the height, more than 256 colours: nothing.
  const std::vector<uint32_t> too_many(257);
  for (const PngPicture& bad : {PngPicture{0, 5, palette, rows}, PngPicture{6, 6, palette, rows},
                                PngPicture{6, 5, too_many, rows}}) {
    // `bytes` still holds the good PNG from above on the first round, so finding it empty shows
    // that a refused picture clears the output.
    png_encode(bad, bytes);
    EXPECT_TRUE(bytes.empty()) << bad.width << "x" << bad.height;
  }
}

TEST(PngEncode, Crc32AsZlibHasIt) {
  std::vector<uint8_t> data(1000);
  uint32_t seed = 3;
  for (auto& byte : data) byte = uint8_t(next_random(seed));
  // Sizes on both sides of 16 and one that is no multiple of it, to cover a block loop together
  // with its leftover bytes.
  for (const size_t size :
       {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(999), size_t(1000)}) {
    EXPECT_EQ(png_crc32(0, data.data(), size), crc32(0, data.data(), uInt(size))) << size;
  }
  // Continued from a CRC so far.
  EXPECT_EQ(png_crc32(png_crc32(0, data.data(), 10), data.data() + 10, 990),
            crc32(0, data.data(), 1000));
}

TEST(PngEncode, ColoursIndexedUpTo256) {
  std::vector<uint8_t> rgb;
  for (uint32_t k = 0; k < 600; ++k) {
    // Grey levels: k = 5 and k = 261 both give 0x050505. The 600 pixels use each of the 256
    // colours at least twice.
    const uint32_t colour = (k % 256) * 0x010101;
    rgb.insert(rgb.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
  }
  std::vector<uint32_t> palette;
  std::vector<uint8_t> registers;
  ASSERT_TRUE(png_index_colours(rgb.data(), 600, palette, registers));
  ASSERT_EQ(palette.size(), 256u);
  ASSERT_EQ(registers.size(), 600u);
  // Compared through the palette, so the order in which the colours get their numbers is left
  // open.
  for (size_t k = 0; k < 600; ++k) {
    EXPECT_EQ(palette[registers[k]], (k % 256) * 0x010101) << k;
  }
  // One colour more.
  rgb.insert(rgb.end(), {1, 2, 3});
  // 0x010203 is not a grey, so it is the 257th colour, one more than a byte can index.
  EXPECT_FALSE(png_index_colours(rgb.data(), 601, palette, registers));
}

}  // namespace
