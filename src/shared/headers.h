// The header records of the file kinds, decoded little-endian from the file's bytes at
// identification. `bmp_header.bit_count` is also the depth of the picture on screen that the
// generic pixel writer consults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t pcx_header_bytes = 128;
constexpr size_t scn_header_bytes = 12;
constexpr size_t tga_header_bytes = 18;
constexpr size_t bmp_header_bytes = 30;

// PCX header; the field names are those of the reader's header dump.
struct PcxHeader {
  int8_t Manuf;
  int8_t hard;  // version
  int8_t encod;
  int8_t bitpx;
  uint16_t x1, y1, x2, y2;
  uint16_t hres, vres;
  std::array<uint8_t, 48> ega_palette;
  int8_t vmode;
  int8_t nplanes;
  uint16_t bplin;  // decoded bytes per row
  uint16_t palinfo;
  uint16_t shres, svres;
  std::array<uint8_t, 54> filler;
};

struct ScnHeader {
  std::array<char, 8> signature;  // "Scan1.0 "
  uint16_t width;                 // pixels, also bytes per row
  uint16_t height;                // rows
};

struct TgaHeader {
  uint8_t id_length;  // bytes of the image id between header and colour map
  uint8_t color_map_type;
  uint8_t image_type;
  uint16_t color_map_first;
  uint16_t color_map_length;
  uint8_t color_map_entry_bits;
  uint16_t x_origin, y_origin;
  uint16_t width, height;
  uint8_t bits_per_pixel;
  uint8_t image_descriptor;
};

// The file header and the first 16 bytes of the info header.
struct BmpHeader {
  std::array<char, 2> signature;  // "BM"
  int32_t file_size;              // as stored, not as measured
  int16_t reserved1;
  int16_t reserved2;
  int32_t pixel_offset;
  uint32_t info_size;  // 40 and 12 are recognised
  int32_t width;
  int32_t height;  // its low 16 bits, signed, drive the drawing
  int16_t planes;
  int16_t bit_count;  // also the depth of the picture on screen
};

extern PcxHeader pcx_header;
extern ScnHeader scn_header;
extern TgaHeader tga_header;
extern BmpHeader bmp_header;

PcxHeader decode_pcx_header(const std::array<uint8_t, pcx_header_bytes>& raw);
ScnHeader decode_scn_header(const std::array<uint8_t, scn_header_bytes>& raw);
TgaHeader decode_tga_header(const std::array<uint8_t, tga_header_bytes>& raw);
BmpHeader decode_bmp_header(const std::array<uint8_t, bmp_header_bytes>& raw);
// The 30 bytes as the file stores them, for writing a changed header back.
std::array<uint8_t, bmp_header_bytes> encode(const BmpHeader& header);

// Puts the four records back to zeros.
void reset_headers();
