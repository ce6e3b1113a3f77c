#include "convert/tga_pixel.h"

uint16_t tga_pixel_word = 0;
std::array<uint8_t, 3> tga_pixel_bgr = {};
uint16_t pixel_value = 0;
