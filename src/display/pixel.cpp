#include "display/pixel.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "convert/sources.h"
#include "display/vesa.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/options.h"

// Until a picture chooses, the writer that finds the layout for itself.
PutPixel put_pixel = put_pixel_any;
uint16_t current_bank = 255;

void reset_pixel_writers() {
  put_pixel = put_pixel_any;
  current_bank = 255;
}

namespace {

constexpr uint16_t graphics_port = 0x3CE;
// Graphics controller indexes (low byte of the word written to 3CEh).
constexpr uint8_t gc_data_rotate = 0x03;  // bits 4-3: 00 replace, 11 XOR with the latches
constexpr uint8_t gc_bit_mask = 0x08;     // 1 bits may change, 0 bits come from the latches

constexpr uint16_t planar_bytes_per_row = 80;
constexpr uint32_t banked8_bytes_per_row = 640;
constexpr uint32_t banked16_bytes_per_row = 1280;

bool on_screen(uint16_t x, uint16_t y) {
  return x < screen_width && y < screen_height;
}

void write_planar(uint16_t x, uint16_t y, uint8_t color) {
  const auto address = uint16_t(y * planar_bytes_per_row + (x >> 3));
  const auto mask = uint8_t(0x80 >> (x & 7));
  port_out_word(graphics_port, uint16_t(mask << 8 | gc_bit_mask));
  // The read loads the latches, which keep the byte's seven other pixels.
  video_read_byte(address);
  video_write_byte(address, color);
}

// The address in segment A000h; 16 bits wrap as the program's arithmetic does.
uint16_t linear_address(uint16_t x, uint16_t y) {
  return uint16_t(uint32_t{y} * screen_width + x);
}

// Moves window A over `offset` if it lies elsewhere and returns the address inside it. The
// set-window request is a BIOS call, so it is made only when the bank changes.
uint16_t banked_address(uint32_t offset) {
  // The window position in granularity units: the upper half of the 32-bit offset shifted
  // left bank_shift times.
  const auto bank = uint16_t((offset << bank_shift) >> 16);
  if (bank != current_bank) {
    current_bank = bank;
    vesa_set_window(0, bank);
  }
  return uint16_t(offset) & window_mask;
}

void write_banked8(uint16_t x, uint16_t y, uint8_t value) {
  video_write_byte(banked_address(y * banked8_bytes_per_row + x), value);
}

void write_banked16(uint16_t x, uint16_t y, uint16_t value) {
  // Offsets are even, so a word never straddles the end of a window.
  video_write_word(banked_address(y * banked16_bytes_per_row + 2u * x), value);
}

// Bit counts whose pictures are shown in a 256-colour mode. 16 and 32 join 8 and 24 because
// our BMP reader shows 16- and 32-bit files through the true-colour path.
constexpr std::array<int16_t, 4> depths_in_256_colours = {8, 16, 24, 32};

bool picture_in_256_colours() {
  // Under /e every picture is in mode 12h, whatever its depth.
  if (opt_ega) return false;
  return std::find(depths_in_256_colours.begin(), depths_in_256_colours.end(),
                   bmp_header.bit_count) != depths_in_256_colours.end();
}

PutPixel writer_256() {
  return vesa_active ? put_pixel_banked8 : put_pixel_linear;
}

// The writer that put_pixel_any hands a pixel to. What decides it cannot change within a
// picture, so a row takes it once.
PutPixel any_writer() {
  // The current source is the only record of a hi-colour mode the program keeps.
  if (next_pixel == next_pixel_555 || next_pixel == next_pixel_565) return put_pixel_banked16;
  return picture_in_256_colours() ? writer_256() : put_pixel_planar;
}

PutPixel row_writer() {
  return put_pixel == put_pixel_any ? any_writer() : put_pixel;
}

void invert_byte(uint16_t address) {
  video_write_byte(address, uint8_t(~video_read_byte(address)));
}

// Mode 12h: the 4-bit colour becomes its complement (XOR 0Fh). The data-rotate register's
// XOR function combines the written colour with the latches, so writing colour 0Fh through
// the one-pixel bit mask flips that pixel in all four planes. Write mode 2 is set with the
// mode; the register goes back to replace because the planar writer relies on it.
void invert_planar(uint16_t x, uint16_t y) {
  port_out_word(graphics_port, uint16_t(0x18 << 8 | gc_data_rotate));
  write_planar(x, y, 0x0F);
  port_out_word(graphics_port, uint16_t(0x00 << 8 | gc_data_rotate));
}

struct DepthRoutines {
  uint16_t depth;
  NextPixel source;
  PutPixel writer;  // nullptr: the 256-colour writer of the adapter
};

constexpr std::array<DepthRoutines, 4> depth_routines = {{
    {1, next_pixel_1bit, put_pixel_planar},
    {4, next_pixel_4bit, put_pixel_planar},
    {8, next_pixel_8bit, nullptr},
    {24, next_pixel_332, nullptr},
}};
constexpr DepthRoutines other_depth = {0, next_pixel_4bit, put_pixel_any};

}  // namespace

