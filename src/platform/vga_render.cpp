// The picture the adapter shows, as 8-bit RGB: what the presenters display and the shots
// store. It reads video memory the way the adapter's scan-out does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vga.h"

namespace {

using Rgb8 = std::array<uint8_t, 3>;

Rgb8 dac_rgb(uint8_t reg) {
  const auto& c = vga.dac[reg];
  return {expand6(c[0]), expand6(c[1]), expand6(c[2])};
}

void put(std::vector<uint8_t>& rgb, size_t pixel, const Rgb8& color) {
  rgb[3 * pixel] = color[0];
  rgb[3 * pixel + 1] = color[1];
  rgb[3 * pixel + 2] = color[2];
}

// Bit (7 - x % 8) of byte y * 80 + x / 8 in each plane gives one bit of the colour index,
// which the attribute palette sends to a DAC register.
void render_planar(std::vector<uint8_t>& rgb) {
  std::array<Rgb8, 16> colors;
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = dac_rgb(vga.attribute[i]);
  const size_t bytes = size_t{640} / 8 * 480;
  for (size_t at = 0; at < bytes; ++at) {
    const uint8_t planes[4] = {vga.memory[at], vga.memory[plane_bytes + at],
                               vga.memory[2 * plane_bytes + at], vga.memory[3 * plane_bytes + at]};
    for (int bit = 0; bit < 8; ++bit) {
      const int shift = 7 - bit;
      const int index = ((planes[0] >> shift) & 1) | ((planes[1] >> shift) & 1) << 1 |
                        ((planes[2] >> shift) & 1) << 2 | ((planes[3] >> shift) & 1) << 3;
      put(rgb, 8 * at + bit, colors[index]);
    }
  }
}

// One byte a pixel from offset 0, through the DAC: modes 13h and 101h.
void render_indexed(std::vector<uint8_t>& rgb, size_t pixels) {
  std::array<Rgb8, 256> colors;
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = dac_rgb(static_cast<uint8_t>(i));
  for (size_t i = 0; i < pixels; ++i) put(rgb, i, colors[vga.memory[i]]);
}

// One little-endian word a pixel: 5:5:5 with red in bits 10-14, or 5:6:5 with red in
// bits 11-15.
void render_direct(std::vector<uint8_t>& rgb, size_t pixels, bool six_bit_green) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint16_t word = static_cast<uint16_t>(vga.memory[2 * i] | vga.memory[2 * i + 1] << 8);
    Rgb8 color;
    if (six_bit_green) {
      color = {expand5((word >> 11) & 0x1F), expand6((word >> 5) & 0x3F), expand5(word & 0x1F)};
    } else {
      color = {expand5((word >> 10) & 0x1F), expand5((word >> 5) & 0x1F), expand5(word & 0x1F)};
    }
    put(rgb, i, color);
  }
}

}  // namespace

void vga_render_rgb(std::vector<uint8_t>& rgb) {
  const size_t pixels = size_t{vga_width()} * vga_height();
  rgb.assign(3 * pixels, 0);
  switch (vga.mode) {
    case video_mode::planar16:
      render_planar(rgb);
      break;
    case video_mode::linear256:
    case video_mode::vesa256:
      render_indexed(rgb, pixels);
      break;
    case video_mode::vesa32k:
      render_direct(rgb, pixels, false);
      break;
    case video_mode::vesa64k:
      render_direct(rgb, pixels, true);
      break;
    default:
      break;  // text mode has no picture
  }
}
