#include "formats/bmp.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "convert/sources.h"
#include "display/mode.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "shared/bmp_records.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/little_endian.h"
#include "shared/options.h"
#include "shared/palette.h"
#include "tools/bmp_tools.h"

BmpInfoExt bmp_info_ext = {};

void reset_bmp() {
  bmp_info_ext = {};
}

namespace {

constexpr int32_t file_header_bytes = 14;
constexpr uint32_t info_size_core = 12;     // BITMAPCOREHEADER (OS/2 1.x)
constexpr uint32_t info_size_windows = 40;  // BITMAPINFOHEADER
constexpr uint32_t info_size_v4 = 108;      // BITMAPV4HEADER, which begins with the 40 bytes
constexpr uint32_t info_size_v5 = 124;      // BITMAPV5HEADER, likewise

constexpr uint32_t compression_rle8 = 1;
constexpr uint32_t compression_rle4 = 2;
constexpr uint32_t compression_bitfields = 3;

constexpr int palette_entries = 256;
constexpr int32_t bit_field_masks_offset = 54;  // red, green, blue, 32 bits each
constexpr int32_t bit_field_masks_bytes = 12;

// One colour channel of a 16- or 32-bit pixel: which bits hold it and how many they are.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// What the header says about the stored rows, once the info header has been read.
struct Picture {
  int32_t rows = 0;       // stored rows
  bool top_down = false;  // the first stored row is the top one
  // 2 or 4 for 16- and 32-bit pixels, which are turned into blue, green, red bytes and shown
  // as 24-bit ones; 0 when the rows go to the pixel source as they are stored.
  int file_pixel_bytes = 0;
  std::array<Channel, 3> channels = {};  // blue, green, red
};

bool begins_with_windows_header(uint32_t info_size) {
  return info_size == info_size_windows || info_size == info_size_v4 || info_size == info_size_v5;
}

// --- Header -------------------------------------------------------------------------------

// The core header stores 16-bit unsigned width, height, planes and bit count at offsets 18,
// 20, 22 and 24. The record was decoded in the 40-byte layout, so they are split out of its
// 32-bit width and height, and its planes and bit count are the four bytes behind them.
void decode_core_header() {
  const auto width_field = uint32_t(bmp_header.width);
  const auto height_field = uint32_t(bmp_header.height);
  store_le16(&bmp_core_tail[0], uint16_t(bmp_header.planes));
  store_le16(&bmp_core_tail[2], uint16_t(bmp_header.bit_count));
  bmp_header.width = int32_t(width_field & 0xFFFF);
  bmp_header.height = int32_t(width_field >> 16);
  bmp_header.planes = int16_t(height_field & 0xFFFF);
  bmp_header.bit_count = int16_t(height_field >> 16);
}

BmpInfoExt decode_info_ext(const std::array<uint8_t, bmp_info_ext_bytes>& raw) {
  BmpInfoExt ext = {};
  ext.compression = load_le32(&raw[0]);
  ext.image_size = load_le32(&raw[4]);
  ext.x_pixels_per_metre = load_le32(&raw[8]);
  ext.y_pixels_per_metre = load_le32(&raw[12]);
  ext.clr_used = load_le32(&raw[16]);
  ext.clr_important = load_le32(&raw[20]);
  return ext;
}

// 16- and 32-bit pixels with bit-field masks; their masks follow a 40-byte header or stand
// inside a V4 or V5 header, at the same offsets either way.
bool has_bit_fields() {
  return bmp_info_ext.compression == compression_bitfields &&
         (bmp_header.bit_count == 16 || bmp_header.bit_count == 32);
}

// The palette entries of a picture whose header gives no count: 1 shifted left by the bit
// count, as a signed 16-bit number, so 15 bits give a negative count and 16 to 23 give 0. A
// negative bit count has no such shift and gives 0.
int16_t palette_count_for_bits() {
  const int16_t bits = bmp_header.bit_count;
  if (bits < 0 || bits >= 16) return 0;
  return int16_t(uint16_t(1u << bits));
}

// Reads `count` entries of `entry_size` bytes (blue, green, red, and a reserved byte when
// there are 4) from `position` into `palette`, cut from 8 to the DAC's 6 bits, and records
// where they are for the write-back.
void read_palette(int32_t position, int16_t count, uint16_t entry_size) {
  std::fseek(input_file, position, SEEK_SET);
  // `palette` has room for 256 entries: a larger count reads those and leaves the others,
  // and the write-back writes back as many as were read.
  const int16_t entries = std::clamp<int16_t>(count, 0, palette_entries);
  bmp_palette_pos = position;
  bmp_palette_count = entries;
  bmp_palette_entry_size = entry_size;
  for (int k = 0; k < entries; ++k) {
    std::array<uint8_t, 4> entry = {};
    if (std::fread(entry.data(), 1, entry_size, input_file) != entry_size) break;
    const uint8_t blue = entry[0], green = entry[1], red = entry[2];
    if (opt_info_file && output_file != nullptr) {
      std::fprintf(output_file, "%02x %02x %02x \n", red, green, blue);
    }
    uint8_t* shown = &palette[3 * k];
    shown[0] = red;
    shown[1] = green;
    shown[2] = blue;
    to_dac_levels(shown, 3);
  }
}

// The info header behind the 30-byte record, and the palette. A header of another size than
// those known has no palette, and its rows count as uncompressed. `masks` (blue, green, red)
// are replaced by the file's bit fields when it has them.
void read_info_header_and_palette(std::array<uint32_t, 3>& masks) {
  const uint32_t info_size = bmp_header.info_size;
  if (info_size == info_size_core) {
    const int16_t count = bmp_header.bit_count < 24 ? palette_count_for_bits() : 0;
    read_palette(file_header_bytes + int32_t(info_size_core), count, 3);
    return;
  }
  if (!begins_with_windows_header(info_size)) return;

  std::array<uint8_t, bmp_info_ext_bytes> raw = {};
  std::fseek(input_file, int32_t(bmp_header_bytes), SEEK_SET);
  const size_t ignored = std::fread(raw.data(), 1, raw.size(), input_file);
  (void)ignored;  // a short header keeps zeros, as the record does
  bmp_info_ext = decode_info_ext(raw);

  int32_t palette_position = file_header_bytes + int32_t(info_size);
  if (has_bit_fields()) {
    std::array<uint8_t, bit_field_masks_bytes> raw_masks = {};
    std::fseek(input_file, bit_field_masks_offset, SEEK_SET);
    const size_t got = std::fread(raw_masks.data(), 1, raw_masks.size(), input_file);
    (void)got;
    masks = {load_le32(&raw_masks[8]), load_le32(&raw_masks[4]), load_le32(&raw_masks[0])};
    // After a 40-byte header the masks stand between the header and the palette.
    if (info_size == info_size_windows) palette_position += bit_field_masks_bytes;
  }

  int16_t count = int16_t(bmp_info_ext.clr_used & 0xFFFF);
  if (bmp_info_ext.clr_used == 0 && bmp_header.bit_count < 24) count = palette_count_for_bits();
  read_palette(palette_position, count, 4);
}

// Blue, green and red of 16- and 32-bit pixels without bit fields: 5:5:5 and 8:8:8.
std::array<uint32_t, 3> default_masks() {
  if (bmp_header.bit_count == 32) return {0x0000FF, 0x00FF00, 0xFF0000};
  return {0x001F, 0x03E0, 0x7C00};
}

Channel channel_for(uint32_t mask) {
  if (mask == 0) return {};
  const int shift = std::countr_zero(mask);
  return {mask, shift, int(std::bit_width(mask >> shift))};
}

Picture describe_picture(const std::array<uint32_t, 3>& masks) {
  Picture picture;
  if (bmp_header.info_size == info_size_core) {
    // The core header's height is unsigned, and its rows are always stored bottom-up.
    picture.rows = bmp_header.height;
  } else {
    // Only the low 16 bits of the height, signed, drive the drawing; a negative height stores
    // the rows top-down.
    const auto height = int16_t(uint32_t(bmp_header.height) & 0xFFFF);
    picture.rows = height < 0 ? -int32_t{height} : height;
    picture.top_down = height < 0;
  }
  const uint32_t compression = bmp_info_ext.compression;
  const bool raw_rows = compression != compression_rle8 && compression != compression_rle4;
  if (raw_rows && (bmp_header.bit_count == 16 || bmp_header.bit_count == 32)) {
    picture.file_pixel_bytes = bmp_header.bit_count / 8;
    for (size_t c = 0; c < masks.size(); ++c) picture.channels[c] = channel_for(masks[c]);
  }
  return picture;
}

// 16- and 32-bit pictures take the true-colour path of 24-bit ones; `bit_count` itself stays
// as the file has it, for the listing and the tools.
uint16_t display_depth(const Picture& picture) {
  return picture.file_pixel_bytes != 0 ? 24 : uint16_t(bmp_header.bit_count);
}

// --- Uncompressed rows -----------------------------------------------------------------------

// An n-bit channel value as 8 bits, its bits repeated downwards so that full scale stays full
// scale: the inverse of keeping the top n bits.
uint8_t widen_to_8_bits(uint32_t value, int bits) {
  uint32_t wide = 0;
  for (int position = 8 - bits; position > -bits; position -= bits) {
    wide |= position >= 0 ? value << position : value >> -position;
  }
  return uint8_t(wide);
}

uint8_t channel_value(const Channel& channel, uint32_t pixel) {
  if (channel.bits == 0) return 0;
  const uint32_t value = (pixel & channel.mask) >> channel.shift;
  if (channel.bits >= 8) return uint8_t(value >> (channel.bits - 8));
  return widen_to_8_bits(value, channel.bits);
}

// 16- or 32-bit pixels to the blue, green, red bytes the 24-bit sources take.
void convert_row(const Picture& picture, const uint8_t* stored, uint8_t* row, uint16_t pixels) {
  for (uint16_t i = 0; i < pixels; ++i) {
    const uint8_t* at = stored + size_t{i} * size_t(picture.file_pixel_bytes);
    const uint32_t pixel = picture.file_pixel_bytes == 2 ? load_le16(at) : load_le32(at);
    for (size_t c = 0; c < picture.channels.size(); ++c) {
      row[3 * size_t{i} + c] = channel_value(picture.channels[c], pixel);
    }
  }
}

// The bytes that `pixels` calls of the current source read. The 1- and 4-bit sources step
// onto a byte only for a pixel in it; an unknown source is taken to read as much as the
// widest.
size_t source_bytes(uint16_t pixels) {
  if (next_pixel == next_pixel_1bit) return (size_t{pixels} + 7) / 8;
  if (next_pixel == next_pixel_4bit) return (size_t{pixels} + 1) / 2;
  if (next_pixel == next_pixel_8bit) return pixels;
  return 3 * size_t{pixels};
}

std::unique_ptr<uint8_t[]> zeroed_buffer(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[std::max<size_t>(bytes, 1)]());
}

