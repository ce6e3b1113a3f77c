// The records of a GIF file that the reader reads and the writer copies, and the names of the
// files the writer makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "shared/files.h"

constexpr size_t gif_header_bytes = 13;
constexpr size_t gif_descriptor_bytes = 10;
constexpr size_t gif_table_max_bytes = 768;

// Bit 7 of a packed field: a colour table follows.
constexpr uint8_t gif_table_follows = 0x80;

// The signature and the logical screen descriptor (GIF89a, sections 17 and 18).
struct GifHeader {
  std::array<uint8_t, 6> signature;  // never compared; shown by /b
  uint16_t screen_width;
  uint16_t screen_height;
  uint8_t packed;  // bit 7: a global table follows; bits 0-2: n, 2^(n+1) entries
  uint8_t background;
  uint8_t aspect;
};

// An image descriptor from its separator byte on (GIF89a, section 20).
struct GifDescriptor {
  uint8_t separator;  // 2Ch, or whatever byte led to the image
  uint16_t left;
  uint16_t top;
  uint16_t width;
  uint16_t height;
  uint8_t packed;  // bit 7: a local table follows; bits 0-2: m, 2^(m+1) entries
};

extern GifHeader gif_header;
extern GifDescriptor gif_descriptor;
// The global colour table as read (8-bit components), masked in cut-off mode.
extern std::array<uint8_t, gif_table_max_bytes> global_table_copy;
// The input name, then the name of each output file. As large as the kept input name, so
// every name the identification accepts fits.
extern char out_name[input_name_bytes];
// Every record and name empty, as at program start.
void reset_gif_records();

GifHeader decode_gif_header(const std::array<uint8_t, gif_header_bytes>& raw);
std::array<uint8_t, gif_header_bytes> encode(const GifHeader& header);
GifDescriptor decode_gif_descriptor(const std::array<uint8_t, gif_descriptor_bytes>& raw);
std::array<uint8_t, gif_descriptor_bytes> encode(const GifDescriptor& descriptor);

// The bytes of the colour table that a packed field announces: 3 * 2^(bits 0-2 + 1).
constexpr size_t gif_table_bytes(uint8_t packed) {
  return size_t{3} << ((packed & 7) + 1);
}
