/*
 * Holds the current Targa pixel and the replaceable routines that advance it; the default row
 * routine calls next_tga_pixel_routine once per pixel, so that pointer must be set before a row is
 * gathered.
 */
#include "convert/tga_pixel.h"

#include <vector>

#include "shared/headers.h"

uint8_t tga_pixel_kind = 0;
uint8_t tga_pixel_index = 0;
uint16_t tga_pixel_word = 0;
std::array<uint8_t, 3> tga_pixel_bgr = {};
uint16_t pixel_value = 0;

namespace {

// Reused by each gather, so the pixels of a returned row last only until the next one.
std::vector<uint8_t> gathered_row;

TgaRow gather_tga_row() {
  const uint8_t stride = tga_pixel_kind == 8 ? 3 : 2;
  // The spare byte lets the last three-byte pixel be read as four: width 320 takes 961 bytes.
  gathered_row.resize(size_t{tga_header.width} * stride + 1);
  uint8_t* at = gathered_row.data();
  for (uint32_t x = 0; x < tga_header.width; ++x, at += stride) {
    next_tga_pixel_routine();
    if (stride == 3) {
      for (size_t k = 0; k < 3; ++k) at[k] = tga_pixel_bgr[k];
    } else {
      at[0] = uint8_t(tga_pixel_word);
      at[1] = uint8_t(tga_pixel_word >> 8);
    }
  }
  return {gathered_row.data(), stride, nullptr, 0};
}

}  // namespace

void (*next_tga_pixel_routine)() = nullptr;
TgaRow (*next_tga_row_routine)() = gather_tga_row;
bool (*pass_same_tga_pixels_routine)(uint64_t count) = nullptr;

void reset_tga_pixel() {
  tga_pixel_kind = 0;
  tga_pixel_index = 0;
  tga_pixel_word = 0;
  tga_pixel_bgr = {};
  pixel_value = 0;
  next_tga_pixel_routine = nullptr;
  next_tga_row_routine = gather_tga_row;
  pass_same_tga_pixels_routine = nullptr;
}
