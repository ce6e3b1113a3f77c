// The pixel writers on the emulated adapter: where each pixel lands, when the VESA window
// moves, clipping, the generic writer's choice, inverting, and the writer selection.
#include "display/pixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/sources.h"
#include "display/mode.h"
#include "display/mode_set.h"
#include "display/vesa.h"
#include "platform/pc.h"
#include "platform/vga.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/options.h"

namespace {

VesaProfile at_granularity(uint16_t kb) {
  VesaProfile profile;
  for (VesaModeAnswer& mode : profile.modes) mode.granularity_kb = kb;
  return profile;
}

VesaProfile without_vesa() {
  VesaProfile profile;
  profile.present = false;
  return profile;
}

// A freshly started run on `profile`: the VESA set-up has run, the window is unknown.
void start_run(const VesaProfile& profile, bool ega = false) {
  vga_power_on(profile);
  reset_options();
  opt_ega = ega;
  reset_vesa();
  vesa_setup();
  current_bank = 255;
}

// A window base that no set-window request produces: a request is seen as a change of it.
constexpr uint32_t no_window = 0xFFFFFFFF;

// Puts one pixel and tells whether the writer asked for a window switch.
bool switches_window(PutPixel writer, uint16_t x, uint16_t y) {
  const uint32_t before = vga.window_base;
  vga.window_base = no_window;
  writer(x, y, 1);
  const bool switched = vga.window_base != no_window;
  if (!switched) vga.window_base = before;
  return switched;
}

// The 4-bit colour of a mode 12h pixel, one bit from each plane.
uint8_t planar_color(uint16_t x, uint16_t y) {
  const uint32_t at = y * 80u + x / 8u;
  const int shift = 7 - x % 8;
  uint8_t color = 0;
  for (uint32_t plane = 0; plane < 4; ++plane) {
    color |= ((vga.memory[plane * plane_bytes + at] >> shift) & 1) << plane;
  }
  return color;
}

size_t bytes_written() {
  return vga.memory.size() - std::count(vga.memory.begin(), vga.memory.end(), 0);
}

TEST(PixelWriters, BankedPixelsLandInTheirBankAtTheirAddress) {
  struct Case {
    uint16_t granularity_kb;
    uint16_t mode;
    PutPixel writer;
    uint16_t x, y;
    uint16_t bank;
    uint16_t address;
  };
  const Case cases[] = {
      {64, 0x101, put_pixel_banked8, 0, 103, 1, 0x0180},
      {64, 0x101, put_pixel_banked8, 639, 479, 4, 0xAFFF},
      {64, 0x110, put_pixel_banked16, 639, 479, 9, 0x5FFE},
      {4, 0x101, put_pixel_banked8, 0, 103, 16, 0x0180},
      {4, 0x111, put_pixel_banked16, 639, 479, 149, 0x0FFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.granularity_kb << " KB, mode " << std::hex << c.mode
                                    << std::dec << ", (" << c.x << ", " << c.y << ")");
    start_run(at_granularity(c.granularity_kb));
    vesa_set_mode(c.mode);
    c.writer(c.x, c.y, 0xBEEF);
    EXPECT_EQ(current_bank, c.bank);
    EXPECT_EQ(vga.window_base, uint32_t{c.bank} * c.granularity_kb * 1024);
    const uint32_t at = vga.window_base + c.address;
    const bool words = c.writer == put_pixel_banked16;
    // The window arithmetic must agree with the plain layout: rows of 640 pixels.
    EXPECT_EQ(at, (c.y * 640u + c.x) * (words ? 2 : 1));
    EXPECT_EQ(vga.memory[at], 0xEF);
    if (words) {
      EXPECT_EQ(vga.memory[at + 1], 0xBE);
    }
    EXPECT_EQ(bytes_written(), words ? 2u : 1u);
  }
}

TEST(PixelWriters, RowsDrawnLeftToRightSwitchTheWindowOncePerBoundary) {
  struct Case {
    uint16_t granularity_kb;
    uint16_t mode;
    PutPixel writer;
    int switches;  // the first pixel's switch from bank 255, then one per boundary
  };
  const Case cases[] = {
      {64, 0x101, put_pixel_banked8, 5},    // 300 KB in 64 KB windows
      {4, 0x101, put_pixel_banked8, 75},    // 300 KB in 4 KB windows
      {64, 0x111, put_pixel_banked16, 10},  // 600 KB in 64 KB windows
      {4, 0x110, put_pixel_banked16, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.granularity_kb << " KB, mode " << std::hex << c.mode);
    start_run(at_granularity(c.granularity_kb));
    vesa_set_mode(c.mode);
    int switches = 0;
    for (uint16_t y = 0; y < 480; ++y) {
      for (uint16_t x = 0; x < 640; ++x) switches += switches_window(c.writer, x, y);
    }
    EXPECT_EQ(switches, c.switches);
  }
}

TEST(PixelWriters, TheFirstPixelSwitchesUnlessInBank255AndTheBankOutlivesAModeSet) {
  // At 1 KB granularity bank 255 begins at offset 255 * 1024 = 408 rows of 640.
  start_run(at_granularity(1));
  vesa_set_mode(0x101);
  EXPECT_FALSE(switches_window(put_pixel_banked8, 0, 408));
  EXPECT_EQ(current_bank, 255);
  EXPECT_TRUE(switches_window(put_pixel_banked8, 639, 407));
  EXPECT_EQ(current_bank, 254);
  EXPECT_EQ(vga.window_base, 254u * 1024);
  // A new picture's mode set moves the window back to 0, but the program does not know.
  vesa_set_mode(0x101);
  EXPECT_EQ(current_bank, 254);
  EXPECT_FALSE(switches_window(put_pixel_banked8, 0, 407));
}

TEST(PixelWriters, PixelsOffTheScreenAreDroppedWithoutTouchingTheAdapter) {
  struct Case {
    const char* what;
    void (*write)(uint16_t x, uint16_t y);
    uint16_t mode;
    uint16_t width, height;
  };
  const Case cases[] = {
      {"planar", [](uint16_t x, uint16_t y) { put_pixel_planar(x, y, 15); }, 0x12, 640, 480},
      {"linear", [](uint16_t x, uint16_t y) { put_pixel_linear(x, y, 15); }, 0x13, 320, 200},
      {"banked8", [](uint16_t x, uint16_t y) { put_pixel_banked8(x, y, 15); }, 0x101, 640, 480},
      {"banked16", [](uint16_t x, uint16_t y) { put_pixel_banked16(x, y, 15); }, 0x111, 640, 480},
      {"any", [](uint16_t x, uint16_t y) { put_pixel_any(x, y, 15); }, 0x101, 640, 480},
      {"invert", invert_pixel, 0x101, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_run(at_granularity(4));
    if (c.mode >= 0x100) {
      vesa_set_mode(c.mode);
    } else {
      bios_set_mode(uint8_t(c.mode));
      select_write_mode_2();
    }
    screen_width = c.width;
    screen_height = c.height;
    next_pixel = next_pixel_8bit;
    bmp_header.bit_count = 8;
    put_pixel = put_pixel_banked8;
    const auto minus_one = uint16_t(-1);
    const uint16_t outside[][2] = {
        {c.width, 0}, {0, c.height}, {minus_one, 0}, {0, minus_one}, {c.width, c.height}};
    for (const auto& at : outside) {
      const uint64_t generation = vga.generation;
      const auto graphics = vga.graphics;
      vga.window_base = no_window;
      c.write(at[0], at[1]);
      EXPECT_EQ(vga.generation, generation) << at[0] << ", " << at[1];
      EXPECT_EQ(vga.graphics, graphics);
      EXPECT_EQ(vga.window_base, no_window);
      EXPECT_EQ(current_bank, 255);
    }
    vga.window_base = 0;
    const uint16_t inside[][2] = {{0, 0}, {uint16_t(c.width - 1), uint16_t(c.height - 1)}};
    for (const auto& at : inside) {
      const uint64_t generation = vga.generation;
      c.write(at[0], at[1]);
      EXPECT_NE(vga.generation, generation) << at[0] << ", " << at[1];
    }
  }
}

TEST(PixelWriters, PlanarPixelsShowTheLow4BitsAndKeepTheirNeighbours) {
  start_run(VesaProfile{});
  bios_set_mode(0x12);
  select_write_mode_2();
  put_pixel_planar(9, 5, 0x0C);
  put_pixel_planar(10, 5, 0x1F);
  put_pixel_planar(11, 5, 0x03);
  EXPECT_EQ(planar_color(9, 5), 0x0C);
  EXPECT_EQ(planar_color(10, 5), 15);
  EXPECT_EQ(planar_color(11, 5), 3);
  EXPECT_EQ(planar_color(12, 5), 0);
  EXPECT_EQ(vga.graphics[8], 0x80 >> 3) << "the bit mask keeps the last pixel's";
  // What is shown: colour 15 is white behind its attribute register.
  std::vector<uint8_t> rgb;
  vga_render_rgb(rgb);
  const size_t at = 3 * (5 * 640 + 10);
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + at, rgb.begin() + at + 3),
            std::vector<uint8_t>(3, 255));
}

