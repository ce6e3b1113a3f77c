/*
 * Converts the two fixed-size GIF records between file bytes and structs, and holds the records,
 * colour table and name that the reader and the writer share. Each decoder and its encoder use the
 * same offsets, so a decoded record encodes back to the same bytes; a changed offset must change
 * in both.
 */
#include "formats/gif_records.h"

#include <cstring>

#include "shared/little_endian.h"

GifHeader gif_header = {};
GifDescriptor gif_descriptor = {};
// Only the bytes that gif_header.packed announces belong to the file: 0x91 gives 3 << 2 = 12. The
// rest is left over from palette.
std::array<uint8_t, gif_table_max_bytes> global_table_copy = {};
char out_name[input_name_bytes] = {};

void reset_gif_records() {
  gif_header = {};
  gif_descriptor = {};
  global_table_copy = {};
  // The terminator alone empties the name; later bytes stay.
  out_name[0] = '\0';
}

GifHeader decode_gif_header(const std::array<uint8_t, gif_header_bytes>& raw) {
  static_assert(12 + 1 == gif_header_bytes, "the aspect byte ends the GIF header");
  GifHeader header = {};
  std::memcpy(header.signature.data(), &raw[0], header.signature.size());
  header.screen_width = load_le16(&raw[6]);
  header.screen_height = load_le16(&raw[8]);
  header.packed = raw[10];
  header.background = raw[11];
  header.aspect = raw[12];
  return header;
}

std::array<uint8_t, gif_header_bytes> encode(const GifHeader& header) {
  std::array<uint8_t, gif_header_bytes> raw = {};
  std::memcpy(&raw[0], header.signature.data(), header.signature.size());
  store_le16(&raw[6], header.screen_width);
  store_le16(&raw[8], header.screen_height);
  raw[10] = header.packed;
  raw[11] = header.background;
  raw[12] = header.aspect;
  return raw;
}

GifDescriptor decode_gif_descriptor(const std::array<uint8_t, gif_descriptor_bytes>& raw) {
  static_assert(9 + 1 == gif_descriptor_bytes, "the packed field ends the image descriptor");
  GifDescriptor descriptor = {};
  descriptor.separator = raw[0];
  // With one separator byte ahead, the 16-bit fields sit at odd offsets, where a struct may have
  // padding, so each is loaded singly.
  descriptor.left = load_le16(&raw[1]);
  descriptor.top = load_le16(&raw[3]);
  descriptor.width = load_le16(&raw[5]);
  descriptor.height = load_le16(&raw[7]);
  descriptor.packed = raw[9];
  return descriptor;
}

std::array<uint8_t, gif_descriptor_bytes> encode(const GifDescriptor& descriptor) {
  std::array<uint8_t, gif_descriptor_bytes> raw = {};
  raw[0] = descriptor.separator;
  store_le16(&raw[1], descriptor.left);
  store_le16(&raw[3], descriptor.top);
  store_le16(&raw[5], descriptor.width);
  store_le16(&raw[7], descriptor.height);
  raw[9] = descriptor.packed;
  return raw;
}