void put_pixel_planar(uint16_t x, uint16_t y, uint16_t value) {
  if (on_screen(x, y)) write_planar(x, y, uint8_t(value));
}

void put_pixel_linear(uint16_t x, uint16_t y, uint16_t value) {
  if (on_screen(x, y)) video_write_byte(linear_address(x, y), uint8_t(value));
}

void put_pixel_banked8(uint16_t x, uint16_t y, uint16_t value) {
  if (on_screen(x, y)) write_banked8(x, y, uint8_t(value));
}

void put_pixel_banked16(uint16_t x, uint16_t y, uint16_t value) {
  if (on_screen(x, y)) write_banked16(x, y, value);
}

void put_pixel_row(uint16_t y, const uint8_t* values, uint16_t count) {
  put_pixel_row_at(0, y, values, count);
}

void put_pixel_row_at(uint16_t left, uint16_t y, const uint8_t* values, uint16_t count) {
  if (y >= screen_height || left >= screen_width) return;
  const auto shown = uint16_t(std::min<uint32_t>(count, screen_width - left));
  const PutPixel writer = row_writer();
  if (writer == put_pixel_linear) {
    // Offsets wrap within the segment just as the writer's 16-bit address does.
    video_write_block(linear_address(left, y), values, shown);
    return;
  }
  if (writer == put_pixel_banked8) {
    // Each run of the row that lies in one window goes in one piece, after the same window
    // moves as pixel by pixel.
    uint32_t offset = y * banked8_bytes_per_row + left;
    for (uint16_t x = 0; x < shown;) {
      const uint16_t address = banked_address(offset);
      const auto run = uint16_t(std::min<uint32_t>(shown - x, uint32_t{window_mask} - address + 1));
      video_write_block(address, values + x, run);
      x = uint16_t(x + run);
      offset += run;
    }
    return;
  }
  for (uint16_t x = 0; x < shown; ++x) writer(uint16_t(left + x), y, values[x]);
}

void put_pixel_row_words(uint16_t y, const uint16_t* values, uint16_t count) {
  if (y >= screen_height) return;
  const uint16_t shown = std::min(count, screen_width);
  const PutPixel writer = row_writer();
  // A row of bytes or of little-endian words, in the order the writer would store them.
  static std::array<uint8_t, 2 * 0x10000> bytes;
  if (writer == put_pixel_linear || writer == put_pixel_banked8) {
    for (uint16_t x = 0; x < shown; ++x) bytes[x] = uint8_t(values[x]);
    put_pixel_row(y, bytes.data(), shown);
    return;
  }
  if (writer == put_pixel_banked16) {
    for (uint16_t x = 0; x < shown; ++x) {
      bytes[2 * size_t{x}] = uint8_t(values[x]);
      bytes[2 * size_t{x} + 1] = uint8_t(values[x] >> 8);
    }
    // Window ends lie on even offsets, so no word is split and the window moves where it
    // would pixel by pixel.
    const uint32_t row_start = y * banked16_bytes_per_row;
    for (uint32_t at = 0; at < 2u * shown;) {
      const uint16_t address = banked_address(row_start + at);
      const auto run = std::min<uint32_t>(2u * shown - at, uint32_t{window_mask} - address + 1);
      video_write_block(address, bytes.data() + at, run);
      at += run;
    }
    return;
  }
  for (uint16_t x = 0; x < shown; ++x) writer(x, y, values[x]);
}

void put_pixel_any(uint16_t x, uint16_t y, uint16_t value) {
  any_writer()(x, y, value);
}

void invert_pixel(uint16_t x, uint16_t y) {
  if (!on_screen(x, y)) return;
  if (picture_in_mode_12h()) {
    invert_planar(x, y);
  } else if (vesa_active) {
    invert_byte(banked_address(y * banked8_bytes_per_row + x));
  } else {
    invert_byte(linear_address(x, y));
  }
}

bool picture_in_mode_12h() {
  return put_pixel == put_pixel_planar || put_pixel == put_pixel_any;
}

void select_pixel_routines(uint16_t depth) {
  const auto row = std::find_if(depth_routines.begin(), depth_routines.end(),
                                [depth](const DepthRoutines& r) { return r.depth == depth; });
  const DepthRoutines& chosen = row != depth_routines.end() ? *row : other_depth;
  next_pixel = chosen.source;
  put_pixel = chosen.writer ? chosen.writer : writer_256();
  if (opt_ega) put_pixel = put_pixel_planar;
}
