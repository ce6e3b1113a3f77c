#include "convert/tga_pixel.h"

uint8_t tga_pixel_kind = 0;
uint16_t tga_pixel_word = 0;
std::array<uint8_t, 3> tga_pixel_bgr = {};
uint16_t pixel_value = 0;

void (*next_tga_pixel_routine)() = nullptr;
bool (*pass_same_tga_pixels_routine)(uint64_t count) = nullptr;

void reset_tga_pixel() {
  tga_pixel_kind = 0;
  tga_pixel_word = 0;
  tga_pixel_bgr = {};
  pixel_value = 0;
  next_tga_pixel_routine = nullptr;
  pass_same_tga_pixels_routine = nullptr;
}