// Reads the start of a stored row, as much of it as the screen can show, and steps over the
// rest. A short read at the end of the file leaves the buffer's earlier bytes, as a row
// shorter than the picture does.
void read_row(uint8_t* buffer, size_t read_bytes, int64_t row_bytes) {
  const size_t ignored = std::fread(buffer, 1, read_bytes, input_file);
  (void)ignored;
  if (row_bytes > int64_t(read_bytes)) {
    std::fseek(input_file, long(row_bytes - int64_t(read_bytes)), SEEK_CUR);
  }
}

// The row's values first, then the writer takes them as a whole: the sources never look
// at the screen.
void draw_row(const uint8_t* row, uint16_t pixels, uint16_t y) {
  static std::array<uint16_t, 0x10000> values;
  row_ptr = row;
  row_bit = 1;
  for (uint16_t x = 0; x < pixels; ++x) values[x] = next_pixel();
  put_pixel_row_words(y, values.data(), pixels);
}

// The rows as stored, from `pixel_offset`. Only the part of a row that lies on the screen is
// kept, so the buffer stays small whatever the width, and rows that lie below the screen are
// read but not drawn.
void draw_rows(const Picture& picture) {
  const int32_t width = bmp_header.width;
  if (width <= 0 || picture.rows <= 0) return;
  const int64_t row_bytes =
      std::max<int64_t>(0, shrink_row_bytes(stored_row_bytes(bmp_header.bit_count, width),
                                            picture.rows, bmp_header.pixel_offset, bytes_left));
  const auto pixels = uint16_t(std::min<int64_t>(width, screen_width));
  const size_t row_buffer_bytes = source_bytes(pixels);
  const size_t shown_bytes = picture.file_pixel_bytes != 0
                                 ? size_t{pixels} * size_t(picture.file_pixel_bytes)
                                 : row_buffer_bytes;
  const auto read_bytes = size_t(std::min<int64_t>(row_bytes, int64_t(shown_bytes)));

  const auto row_buffer = zeroed_buffer(row_buffer_bytes);
  const auto stored_buffer = picture.file_pixel_bytes != 0 ? zeroed_buffer(shown_bytes) : nullptr;
  // Without memory nothing is drawn and the hold follows as usual.
  if (row_buffer == nullptr || (picture.file_pixel_bytes != 0 && stored_buffer == nullptr)) {
    return;
  }
  uint8_t* stored = picture.file_pixel_bytes != 0 ? stored_buffer.get() : row_buffer.get();

  for (int32_t i = 0; i < picture.rows; ++i) {
    const int32_t y = picture.top_down ? i : picture.rows - 1 - i;
    read_row(stored, read_bytes, row_bytes);
    if (y >= screen_height) continue;
    if (picture.file_pixel_bytes != 0) convert_row(picture, stored, row_buffer.get(), pixels);
    draw_row(row_buffer.get(), pixels, uint16_t(y));
  }
}

