// The GIF stream reader: passes over the file, its blocks and images, the pause after each
// image, the endless replay, the /b listing and the key that ends the show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/identify.h"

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
// 1 once an image has set the mode; a local colour table clears it.
extern uint16_t gif_mode_set;
// The input name, then the name of each output file. As large as the kept input name, so
// every name the identification accepts fits.
extern char out_name[input_name_bytes];

GifHeader decode_gif_header(const std::array<uint8_t, gif_header_bytes>& raw);
std::array<uint8_t, gif_header_bytes> encode(const GifHeader& header);
GifDescriptor decode_gif_descriptor(const std::array<uint8_t, gif_descriptor_bytes>& raw);
std::array<uint8_t, gif_descriptor_bytes> encode(const GifDescriptor& descriptor);

// The bytes of the colour table that a packed field announces: 3 * 2^(bits 0-2 + 1).
constexpr size_t gif_table_bytes(uint8_t packed) {
  return size_t{3} << ((packed & 7) + 1);
}

// The next byte of input_file. At the end of the file the program ends as gif_peek_byte
// ends it, so no loop over the file's blocks can run past the end.
uint8_t gif_data_byte();
// Passes over data sub-blocks up to and including the zero size byte, and copies each
// byte to `copy` on the way unless it is nullptr.
void gif_pass_sub_blocks(FILE* copy);

// Shows the GIF file open as input_file until a key ends the show; `name` is the input
// name as identified. Returns in text mode with the files closed.
void gif_view(const char* name);
