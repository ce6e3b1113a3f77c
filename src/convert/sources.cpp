#include "convert/sources.h"

#include <cstdint>

// Until a picture chooses, the source of depths without one of their own.
NextPixel next_pixel = next_pixel_4bit;
const uint8_t* row_ptr = nullptr;
int8_t row_bit = 1;

void reset_sources() {
  next_pixel = next_pixel_4bit;
  row_ptr = nullptr;
  row_bit = 1;
}

namespace {

// A byte is left only in the call after its last pixel, so `row_ptr` still points at a
// finished byte until the next pixel is asked for.
void step_to_unread_byte() {
  if (row_bit > 8) {
    row_bit = int8_t(row_bit - 8);
    ++row_ptr;
  }
}

struct Bgr {
  uint16_t blue, green, red;
};

Bgr take_bgr() {
  const Bgr pixel = {row_ptr[0], row_ptr[1], row_ptr[2]};
  row_ptr += 3;
  return pixel;
}

}  // namespace

uint16_t next_pixel_1bit() {
  step_to_unread_byte();
  const auto value = uint16_t((*row_ptr >> (8 - row_bit)) & 1);
  row_bit = int8_t(row_bit + 1);
  return value;
}

uint16_t next_pixel_4bit() {
  step_to_unread_byte();
  const auto value = uint16_t(uint8_t(*row_ptr << (row_bit - 1)) >> 4);
  row_bit = int8_t(row_bit + 4);
  return value;
}

uint16_t next_pixel_8bit() {
  return *row_ptr++;
}

uint16_t next_pixel_332() {
  const Bgr p = take_bgr();
  return uint16_t((p.red >> 5) << 5 | (p.green >> 5) << 2 | p.blue >> 6);
}

uint16_t next_pixel_565() {
  const Bgr p = take_bgr();
  return uint16_t((p.red >> 3) << 11 | (p.green >> 2) << 5 | p.blue >> 3);
}

uint16_t next_pixel_555() {
  const Bgr p = take_bgr();
  return uint16_t((p.red >> 3) << 10 | (p.green >> 3) << 5 | p.blue >> 3);
}