TEST(PixelWriters, LinearAddressesWrapAt16Bits) {
  start_run(without_vesa());
  bios_set_mode(0x13);
  // Limits of 640 x 480 with the linear writer: row 103 starts past 64 KB.
  put_pixel_linear(0, 103, 7);
  EXPECT_EQ(vga.memory[(103 * 640) & 0xFFFF], 7);
}

TEST(PixelWriters, TheGenericWriterWritesAsTheWriterOfTheLayoutInUse) {
  struct Case {
    const char* what;
    NextPixel source;
    int16_t bit_count;
    bool vesa;
    uint16_t mode;
    PutPixel same_as;
    bool ega = false;
  };
  const Case cases[] = {
      {"8 bits under /e", next_pixel_8bit, 8, false, 0x12, put_pixel_planar, true},
      {"5:6:5 source", next_pixel_565, 24, true, 0x111, put_pixel_banked16},
      {"5:5:5 source", next_pixel_555, 4, true, 0x110, put_pixel_banked16},
      {"8 bits with VESA", next_pixel_8bit, 8, true, 0x101, put_pixel_banked8},
      {"24 bits without VESA", next_pixel_332, 24, false, 0x13, put_pixel_linear},
      {"16 bits", next_pixel_4bit, 16, true, 0x101, put_pixel_banked8},
      {"32 bits", next_pixel_4bit, 32, false, 0x13, put_pixel_linear},
      {"4 bits", next_pixel_4bit, 4, true, 0x12, put_pixel_planar},
      {"1 bit", next_pixel_1bit, 1, false, 0x12, put_pixel_planar},
  };
  // Runs `writer` on a fresh adapter in the case's state and returns what it left.
  auto effect = [](const Case& c, PutPixel writer) {
    start_run(c.vesa ? VesaProfile{} : without_vesa(), c.ega);
    if (c.mode >= 0x100) {
      vesa_set_mode(c.mode);
    } else {
      bios_set_mode(uint8_t(c.mode));
      select_write_mode_2();
    }
    if (c.mode == 0x13) {
      screen_width = 320;
      screen_height = 200;
    }
    next_pixel = c.source;
    bmp_header.bit_count = c.bit_count;
    writer(300, 150, 0x1234);  // in bank 1 of 101h, bank 2 of the hi-colour modes
    return std::pair(vga.memory, current_bank);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto generic = effect(c, put_pixel_any);
    EXPECT_NE(bytes_written(), 0u);
    EXPECT_TRUE(generic == effect(c, c.same_as));
  }
}