// --- RLE8 -------------------------------------------------------------------------------------

// The next byte of the data, or nothing at the end of the file. Every byte counts against
// `bytes_left` but those of a delta.
std::optional<uint8_t> take_byte(bool counted) {
  const int c = std::fgetc(input_file);
  if (c == EOF) return std::nullopt;
  if (counted) --bytes_left;
  return uint8_t(c);
}

// Coordinates are kept wide: a run may go far beyond the screen, and cut to 16 bits it would
// wrap back onto it. The writer clips the rest.
void put_rle_pixel(int64_t x, int64_t y, uint8_t value) {
  if (x >= 0 && x <= 0xFFFF && y >= 0 && y <= 0xFFFF) put_pixel(uint16_t(x), uint16_t(y), value);
}

// Palette indices straight to the writer. Every read may meet the end of the file, and the
// decoding then stops where it is.
void draw_rle8(const Picture& picture) {
  const int64_t line_step = picture.top_down ? 1 : -1;
  int64_t x = 0;
  int64_t y = picture.top_down ? 0 : picture.rows - 1;
  while (bytes_left > 0) {
    const auto count = take_byte(true);
    if (!count) return;
    if (*count > 0) {
      const auto value = take_byte(true);
      if (!value) return;
      for (int n = 0; n < *count; ++n) put_rle_pixel(x++, y, *value);
      continue;
    }
    const auto code = take_byte(true);
    if (!code) return;
    switch (*code) {
      case 0:  // end of line
        y += line_step;
        x = 0;
        break;
      case 1:  // end of bitmap
        return;
      case 2:  // delta: its offsets are dropped and the position stays
        if (!take_byte(false) || !take_byte(false)) return;
        break;
      default:  // absolute run, padded to an even file position
        for (int n = 0; n < *code; ++n) {
          const auto index = take_byte(true);
          if (!index) return;
          put_rle_pixel(x++, y, *index);
        }
        if ((std::ftell(input_file) & 1) != 0 && !take_byte(true)) return;
        break;
    }
  }
}

