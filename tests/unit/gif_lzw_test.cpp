// The GIF LZW decoder on code streams packed here and on a few hand-made byte fixtures: the
// rows it hands to the emitter, its results, and where it leaves the file.
#include "formats/gif_lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/pixel.h"
#include "display/vesa.h"
#include "formats/gif_bytes.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/options.h"

namespace {

using Rows = std::vector<std::vector<uint16_t>>;

// --- Recording what reaches the screen ------------------------------------------------------

Rows recorded_rows;
bool recorded_in_order = true;

// Rows must arrive one after another, each from x = 0 on.
void record_pixel(uint16_t x, uint16_t y, uint16_t value) {
  if (y == recorded_rows.size()) recorded_rows.emplace_back();
  if (y + size_t{1} != recorded_rows.size() || x != recorded_rows[y].size())
    recorded_in_order = false;
  if (y < recorded_rows.size()) recorded_rows[y].push_back(value);
}

struct Decoded {
  int16_t result;
  Rows rows;
  int16_t next_byte;  // the byte the decoder left the file at
};

// Runs the decoder on `file` as the whole input, indices passed through undithered.
Decoded decode(const std::vector<uint8_t>& file, uint16_t width) {
  FILE* const saved_input = input_file;
  const PutPixel saved_writer = put_pixel;
  const bool saved_dither = opt_dither;
  input_file = std::tmpfile();
  // An empty vector may hold no storage at all, which fwrite must not be given.
  if (!file.empty()) std::fwrite(file.data(), 1, file.size(), input_file);
  std::rewind(input_file);
  put_pixel = record_pixel;
  opt_dither = false;
  // Every pixel reaches the writer: nothing lies beyond the screen.
  screen_width = screen_height = 0xFFFF;
  gif_row = 0;
  recorded_rows.clear();
  recorded_in_order = true;

  Decoded decoded{gif_decode_image(width), {}, gif_read_byte()};
  decoded.rows = recorded_rows;
  EXPECT_TRUE(recorded_in_order);
  EXPECT_EQ(gif_row, decoded.rows.size());

  std::fclose(input_file);
  input_file = saved_input;
  put_pixel = saved_writer;
  opt_dither = saved_dither;
  screen_width = 640;
  screen_height = 480;
  return decoded;
}

// --- Building streams -------------------------------------------------------------------------

// Codes packed least significant bit first (GIF89a, appendix F).
class CodePacker {
 public:
  void put(uint16_t code, int width) {
    bits_ |= uint32_t{code} << count_;
    count_ += width;
    for (; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_.push_back(static_cast<uint8_t>(bits_));
  }
  std::vector<uint8_t> finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// Packs codes at the widths GIF89a gives them: m + 1 bits after a clear code, one more each
// time the table reaches 2^width entries, never more than 12. Every data code but the first
// after a clear adds an entry, up to 4096.
std::vector<uint8_t> pack(int m, const std::vector<int>& codes) {
  const int clear = 1 << m;
  CodePacker packer;
  int width = m + 1;
  int next_slot = clear + 2;
  bool first_after_clear = false;
  for (const int code : codes) {
    packer.put(static_cast<uint16_t>(code), width);
    if (code == clear) {
      width = m + 1;
      next_slot = clear + 2;
      first_after_clear = true;
    } else if (code != clear + 1 && !first_after_clear) {
      if (next_slot < 4096) ++next_slot;
      if (next_slot == 1 << width && width < 12) ++width;
    } else {
      first_after_clear = false;
    }
  }
  return packer.finish();
}

// The minimum code size byte, the packed bytes in sub-blocks of `block_size`, the terminator.
std::vector<uint8_t> raster_data(int m, const std::vector<uint8_t>& packed, size_t block_size) {
  std::vector<uint8_t> file = {static_cast<uint8_t>(m)};
  for (size_t at = 0; at < packed.size(); at += block_size) {
    const size_t size = std::min(block_size, packed.size() - at);
    file.push_back(static_cast<uint8_t>(size));
    file.insert(file.end(), packed.begin() + at, packed.begin() + at + size);
  }
  file.push_back(0);
  return file;
}

// Sub-block sizes every stream is cut into: 1 splits every code wider than 8 bits across
// two sub-blocks.
constexpr size_t block_sizes[] = {255, 1, 2, 5};

// --- Small streams ------------------------------------------------------------------------

struct StreamCase {
  const char* what;
  int m;
  std::vector<int> codes;
  uint16_t width;
  int16_t result;
  Rows rows;
};

// With m = 2: clear code 4, end code 5, first free code 6, 3-bit codes up to 8 entries.
const StreamCase stream_cases[] = {
    {"minimum code size 2, with a table entry and growth to 4 bits",
     2,
     {4, 0, 1, 6, 8, 5},
     4,
     0,
     {{0, 1, 0, 1}, {0, 1, 0}}},
    {"minimum code size 9: 10-bit codes, clear 512, end 513",
     9,
     {512, 3, 255, 514, 513},
     2,
     0,
     {{3, 255}, {3, 255}}},
    {"KwKwK: a code equal to the next slot is the old string and its first character",
     2,
     {4, 2, 6, 5},
     8,
     0,
     {{2, 2, 2}}},
    {"a code above the next slot is read as the old string and its first character",
     2,
     {4, 2, 7, 3, 6, 5},
     8,
     0,
     {{2, 2, 2, 3, 2, 2}}},
    {"a code outside the table right after a clear gives 0",
     2,
     {4, 7, 1, 6, 5},
     8,
     0,
     {{0, 1, 0, 1}}},
    {"a code equal to the next slot right after a clear gives 0", 2, {4, 6, 2, 5}, 8, 0, {{0, 2}}},
    {"a stream without a clear code starts from the initial table, its first code adds 0 x",
     2,
     {1, 6, 5},
     8,
     0,
     {{1, 0, 1}}},
    {"several clear codes in a row are skipped, and each restarts at m + 1 bits",
     2,
     {4, 4, 4, 1, 2, 6, 4, 4, 3, 5},
     8,
     0,
     {{1, 2, 1, 2, 3}}},
    {"a clear code followed by the end code emits the partial row",
     2,
     {4, 1, 2, 3, 4, 5},
     5,
     0,
     {{1, 2, 3}}},
    {"a pixel count that is not a multiple of the width ends with a shorter row",
     2,
     {4, 0, 1, 6, 8, 5},
     3,
     0,
     {{0, 1, 0}, {1, 0, 1}, {0}}},
    {"the decoder counts no rows: every row the codes hold is emitted",
     2,
     {4, 1, 2, 3, 1, 5},
     1,
     0,
     {{1}, {2}, {3}, {1}}},
    // Entry 7 gets the prefix 7 (the code above the slot became the old code), so
    // walking 7 loops until the stack is full.
    {"a prefix chain that loops ends the image with a failure",
     2,
     {4, 1, 7, 6, 7, 5},
     2,
     LZW_BAD_CHAIN,
     {{1, 1}, {1, 1}}},
    {"width 0: no rows at all", 2, {4, 0, 1, 6, 8, 5}, 0, 0, {}},
};

TEST(Lzw, SmallStreamsInEverySubBlockSize) {
  for (const StreamCase& c : stream_cases) {
    for (const size_t block_size : block_sizes) {
      SCOPED_TRACE(std::string(c.what) + ", sub-blocks of " + std::to_string(block_size));
      const Decoded decoded = decode(raster_data(c.m, pack(c.m, c.codes), block_size), c.width);
      EXPECT_EQ(decoded.result, c.result);
      EXPECT_EQ(decoded.rows, c.rows);
      // After the end code the file is at the block terminator.
      if (c.result == 0) {
        EXPECT_EQ(decoded.next_byte, 0);
      }
    }
  }
}

// --- Hand-made byte fixtures ------------------------------------------------------------------

struct FixtureCase {
  const char* what;
  std::vector<uint8_t> file;
  uint16_t width;
  int16_t result;
  Rows rows;
};

const FixtureCase fixture_cases[] = {
    {"a code split across a sub-block boundary joins its bits",
     {
         0x08,              // minimum code size 8: 9-bit codes, clear 256, end 257
         0x02, 0x00, 0x83,  // 2 bytes: clear (9 bits), then bits 0-6 of 65
         0x02, 0x04, 0x04,  // 2 bytes: bits 7-8 of 65 (0), then end
         0x00,              // terminator
     },
     8,
     0,
     {{65}}},
    {"a zero size byte takes the stale first byte of the buffer again",
     {
         0x03,        // minimum code size 3: 4-bit codes, clear 8, end 9
         0x01, 0x18,  // 1 byte: clear, 1
         0x00,        // size 0: the byte 0x18 once more, clear, 1
         0x01, 0x92,  // 1 byte: 2, end
         0x00,        // terminator
     },
     8,
     0,
     {{1, 1, 2}}},
    {"the file ends at the minimum code size byte", {}, 8, -1, {}},
    {"the file ends before the first sub-block", {0x02}, 8, 0, {}},
    {"the file ends inside a sub-block", {0x02, 0x03, 0x44}, 8, 0, {}},
};

TEST(Lzw, ByteFixtures) {
  for (const FixtureCase& c : fixture_cases) {
    SCOPED_TRACE(c.what);
    const Decoded decoded = decode(c.file, c.width);
    EXPECT_EQ(decoded.result, c.result);
    EXPECT_EQ(decoded.rows, c.rows);
  }
}

TEST(Lzw, MinimumCodeSizesOutside2To9Fail) {
  for (const uint8_t m : {0, 1, 10, 12, 255}) {
    SCOPED_TRACE(m);
    const Decoded decoded = decode({m, 0x01, 0x00, 0x00}, 8);
    EXPECT_EQ(decoded.result, LZW_BAD_CODE_SIZE);
    EXPECT_TRUE(decoded.rows.empty());
  }
}

// Cut anywhere before the end code's last byte, the input ends inside the codes: result 0,
// the full rows decoded so far, and never the pending partial row.
TEST(Lzw, EndOfFileInsideTheCodesDropsThePartialRow) {
  // In 1-byte sub-blocks: the size byte, then sub-blocks at 1, 3 and 5.
  const std::vector<uint8_t> file = raster_data(2, pack(2, {4, 0, 1, 6, 8, 5}), 1);
  // The first two data bytes hold clear, 0, 1, 6 and 8: one full row and 0 1 0 pending.
  constexpr size_t two_data_bytes = 5;
  for (size_t cut = 1; cut + 2 <= file.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Decoded decoded = decode({file.begin(), file.begin() + cut}, 4);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.rows, (cut < two_data_bytes ? Rows{} : Rows{{0, 1, 0, 1}}));
  }
}

// --- Long streams -------------------------------------------------------------------------------

uint16_t literal(int j) {
  return static_cast<uint16_t>((j * 7) & 0xFF);
}

// With m = 8 the first code after the clear adds no entry and every later one adds one, so
// after literal j the next slot is 258 + j: 512 after literal 254, 1024 after 766 and 2048
// after 1790. The widths here are written out from those points, not from the packer's rule.
TEST(Lzw, WidthsGrowExactlyWhenTheNextSlotReaches512And1024And2048) {
  constexpr int count = 1800;
  const auto width_of = [](int j) { return j <= 254 ? 9 : j <= 766 ? 10 : j <= 1790 ? 11 : 12; };
  CodePacker packer;
  packer.put(256, 9);
  std::vector<uint16_t> expected;
  for (int j = 0; j < count; ++j) {
    packer.put(literal(j), width_of(j));
    expected.push_back(literal(j));
  }
  packer.put(257, width_of(count));
  for (const size_t block_size : block_sizes) {
    SCOPED_TRACE(block_size);
    const Decoded decoded = decode(raster_data(8, packer.finish(), block_size), count);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.rows, Rows{expected});
    EXPECT_EQ(decoded.next_byte, 0);
  }
}

// 3839 literals after the clear fill the table up to code 4095 (the first adds no entry). Codes
// then stay 12 bits wide and add nothing; after the next clear they are 9 bits wide and build a new
// table.
TEST(Lzw, AFullTableKeeps12BitsUntilTheNextClear) {
  constexpr int fill = 3839;
  std::vector<int> codes = {256};
  std::vector<uint16_t> expected;
  for (int j = 0; j < fill; ++j) {
    codes.push_back(literal(j));
    expected.push_back(literal(j));
  }
  const std::vector<uint16_t> last_entry = {literal(fill - 2), literal(fill - 1)};
  for (const int code : {4095, 7, 4095, 256, 1, 2, 258, 257}) codes.push_back(code);
  for (const std::vector<uint16_t>& part :
       {last_entry, std::vector<uint16_t>{7}, last_entry, std::vector<uint16_t>{1, 2, 1, 2}}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  const Decoded decoded = decode(raster_data(8, pack(8, codes), 255), 1000);
  EXPECT_EQ(decoded.result, 0);
  std::vector<uint16_t> pixels;
  for (const std::vector<uint16_t>& row : decoded.rows)
    pixels.insert(pixels.end(), row.begin(), row.end());
  EXPECT_EQ(pixels, expected);
  EXPECT_EQ(decoded.next_byte, 0);
}

// Each code equal to the next slot makes a string one longer than the last; with m = 2 the
// table ends at code 4095 with 4091 characters, the longest a valid stream can have.
TEST(Lzw, TheLongestValidStringFitsTheStack) {
  std::vector<int> codes = {4, 0};
  for (int code = 6; code < 4096; ++code) codes.push_back(code);
  codes.push_back(5);
  const Decoded decoded = decode(raster_data(2, pack(2, codes), 255), 65535);
  EXPECT_EQ(decoded.result, 0);
  size_t pixels = 0;
  bool all_zero = true;
  for (const std::vector<uint16_t>& row : decoded.rows) {
    pixels += row.size();
    for (const uint16_t value : row) all_zero = all_zero && value == 0;
  }
  EXPECT_EQ(pixels, 1 + (size_t{4091} * 4092 / 2 - 1));
  EXPECT_TRUE(all_zero);
}

}  // namespace
