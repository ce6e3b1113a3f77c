/*
 * Turns raw header bytes into structs field by field, and a BMP record back into bytes. Each
 * decoder takes an array of the exact record size, so the caller fills it first, and returns a new
 * value; storing that in the globals below is left to the caller. The decoders accept whatever the
 * bytes hold, signatures included. encode uses the offsets of decode_bmp_header, except that a
 * 12-byte info header gets its own layout.
 */
#include "shared/headers.h"

#include <cstring>

#include "shared/little_endian.h"

PcxHeader pcx_header = {};
ScnHeader scn_header = {};
TgaHeader tga_header = {};
BmpHeader bmp_header = {};

PcxHeader decode_pcx_header(const std::array<uint8_t, pcx_header_bytes>& raw) {
  // The last field's offset plus its size must equal the record size, so changing the constant
  // alone stops the build.
  static_assert(74 + 54 == pcx_header_bytes, "the filler ends the PCX header");
  PcxHeader header = {};
  header.Manuf = static_cast<int8_t>(raw[0]);
  header.hard = static_cast<int8_t>(raw[1]);
  header.encod = static_cast<int8_t>(raw[2]);
  // One-byte fields are signed here: a byte of 0x80 or more comes out negative.
  header.bitpx = static_cast<int8_t>(raw[3]);
  // Bytes 80 02 at offset 4 give 0x0280, which is 640.
  header.x1 = load_le16(&raw[4]);
  header.y1 = load_le16(&raw[6]);
  header.x2 = load_le16(&raw[8]);
  header.y2 = load_le16(&raw[10]);
  header.hres = load_le16(&raw[12]);
  header.vres = load_le16(&raw[14]);
  std::memcpy(header.ega_palette.data(), &raw[16], header.ega_palette.size());
  header.vmode = static_cast<int8_t>(raw[64]);
  header.nplanes = static_cast<int8_t>(raw[65]);
  header.bplin = load_le16(&raw[66]);
  header.palinfo = load_le16(&raw[68]);
  header.shres = load_le16(&raw[70]);
  header.svres = load_le16(&raw[72]);
  std::memcpy(header.filler.data(), &raw[74], header.filler.size());
  return header;
}

ScnHeader decode_scn_header(const std::array<uint8_t, scn_header_bytes>& raw) {
  static_assert(10 + 2 == scn_header_bytes, "the height ends the SCN header");
  ScnHeader header = {};
  // The eight characters fill the array without a terminating zero, so compare them by length, not
  // as a C string.
  std::memcpy(header.signature.data(), &raw[0], header.signature.size());
  header.width = load_le16(&raw[8]);
  header.height = load_le16(&raw[10]);
  return header;
}

TgaHeader decode_tga_header(const std::array<uint8_t, tga_header_bytes>& raw) {
  static_assert(17 + 1 == tga_header_bytes, "the image descriptor ends the TGA header");
  TgaHeader header = {};
  header.id_length = raw[0];
  header.color_map_type = raw[1];
  header.image_type = raw[2];
  // This 16-bit field sits at an odd offset; copying the bytes over the struct would misplace it,
  // because the compiler pads before it.
  header.color_map_first = load_le16(&raw[3]);
  header.color_map_length = load_le16(&raw[5]);
  header.color_map_entry_bits = raw[7];
  header.x_origin = load_le16(&raw[8]);
  header.y_origin = load_le16(&raw[10]);
  header.width = load_le16(&raw[12]);
  header.height = load_le16(&raw[14]);
  header.bits_per_pixel = raw[16];
  header.image_descriptor = raw[17];
  return header;
}

// The fields from offset 18 on are read with 32-bit width and height whatever info_size says. With
// an info_size of 12, the 16-bit width and height both land in width: 320 by 200 reads as
// 0x00C80140.
BmpHeader decode_bmp_header(const std::array<uint8_t, bmp_header_bytes>& raw) {
  static_assert(28 + 2 == bmp_header_bytes, "the bit count ends the BMP header record");
  BmpHeader header = {};
  header.signature = {static_cast<char>(raw[0]), static_cast<char>(raw[1])};
  header.file_size = static_cast<int32_t>(load_le32(&raw[2]));
  header.reserved1 = static_cast<int16_t>(load_le16(&raw[6]));
  header.reserved2 = static_cast<int16_t>(load_le16(&raw[8]));
  header.pixel_offset = static_cast<int32_t>(load_le32(&raw[10]));
  header.info_size = load_le32(&raw[14]);
  header.width = static_cast<int32_t>(load_le32(&raw[18]));
  // The sign survives the cast: 0xFFFFFF38 becomes -200.
  header.height = static_cast<int32_t>(load_le32(&raw[22]));
  header.planes = static_cast<int16_t>(load_le16(&raw[26]));
  header.bit_count = static_cast<int16_t>(load_le16(&raw[28]));
  return header;
}

std::array<uint8_t, bmp_header_bytes> encode(const BmpHeader& header) {
  std::array<uint8_t, bmp_header_bytes> raw = {};
  raw[0] = static_cast<uint8_t>(header.signature[0]);
  raw[1] = static_cast<uint8_t>(header.signature[1]);
  store_le32(&raw[2], static_cast<uint32_t>(header.file_size));
  store_le16(&raw[6], static_cast<uint16_t>(header.reserved1));
  store_le16(&raw[8], static_cast<uint16_t>(header.reserved2));
  store_le32(&raw[10], static_cast<uint32_t>(header.pixel_offset));
  store_le32(&raw[14], header.info_size);
  if (header.info_size == 12) {
    // A 12-byte info header has 16-bit fields and ends at offset 26; the record's last four
    // bytes are then the file's palette or pixels, which the header does not hold.
    store_le16(&raw[18], static_cast<uint16_t>(header.width));
    // Only the low 16 bits are kept, as this layout has no room for more.
    store_le16(&raw[20], static_cast<uint16_t>(header.height));
    store_le16(&raw[22], static_cast<uint16_t>(header.planes));
    store_le16(&raw[24], static_cast<uint16_t>(header.bit_count));
    // Bytes 26 to 29 are still zero here; bmp_header_as_stored fills them in.
    return raw;
  }
  store_le32(&raw[18], static_cast<uint32_t>(header.width));
  store_le32(&raw[22], static_cast<uint32_t>(header.height));
  store_le16(&raw[26], static_cast<uint16_t>(header.planes));
  store_le16(&raw[28], static_cast<uint16_t>(header.bit_count));
  return raw;
}

void reset_headers() {
  pcx_header = {};
  scn_header = {};
  tga_header = {};
  bmp_header = {};
}
