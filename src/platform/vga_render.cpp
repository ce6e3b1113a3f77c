// The picture the adapter shows, as 8-bit RGB, as 32-bit words or as colour registers: what
// the presenters display and the shots store. It reads video memory the way the adapter's
// scan-out does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vga.h"

namespace {

// A colour as 0xRRGGBB.
uint32_t dac_colour(uint8_t reg) {
  const auto& c = vga.dac[reg];
  return uint32_t{expand6(c[0])} << 16 | uint32_t{expand6(c[1])} << 8 | expand6(c[2]);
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

// The colour indices of the eight pixels of byte `at` of the 16-colour planes: bit 7 - k of
// that byte in plane p is bit p of pixel k's index.
std::array<uint8_t, 8> planar_indices(const uint8_t* memory, size_t at) {
  const uint8_t planes[4] = {memory[at], memory[plane_bytes + at], memory[2 * plane_bytes + at],
                             memory[3 * plane_bytes + at]};
  std::array<uint8_t, 8> indices;
  for (int bit = 0; bit < 8; ++bit) {
    const int shift = 7 - bit;
    indices[size_t(bit)] =
        uint8_t(((planes[0] >> shift) & 1) | ((planes[1] >> shift) & 1) << 1 |
                ((planes[2] >> shift) & 1) << 2 | ((planes[3] >> shift) & 1) << 3);
  }
  return indices;
}

// Every pixel's colour (0xRRGGBB) given to `put(y, x, colour)`, row by row, as the mode's
// scan-out reads video memory.
template <typename Put>
void scan_out(Put put) {
  const size_t width = vga_width(), height = vga_height();
  const uint8_t* memory = vga.memory.data();
  switch (vga.mode) {
    case video_mode::planar16: {
      // Pixel x of row y is in byte y * 80 + x / 8; the attribute palette sends its index
      // to a DAC register.
      std::array<uint32_t, 16> colours;
      for (size_t i = 0; i < colours.size(); ++i) colours[i] = dac_colour(vga.attribute[i]);
      for (size_t y = 0; y < height; ++y) {
        for (size_t column = 0; column < width / 8; ++column) {
          const auto indices = planar_indices(memory, y * (width / 8) + column);
          for (size_t bit = 0; bit < 8; ++bit) put(y, 8 * column + bit, colours[indices[bit]]);
        }
      }
      break;
    }
    case video_mode::linear256:
    case video_mode::vesa256: {
      // One byte a pixel from offset 0, through the DAC.
      std::array<uint32_t, 256> colours;
      for (size_t i = 0; i < colours.size(); ++i) colours[i] = dac_colour(uint8_t(i));
      for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = memory + y * width;
        for (size_t x = 0; x < width; ++x) put(y, x, colours[row[x]]);
      }
      break;
    }
    case video_mode::vesa32k:
    case video_mode::vesa64k: {
      // One little-endian word a pixel. Each bit of a word lands in bits of the colour that
      // no other bit of the word reaches (the expansion copies a level's top bits below its
      // low end), so a colour is the OR of its two bytes' colours: two tables of 256.
      const bool six_bit_green = vga.mode == video_mode::vesa64k;
      std::array<uint32_t, 256> of_low, of_high;
      for (uint32_t b = 0; b < 256; ++b) {
        of_low[b] = direct_colour(uint16_t(b), six_bit_green);
        of_high[b] = direct_colour(uint16_t(b << 8), six_bit_green);
      }
      for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = memory + 2 * y * width;
        for (size_t x = 0; x < width; ++x) put(y, x, of_low[row[2 * x]] | of_high[row[2 * x + 1]]);
      }
      break;
    }
    default:
      break;  // text mode has no picture
  }
}

}  // namespace

void vga_render_rgb(std::vector<uint8_t>& rgb) {
  const size_t width = vga_width();
  // Every pixel is written: no need to clear the bytes first.
  rgb.resize(3 * width * vga_height());
  uint8_t* to = rgb.data();
  scan_out([to, width](size_t y, size_t x, uint32_t colour) {
    uint8_t* pixel = to + 3 * (y * width + x);
    pixel[0] = uint8_t(colour >> 16);
    pixel[1] = uint8_t(colour >> 8);
    pixel[2] = uint8_t(colour);
  });
}

void vga_render_xrgb(uint8_t* pixels, size_t pitch) {
  scan_out([pixels, pitch](size_t y, size_t x, uint32_t colour) {
    std::memcpy(pixels + y * pitch + 4 * x, &colour, 4);
  });
}

bool vga_render_registers(std::vector<uint8_t>& registers, std::vector<uint32_t>& colours) {
  const size_t pixels = size_t{vga_width()} * vga_height();
  switch (vga.mode) {
    case video_mode::linear256:
    case video_mode::vesa256:
      registers.assign(vga.memory.begin(), vga.memory.begin() + pixels);
      colours.resize(256);
      for (size_t i = 0; i < 256; ++i) colours[i] = dac_colour(uint8_t(i));
      return true;
    case video_mode::planar16:
      registers.resize(pixels);
      for (size_t at = 0; at < pixels / 8; ++at) {
        const auto indices = planar_indices(vga.memory.data(), at);
        std::memcpy(&registers[8 * at], indices.data(), indices.size());
      }
      colours.resize(16);
      for (size_t i = 0; i < 16; ++i) colours[i] = dac_colour(vga.attribute[i]);
      return true;
    default:
      return false;
  }
}