void draw_picture(const Picture& picture) {
  switch (bmp_info_ext.compression) {
    case compression_rle8:
      draw_rle8(picture);
      break;
    case compression_rle4:
      // Not decoded: the mode is set and the screen stays empty.
      break;
    default:
      draw_rows(picture);
      break;
  }
}

}  // namespace

int64_t stored_row_bytes(int16_t bit_count, int32_t width) {
  if (bit_count <= 0 || width <= 0) return 0;
  const int64_t bits = int64_t{bit_count} * width;
  return (bits + 31) / 32 * 4;
}

int64_t shrink_row_bytes(int64_t row_bytes, int32_t rows, int32_t pixel_offset,
                         int32_t file_length) {
  if (rows <= 0) return row_bytes;
  // The size shrinks while rows x size + offset exceeds the length: the result is the floor
  // of the room per row, unless the size fits already.
  const int64_t room = int64_t{file_length} - pixel_offset;
  int64_t fitting = room / rows;
  if (room % rows != 0 && room < 0) --fitting;
  return std::min(row_bytes, fitting);
}

void show_bmp() {
  if (bmp_header.info_size == info_size_core) decode_core_header();
  saved_file_size = bytes_left;
  if (positional_option == 'F') low_bit_copy();
  if (positional_option == 'L') open_listing();

  std::array<uint32_t, 3> masks = default_masks();
  read_info_header_and_palette(masks);
  const Picture picture = describe_picture(masks);
  const uint16_t depth = display_depth(picture);

  select_pixel_routines(depth);
  if (repeat_count > 0) check_free_space();
  if (opt_info_file) write_listing_header();
  std::fseek(input_file, bmp_header.pixel_offset, SEEK_SET);
  set_mode_for_depth(depth);
  draw_picture(picture);
}
