// The picture the adapter shows, as 8-bit RGB: what the presenters display and the shots
// store. It reads video memory the way the adapter's scan-out does.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The colour (0xRRGGBB) of a hi-colour word: 5:5:5 with red in bits 10-14, or 5:6:5 with
// red in bits 11-15.
uint32_t direct_colour(uint16_t word, bool six_bit_green) {
  uint8_t red, green;
  if (six_bit_green) {
    red = expand5(uint8_t(word >> 11));
    green = expand6(uint8_t((word >> 5) & 0x3F));
  } else {
    red = expand5(uint8_t((word >> 10) & 0x1F));
    green = expand5(uint8_t((word >> 5) & 0x1F));
  }
  return uint32_t{red} << 16 | uint32_t{green} << 8 | expand5(uint8_t(word & 0x1F));
}

// One little-endian word a pixel. Each bit of a word lands in bits of the colour that no
// other bit of the word reaches (the expansion copies a level's top bits below its low
// end), so a colour is the OR of its two bytes' colours: two tables of 256, which hold the
// colours as the bytes R, G, B, 0 of a little-endian word, so that all but the last pixel
// are one store of four bytes (the fourth overwritten by the next pixel).
void render_direct(std::vector<uint8_t>& rgb, size_t pixels, bool six_bit_green) {
  std::array<uint32_t, 256> of_low, of_high;
  const auto as_bytes = [](uint32_t colour) {
    return (colour >> 16) | (colour & 0xFF00) | (colour & 0xFF) << 16;
  };
  for (uint32_t b = 0; b < 256; ++b) {
    of_low[b] = as_bytes(direct_colour(uint16_t(b), six_bit_green));
    of_high[b] = as_bytes(direct_colour(uint16_t(b << 8), six_bit_green));
  }
  const uint8_t* from = vga.memory.data();
  uint8_t* to = rgb.data();
  for (size_t i = 0; i + 1 < pixels; ++i, from += 2, to += 3) {
    const uint32_t bytes = of_low[from[0]] | of_high[from[1]];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, &bytes, 4);
    } else {
      for (int k = 0; k < 3; ++k) to[k] = uint8_t(bytes >> (8 * k));
    }
  }
  if (pixels == 0) return;
  const uint32_t bytes = of_low[from[0]] | of_high[from[1]];
  for (int k = 0; k < 3; ++k) to[k] = uint8_t(bytes >> (8 * k));
}

}  // namespace

void vga_render_rgb(std::vector<uint8_t>& rgb) {
  const size_t pixels = size_t{vga_width()} * vga_height();
  // Every mode below writes every byte: no need to clear them first.
  rgb.resize(3 * pixels);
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

bool vga_render_registers(std::vector<uint8_t>& registers, std::vector<uint32_t>& colours) {
  const size_t pixels = size_t{vga_width()} * vga_height();
  const auto colour_of = [](uint8_t reg) {
    const Rgb8 c = dac_rgb(reg);
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
  };
  switch (vga.mode) {
    case video_mode::linear256:
    case video_mode::vesa256:
      registers.assign(vga.memory.begin(), vga.memory.begin() + pixels);
      colours.resize(256);
      for (size_t i = 0; i < 256; ++i) colours[i] = colour_of(uint8_t(i));
      return true;
    case video_mode::planar16:
      registers.resize(pixels);
      for (size_t at = 0; at < pixels / 8; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
          const int shift = 7 - bit;
          uint8_t index = 0;
          for (uint32_t plane = 0; plane < 4; ++plane) {
            index |= uint8_t(((vga.memory[plane * plane_bytes + at] >> shift) & 1) << plane);
          }
          registers[8 * at + size_t(bit)] = index;
        }
      }
      colours.resize(16);
      for (size_t i = 0; i < 16; ++i) colours[i] = colour_of(vga.attribute[i]);
      return true;
    default:
      return false;
  }
}