TEST(PixelWriters, InvertingTwiceRestoresA256ColourPixel) {
  struct Case {
    const char* what;
    VesaProfile profile;
    uint32_t at;  // where pixel (300, 150) lies in video memory
    uint16_t bank;
  };
  const Case cases[] = {
      {"101h at 4 KB", at_granularity(4), 150 * 640 + 300, 23},
      {"13h", without_vesa(), 150 * 320 + 300, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_run(c.profile);
    select_pixel_routines(8);
    set_mode_for_depth(8);
    put_pixel(299, 150, 0x11);
    put_pixel(300, 150, 0x5A);
    put_pixel(301, 150, 0x22);
    const std::vector<uint8_t> drawn = vga.memory;
    invert_pixel(300, 150);
    EXPECT_EQ(current_bank, c.bank);
    EXPECT_EQ(vga.memory[c.at], 0xA5);
    EXPECT_EQ(vga.memory[c.at - 1], 0x11);
    EXPECT_EQ(vga.memory[c.at + 1], 0x22);
    invert_pixel(300, 150);
    EXPECT_TRUE(vga.memory == drawn);
  }
}

TEST(PixelWriters, InvertingInMode12hComplementsTheColourAndKeepsTheWriterWorking) {
  // The SCN viewer under /e: mode 12h with the planar writer.
  start_run(VesaProfile{}, true);
  select_pixel_routines(8);
  set_mode_for_depth(8);
  for (uint16_t x = 296; x < 304; ++x) put_pixel(x, 150, x - 293);  // colours 3..10
  const std::vector<uint8_t> drawn = vga.memory;
  invert_pixel(300, 150);
  EXPECT_EQ(planar_color(300, 150), 7 ^ 0x0F);
  for (uint16_t x = 296; x < 304; ++x) {
    if (x != 300) {
      EXPECT_EQ(planar_color(x, 150), x - 293) << x;
    }
  }
  invert_pixel(300, 150);
  EXPECT_TRUE(vga.memory == drawn);
  // The next pixel replaces the old colour rather than combining with it.
  put_pixel(300, 150, 2);
  EXPECT_EQ(planar_color(300, 150), 2);
}

TEST(PixelSelection, EachDepthGetsItsSourceAndWriter) {
  struct Case {
    uint16_t depth;
    bool vesa;
    bool ega;
    NextPixel source;
    PutPixel writer;
  };
  const Case cases[] = {
      {1, true, false, next_pixel_1bit, put_pixel_planar},
      {4, true, false, next_pixel_4bit, put_pixel_planar},
      {8, true, false, next_pixel_8bit, put_pixel_banked8},
      {8, false, false, next_pixel_8bit, put_pixel_linear},
      {24, true, false, next_pixel_332, put_pixel_banked8},
      {24, false, false, next_pixel_332, put_pixel_linear},
      {16, true, false, next_pixel_4bit, put_pixel_any},
      {32, false, false, next_pixel_4bit, put_pixel_any},
      {2, false, false, next_pixel_4bit, put_pixel_any},
      // /e: the planar writer for every depth, the source as chosen.
      {1, false, true, next_pixel_1bit, put_pixel_planar},
      {8, true, true, next_pixel_8bit, put_pixel_planar},
      {24, false, true, next_pixel_332, put_pixel_planar},
      {32, false, true, next_pixel_4bit, put_pixel_planar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "depth " << c.depth << (c.vesa ? ", VESA" : "") << (c.ega ? ", /e" : ""));
    reset_options();
    opt_ega = c.ega;
    vesa_active = c.vesa ? 1 : 0;
    select_pixel_routines(c.depth);
    EXPECT_TRUE(next_pixel == c.source);
    EXPECT_TRUE(put_pixel == c.writer);
  }
  reset_options();
  reset_vesa();
}

}  // namespace
