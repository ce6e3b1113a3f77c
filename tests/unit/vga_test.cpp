// The emulated adapter as the program relies on it: planar write modes and latches, banked
// windows, the colours a render shows, the BIOS defaults and the VESA answers.
#include "platform/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace {

using Rgb6 = std::array<uint8_t, 3>;
using Rgb8 = std::array<uint8_t, 3>;

// Levels run from 0 to 63 as the DAC holds them, so they compare directly with vga.dac but must
// pass through expanded() before they are compared with rendered bytes. Entry 6 is brown, with
// green at 21 where the pattern of the other dark colours would give 42.
constexpr std::array<Rgb6, 16> ega_colors = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

// One word write reaches both ports of the pair: the low byte goes to the index port 3CEh and the
// high byte to the data port 3CFh. Index 8 with value 1 is sent as 0108h.
void graphics_register(uint8_t index, uint8_t value) {
  port_out_word(0x3CE, static_cast<uint16_t>(index | value << 8));
}

// Goes through the sequencer's port pair at 3C4h, where index 2 is the map mask and bit p enables
// writes to plane p. A mask of 05h is sent as 0502h and leaves planes 1 and 3 closed.
void map_mask(uint8_t planes) {
  port_out_word(0x3C4, static_cast<uint16_t>(0x02 | planes << 8));
}

// Reaches straight into the emulated memory, where the planes lie one after another, so neither
// latches nor masks take part. The reference serves both to seed a byte before a write and to
// check it afterwards.
uint8_t& plane_byte(int plane, uint32_t offset) {
  return vga.memory[plane * plane_bytes + offset];
}

// The row length comes from the mode set now, so call this before another mode set follows the
// render. The coordinates are not range checked.
Rgb8 pixel_at(const std::vector<uint8_t>& rgb, int x, int y) {
  const size_t at = 3 * (size_t{vga_width()} * y + x);
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// Turns DAC levels into the bytes a render gives: 21 becomes 85 and 42 becomes 170.
Rgb8 expanded(const Rgb6& c) {
  return {expand6(c[0]), expand6(c[1]), expand6(c[2])};
}

// The adapter is one global, so each test starts from a fresh power-on in text mode. Tests that
// need another profile, or a clean state for each case, power on again themselves.
class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override { vga_power_on(VesaProfile{}); }
};

TEST(VgaExpand, EveryLevelMatchesTheFormula) {
  for (unsigned v = 0; v < 64; ++v) {
    // The top bits are repeated in the low ones so that the range ends at full brightness. Level
    // 31 gives 124 | 1 = 125, where a plain shift would stop at 124.
    EXPECT_EQ(expand6(static_cast<uint8_t>(v)), (v << 2) | (v >> 4)) << v;
  }
  for (unsigned v = 0; v < 32; ++v) {
    EXPECT_EQ(expand5(static_cast<uint8_t>(v)), (v << 3) | (v >> 2)) << v;
  }
  // The ends are pinned as plain numbers, apart from the formula used above.
  EXPECT_EQ(expand6(63), 255);
  EXPECT_EQ(expand5(31), 255);
}

// --- Mode 12h -----------------------------------------------------------------------------

TEST_F(VgaTest, WriteMode2ChangesOnePixelOnAllPlanesAndKeepsTheLatchedOthers) {
  struct Case {
    uint8_t bit_mask;
    uint8_t color;
  };
  // The last colour, 15h, has a bit above the four planes. It must act as 5 and set the pixel on
  // planes 0 and 2 only.
  const Case cases[] = {{0x80, 0x0F}, {0x01, 0x00}, {0x10, 0x0A}, {0x08, 0x15}};
  const uint8_t before[4] = {0x5A, 0xC3, 0x0F, 0xF0};
  for (const Case& c : cases) {
    vga_power_on(VesaProfile{});
    bios_video_set_mode(0x12);
    const uint16_t offset = 1234;
    for (int p = 0; p < 4; ++p) plane_byte(p, offset) = before[p];
    // Index 5, value 2: write mode 2, where bit p of the written byte, not the byte itself, fills
    // plane p.
    port_out_word(0x3CE, 0x0205);
    graphics_register(0x08, c.bit_mask);
    // The value read is dropped; the read is there to load the latches. Without it the seven
    // unmasked pixels would be written from stale latches instead of from the seeded bytes.
    video_read_byte(offset);
    video_write_byte(offset, c.color);
    for (int p = 0; p < 4; ++p) {
      // For mask 10h and colour 0Ah, plane 0 has its bit cleared, 5Ah to 4Ah, and plane 1 has it
      // set, C3h to D3h.
      const uint8_t pixel = (c.color >> p) & 1 ? c.bit_mask : 0;
      EXPECT_EQ(plane_byte(p, offset), (before[p] & ~c.bit_mask) | pixel)
          << "mask " << int{c.bit_mask} << " plane " << p;
    }
  }
}

TEST_F(VgaTest, UnmaskedBitsComeFromTheLatchesNotFromTheTargetByte) {
  bios_video_set_mode(0x12);
  for (int p = 0; p < 4; ++p) {
    plane_byte(p, 10) = static_cast<uint8_t>(0x11 << p);
    // This filler differs from every latched byte, so bits kept from the target would show up as
    // EFh after the write.
    plane_byte(p, 20) = 0xEE;
  }
  port_out_word(0x3CE, 0x0205);
  graphics_register(0x08, 0x01);
  video_read_byte(10);
  video_write_byte(20, 0x0F);
  // Only bit 0 is written; the rest is what offset 10 held. Planes 0 to 3 therefore end as 11h,
  // 23h, 45h and 89h.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(plane_byte(p, 20), (0x11 << p & 0xFE) | 0x01) << p;
}

TEST_F(VgaTest, MapMaskLeavesTheOtherPlanesAlone) {
  bios_video_set_mode(0x12);
  port_out_word(0x3CE, 0x0205);
  map_mask(0x05);
  // No read comes first because the mode set leaves the bit mask at FFh, so no bit is taken from
  // the latches. Colour 0Fh asks for all four planes, which leaves the map mask as the only reason
  // for planes 1 and 3 to stay 0.
  video_write_byte(0, 0x0F);
  EXPECT_EQ(plane_byte(0, 0), 0xFF);
  EXPECT_EQ(plane_byte(1, 0), 0x00);
  EXPECT_EQ(plane_byte(2, 0), 0xFF);
  EXPECT_EQ(plane_byte(3, 0), 0x00);
}

TEST_F(VgaTest, WriteMode0RotatesAndUsesSetResetAndTheLogicalOperation) {
  struct Case {
    uint8_t set_reset, enable, rotate, bit_mask, data;
    std::array<uint8_t, 4> expected;  // planes 0..3, from latches 0F, F0, 33, CC
  };
  // Register 3 holds the rotate count in its low three bits and the operation above them. In the
  // XOR row set/reset supplies FFh, so plane 2 computes 33h ^ FFh = CCh; the mask takes its low
  // half and the latch gives the high half, which makes 3Ch.
  const Case cases[] = {
      {0x05, 0x0F, 0x00, 0xFF, 0x12, {0xFF, 0x00, 0xFF, 0x00}},  // set/reset on every plane
      {0x05, 0x03, 0x00, 0xFF, 0x12, {0xFF, 0x00, 0x12, 0x12}},  // planes 2, 3 take the data
      {0x00, 0x00, 0x01, 0xFF, 0x81, {0xC0, 0xC0, 0xC0, 0xC0}},  // rotate right by one
      {0x00, 0x00, 0x08, 0xFF, 0xFF, {0x0F, 0xF0, 0x33, 0xCC}},  // AND with the latches
      {0x00, 0x00, 0x10, 0xFF, 0x01, {0x0F, 0xF1, 0x33, 0xCD}},  // OR
      {0x0F, 0x0F, 0x18, 0x0F, 0x00, {0x00, 0xFF, 0x3C, 0xC3}},  // XOR under bit mask 0Fh
  };
  const uint8_t latched[4] = {0x0F, 0xF0, 0x33, 0xCC};
  for (const Case& c : cases) {
    vga_power_on(VesaProfile{});
    bios_video_set_mode(0x12);
    for (int p = 0; p < 4; ++p) plane_byte(p, 99) = latched[p];
    // Register 5 is not written here, so these cases rely on the mode set having left write mode 0
    // in force.
    graphics_register(0x00, c.set_reset);
    graphics_register(0x01, c.enable);
    graphics_register(0x03, c.rotate);
    graphics_register(0x08, c.bit_mask);
    // Fills the latches with the four seeded bytes, which the logical operations and the
    // masked-off bits both draw on.
    video_read_byte(99);
    video_write_byte(99, c.data);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(plane_byte(p, 99), c.expected[p])
          << "set/reset " << int{c.set_reset} << " enable " << int{c.enable} << " rotate "
          << int{c.rotate} << " plane " << p;
    }
  }
}

TEST_F(VgaTest, ReadLoadsAllLatchesAndReturnsTheSelectedPlane) {
  bios_video_set_mode(0x12);
  for (int p = 0; p < 4; ++p) plane_byte(p, 500) = static_cast<uint8_t>(0xA0 + p);
  for (uint8_t p = 0; p < 4; ++p) {
    graphics_register(0x04, p);
    EXPECT_EQ(video_read_byte(500), 0xA0 + p);
  }
  // The loop selected one plane at a time for the returned byte, yet the last read must have
  // latched all four.
  EXPECT_EQ(vga.latches, (std::array<uint8_t, 4>{0xA0, 0xA1, 0xA2, 0xA3}));
}

TEST_F(VgaTest, Mode12hRoutesColoursThroughTheAttributeRegistersToTheEgaColours) {
  bios_video_set_mode(0x12);
  // Colours pass through two tables: the attribute register gives a DAC index, and that DAC entry
  // gives the colour. Colour 6 goes to 14h and colours 8 to 15 go to 38h to 3Fh, so DAC registers
  // 6 and 8 to 15 are not what the screen shows.
  const uint8_t routing[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  port_out_word(0x3CE, 0x0205);
  for (uint8_t n = 0; n < 16; ++n) {
    ASSERT_EQ(bios_read_palette_register(n), routing[n]) << int{n};
    EXPECT_EQ(vga.dac[routing[n]], ega_colors[n]) << int{n};
    // Colour n at pixel (n, 3), as the planar pixel writer puts it.
    const uint16_t offset = 3 * 80 + n / 8;
    // The leftmost pixel of a byte is its top bit. Colour 10 lands in byte 3 * 80 + 1 = 241 with
    // mask 20h.
    graphics_register(0x08, static_cast<uint8_t>(0x80 >> (n % 8)));
    video_read_byte(offset);
    video_write_byte(offset, n);
  }
  // Changing DAC register 6 must not touch colour 6, which shows register 14h.
  bios_set_dac_register(6, 1, 2, 3);
  std::vector<uint8_t> rgb;
  vga_render_rgb(rgb);
  ASSERT_EQ(rgb.size(), size_t{640} * 480 * 3);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(pixel_at(rgb, n, 3), expanded(ega_colors[n])) << n;
  // The neighbours to the right and below stay black, so the writes did not spill over.
  EXPECT_EQ(pixel_at(rgb, 16, 3), (Rgb8{0, 0, 0}));
  EXPECT_EQ(pixel_at(rgb, 0, 4), (Rgb8{0, 0, 0}));
}

// --- Banked VESA modes -------------------------------------------------------------------

TEST_F(VgaTest, BankedWritesLandAtWindowPositionTimesGranularity) {
  struct Case {
    uint16_t mode, granularity_kb, position, offset;
    uint32_t address;
  };
  // The address is position * granularity * 1024 + offset. For the fourth row that is 149 * 4096 +
  // 4094 = 614398, which is also (479 * 640 + 639) * 2, the last pixel at two bytes each.
  const Case cases[] = {
      {0x101, 64, 1, 0x0180, 0x10180},  // pixel (0, 103)
      {0x101, 4, 16, 0x0180, 0x10180},  // the same pixel in 4 KB units
      {0x111, 64, 9, 0x5FFE, 614398},   // pixel (639, 479)
      {0x110, 4, 149, 0x0FFE, 614398},  // the same pixel in 4 KB units
      {0x101, 16, 3, 0xFFFF, 0x1BFFF},  // a 64 KB window spans four 16 KB units
  };
  for (const Case& c : cases) {
    VesaProfile profile;
    // Every mode gets the same granularity, so the case holds whichever mode it sets.
    for (auto& answer : profile.modes) answer.granularity_kb = c.granularity_kb;
    vga_power_on(profile);
    ASSERT_EQ(vesa_bios_set_mode(c.mode), vesa_ok);
    ASSERT_EQ(vesa_set_window(0, c.position), vesa_ok);
    EXPECT_EQ(vga.window_base, uint32_t{c.position} * c.granularity_kb * 1024);
    video_write_byte(c.offset, 0x7E);
    EXPECT_EQ(vga.memory[c.address], 0x7E) << "granularity " << c.granularity_kb;
    EXPECT_EQ(video_read_byte(c.offset), 0x7E);
  }
}

TEST_F(VgaTest, GranularityFollowsTheCurrentMode) {
  VesaProfile profile;
  profile.modes[0].granularity_kb = 4;   // 101h
  profile.modes[2].granularity_kb = 16;  // 111h
  vga_power_on(profile);
  vesa_bios_set_mode(0x111);
  // The same position means a different address in each mode: 2 units are 32768 bytes here and
  // 8192 bytes in mode 101h below.
  vesa_set_window(0, 2);
  EXPECT_EQ(vga.window_base, 2u * 16 * 1024);
  vesa_bios_set_mode(0x101);
  EXPECT_EQ(vga.window_base, 0u);  // a mode set puts the window back at 0
  vesa_set_window(0, 2);
  EXPECT_EQ(vga.window_base, 2u * 4 * 1024);
}

TEST_F(VgaTest, BankedWordsGoLowByteFirstAndWritesPastMemoryAreDropped) {
  vesa_bios_set_mode(0x110);
  vesa_set_window(0, 15);
  // Position 15 in 64 KB units plus FFFEh is the last whole word of memory, so both bytes still
  // fit.
  video_write_word(0xFFFE, 0x1234);
  EXPECT_EQ(vga.memory[vga_memory_bytes - 2], 0x34);
  EXPECT_EQ(vga.memory[vga_memory_bytes - 1], 0x12);
  vesa_set_window(0, 16);  // the window now starts at the end of memory
  // A dropped write changes nothing visible, so the generation must stand still, and reading the
  // same place gives FFh.
  const uint64_t before = vga.generation;
  video_write_word(0, 0xFFFF);
  EXPECT_EQ(vga.generation, before);
  EXPECT_EQ(video_read_byte(0), 0xFF);
}

// --- Rendering --------------------------------------------------------------------------

TEST_F(VgaTest, RenderShowsTheExpandedColourOfOnePixelInEachMode) {
  struct Case {
    uint16_t mode;
    int x, y;
    uint16_t value;  // a DAC register, or a 16-bit colour word
    Rgb8 expected;
  };
  // DAC register 200 holds (63, 31, 1).
  const Case cases[] = {
      {0x13, 319, 199, 200, {255, 125, 4}},
      {0x13, 7, 2, 200, {255, 125, 4}},
      {0x101, 639, 479, 200, {255, 125, 4}},
      {0x101, 3, 0, 200, {255, 125, 4}},
      {0x110, 639, 479, (31 << 10) | (16 << 5) | 1, {255, 132, 8}},
      {0x110, 1, 1, 0x7FFF, {255, 255, 255}},
      {0x111, 639, 479, (1 << 11) | (63 << 5) | 30, {8, 255, 247}},
      {0x111, 2, 300, (31 << 11) | (1 << 5), {255, 4, 0}},
  };
  for (const Case& c : cases) {
    vga_power_on(VesaProfile{});
    if (c.mode == 0x13) {
      bios_video_set_mode(0x13);
    } else {
      vesa_bios_set_mode(c.mode);
    }
    // This has to follow the mode set, which loads the default palette and would overwrite
    // register 200.
    bios_set_dac_register(200, 63, 31, 1);
    const bool words = c.mode == 0x110 || c.mode == 0x111;
    const uint32_t offset = (uint32_t{vga_width()} * c.y + c.x) * (words ? 2 : 1);
    // The high half of the offset picks the 64 KB window and the casts below keep the low half.
    // Pixel (639, 479) of mode 101h is byte 307199, which is window 4 and offset 45055. Mode 13h
    // needs only 64000 bytes and so no window.
    if (c.mode != 0x13) vesa_set_window(0, static_cast<uint16_t>(offset >> 16));
    if (words) {
      video_write_word(static_cast<uint16_t>(offset), c.value);
    } else {
      video_write_byte(static_cast<uint16_t>(offset), static_cast<uint8_t>(c.value));
    }
    std::vector<uint8_t> rgb;
    vga_render_rgb(rgb);
    ASSERT_EQ(rgb.size(), size_t{vga_width()} * vga_height() * 3);
    EXPECT_EQ(pixel_at(rgb, c.x, c.y), c.expected) << "mode " << std::hex << c.mode;
    // Everything else is black (register 0 of the default palette, or colour word 0).
    unsigned long sum = 0;
    for (uint8_t byte : rgb) sum += byte;
    // Comparing sums finds a stray pixel anywhere without naming each one. The 0ul makes the right
    // side unsigned long, the type of sum.
    EXPECT_EQ(sum, 0ul + c.expected[0] + c.expected[1] + c.expected[2])
        << "mode " << std::hex << c.mode;
  }
}

TEST_F(VgaTest, TextModeHasNoPicture) {
  video_write_byte(0, 0x41);
  EXPECT_FALSE(vga_is_graphics());
  EXPECT_EQ(vga_width(), 0);
  // The buffer starts with old content to show that the render empties it and does not just leave
  // it alone.
  std::vector<uint8_t> rgb(12, 1);
  vga_render_rgb(rgb);
  EXPECT_TRUE(rgb.empty());
}

TEST_F(VgaTest, EveryHiColourWordShowsItsExpandedLevels) {
  for (const uint16_t mode : {uint16_t{0x110}, uint16_t{0x111}}) {
    vga_power_on(VesaProfile{});
    vesa_bios_set_mode(mode);
    // Every word once, and the last pixel of the screen, which is rendered apart.
    const size_t pixels = size_t{640} * 480;
    std::vector<uint16_t> words(pixels, 0);
    for (uint32_t w = 0; w < 65536; ++w) words[w] = uint16_t(w);
    // This word tells the two layouts apart. As 5:6:5 it is (31, 30, 30) and shows (255, 121,
    // 247); as 5:5:5 the top bit is ignored and all three levels are 30, which shows (247, 247,
    // 247).
    words[pixels - 1] = 0xFBDE;
    for (size_t i = 0; i < pixels; ++i) {
      // Stored low byte first, directly in memory; through the window the 614400 bytes would take
      // ten positions.
      vga.memory[2 * i] = uint8_t(words[i]);
      vga.memory[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    std::vector<uint8_t> rgb;
    vga_render_rgb(rgb);
    ASSERT_EQ(rgb.size(), 3 * pixels);
    // Indices, not words: the first 65536 pixels hold every word once, and the zero filler between
    // them and the last pixel is skipped.
    std::vector<size_t> checked(65536);
    for (size_t i = 0; i < checked.size(); ++i) checked[i] = i;
    checked.push_back(pixels - 1);
    for (const size_t i : checked) {
      const uint16_t w = words[i];
      const Rgb8 expected =
          mode == 0x111 ? Rgb8{expand5(uint8_t(w >> 11)), expand6(uint8_t((w >> 5) & 0x3F)),
                               expand5(uint8_t(w & 0x1F))}
                        : Rgb8{expand5(uint8_t((w >> 10) & 0x1F)),
                               expand5(uint8_t((w >> 5) & 0x1F)), expand5(uint8_t(w & 0x1F))};
      ASSERT_EQ((Rgb8{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}), expected)
          << "mode " << std::hex << mode << " word " << w;
    }
  }
}

TEST_F(VgaTest, TextureWordsShowTheSameColoursAsTheRenderAtAnyPitch) {
  uint32_t seed = 9;
  // A fixed seed makes a failure repeatable. The byte is taken from bits 16 to 23 because the low
  // bits of such a generator repeat after short periods.
  const auto next = [&seed] { return uint8_t((seed = seed * 1103515245 + 12345) >> 16); };
  for (const uint16_t mode :
       {uint16_t{0x12}, uint16_t{0x13}, uint16_t{0x101}, uint16_t{0x110}, uint16_t{0x111}}) {
    vga_power_on(VesaProfile{});
    if (mode >= 0x100) {
      vesa_bios_set_mode(mode);
    } else {
      bios_video_set_mode(uint8_t(mode));
    }
    for (auto& byte : vga.memory) byte = next();
    std::vector<uint8_t> rgb;
    vga_render_rgb(rgb);
    // A row's words and then bytes the render must leave alone.
    const size_t width = vga_width(), height = vga_height(), pitch = 4 * width + 12;
    std::vector<uint8_t> texture(pitch * height, 0xEE);
    vga_render_xrgb(texture.data(), pitch);
    for (size_t y = 0; y < height; ++y) {
      for (size_t x = 0; x < width; ++x) {
        uint32_t word = 0;
        // Copying reads the pixel as a native 32-bit word without aliasing the byte buffer, so the
        // comparison below does not depend on the machine's byte order. Red sits in bits 16 to 23
        // and the top byte must be 0.
        std::memcpy(&word, &texture[y * pitch + 4 * x], 4);
        const uint8_t* c = &rgb[3 * (y * width + x)];
        ASSERT_EQ(word, uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2])
            << "mode " << std::hex << mode << std::dec << " at " << x << "," << y;
      }
      for (size_t k = 4 * width; k < pitch; ++k) ASSERT_EQ(texture[y * pitch + k], 0xEE);
    }
  }
}

TEST_F(VgaTest, RegistersShowTheSameColoursAsTheRender) {
  uint32_t seed = 5;
  const auto next = [&seed] { return uint8_t((seed = seed * 1103515245 + 12345) >> 16); };
  for (const uint16_t mode : {uint16_t{0x12}, uint16_t{0x13}, uint16_t{0x101}}) {
    vga_power_on(VesaProfile{});
    if (mode == 0x101) {
      vesa_bios_set_mode(mode);
    } else {
      bios_video_set_mode(uint8_t(mode));
    }
    for (auto& byte : vga.memory) byte = next();
    // Random levels make it unlikely that two registers share a colour, so a wrong index or a
    // stale palette shows. The mask keeps them within the DAC's six bits.
    for (auto& entry : vga.dac)
      entry = {uint8_t(next() & 63), uint8_t(next() & 63), uint8_t(next() & 63)};
    std::vector<uint8_t> rgb, registers;
    std::vector<uint32_t> colours;
    vga_render_rgb(rgb);
    ASSERT_TRUE(vga_render_registers(registers, colours)) << std::hex << mode;
    ASSERT_EQ(registers.size(), rgb.size() / 3);
    // Mode 12h gives one colour for each of its 16 pixel values, so the attribute routing must
    // already be applied in the table.
    EXPECT_EQ(colours.size(), mode == 0x12 ? 16u : 256u);
    for (size_t k = 0; k < registers.size(); ++k) {
      const uint32_t colour = colours[registers[k]];
      ASSERT_EQ((Rgb8{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)}),
                (Rgb8{rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]}))
          << "mode " << std::hex << mode << " pixel " << std::dec << k;
    }
  }
  // The hi-colour modes and text mode have no registers to give.
  for (const uint16_t mode : {uint16_t{0x110}, uint16_t{0x111}}) {
    vga_power_on(VesaProfile{});
    vesa_bios_set_mode(mode);
    std::vector<uint8_t> registers;
    std::vector<uint32_t> colours;
    EXPECT_FALSE(vga_render_registers(registers, colours)) << std::hex << mode;
  }
  // A fresh power-on leaves text mode, the last case without registers.
  vga_power_on(VesaProfile{});
  std::vector<uint8_t> registers;
  std::vector<uint32_t> colours;
  EXPECT_FALSE(vga_render_registers(registers, colours));
}

// --- BIOS mode set -------------------------------------------------------------------------

TEST_F(VgaTest, The256ColourModesLoadTheDefaultPalette) {
  bios_video_set_mode(0x13);
  struct Entry {
    int reg;
    Rgb6 color;
  };
  // From 32 on the palette is made of nine groups of 24 hues. Registers 32, 56, 80 and so on up to
  // 224 are the blue that starts each group, in three brightnesses of three saturations, and 248
  // to 255 are black.
  const Entry entries[] = {
      {0, {0, 0, 0}},     {6, {42, 21, 0}},    {15, {63, 63, 63}},  {16, {0, 0, 0}},
      {23, {24, 24, 24}}, {31, {63, 63, 63}},  {32, {0, 0, 63}},    {33, {16, 0, 63}},
      {36, {63, 0, 63}},  {40, {63, 0, 0}},    {44, {63, 63, 0}},   {48, {0, 63, 0}},
      {52, {0, 63, 63}},  {55, {0, 16, 63}},   {56, {31, 31, 63}},  {80, {45, 45, 63}},
      {104, {0, 0, 28}},  {128, {14, 14, 28}}, {152, {20, 20, 28}}, {176, {0, 0, 16}},
      {200, {8, 8, 16}},  {224, {11, 11, 16}}, {247, {11, 12, 16}}, {248, {0, 0, 0}},
      {255, {0, 0, 0}},
  };
  for (const Entry& e : entries) EXPECT_EQ(vga.dac[e.reg], e.color) << e.reg;
  const auto mode13h_dac = vga.dac;
  // Spoils one register, so the comparison below passes only if the VESA mode set loads the
  // palette again.
  bios_set_dac_register(1, 9, 9, 9);
  vesa_bios_set_mode(0x101);
  EXPECT_EQ(vga.dac, mode13h_dac);
}

TEST_F(VgaTest, ModeSetCallsTheHookFirstThenClearsAndResets) {
  // Static storage lets the hook, a lambda without captures, write these.
  static uint16_t mode_seen;
  static uint8_t byte_seen;
  bios_video_set_mode(0x13);
  video_write_byte(5, 0x42);
  // Moves the bit mask away from FFh so that its reset by the mode set can be seen.
  graphics_register(0x08, 0x01);
  vga_before_mode_set = [] {
    mode_seen = vga.mode;
    byte_seen = vga.memory[5];
  };
  const uint64_t before = vga.generation;
  bios_video_set_mode(0x12);
  // The hook is global and would run on the mode sets of later tests, so it is removed before any
  // check.
  vga_before_mode_set = nullptr;
  EXPECT_EQ(mode_seen, 0x13);
  EXPECT_EQ(byte_seen, 0x42);
  EXPECT_EQ(vga.memory[5], 0);
  EXPECT_EQ(vga.graphics[8], 0xFF);
  EXPECT_GT(vga.generation, before);
}

TEST_F(VgaTest, VisibleChangesRaiseTheGeneration) {
  bios_video_set_mode(0x13);
  uint64_t last = vga.generation;
  // Each call also moves the mark, so it answers only for what happened since the call before.
  auto rose = [&last] {
    const bool up = vga.generation > last;
    last = vga.generation;
    return up;
  };
  video_write_byte(0, 1);
  EXPECT_TRUE(rose());
  const uint8_t block[3] = {40, 41, 42};
  bios_set_dac_block(100, 1, block);
  EXPECT_TRUE(rose());
  bios_set_dac_register(101, 1, 2, 3);
  EXPECT_TRUE(rose());
  // Setting the mode that is already current still counts as a visible change.
  bios_video_set_mode(0x13);
  EXPECT_TRUE(rose());
}

// A block write raises the generation only when it changes the memory, whether it lies
// below what was written since the mode set, past it, or across it; and the next mode set
// clears all of it.
TEST_F(VgaTest, BlockWritesAcrossTheWrittenEnd) {
  bios_video_set_mode(0x13);
  const std::array<uint8_t, 24> zeros{};
  std::array<uint8_t, 24> ink{};
  // The only nonzero byte sits near the end of the block, so a block at 1010 puts it at 1030, past
  // the 1024 bytes reached by the blocks at 1000.
  ink[20] = 9;
  struct Case {
    const char* what;
    uint16_t offset;
    const uint8_t* bytes;
    bool changes;
  };
  // The order matters, as each case works on the memory the one before left. The last one changes
  // memory only because the ink before it put a 9 at 1030.
  const Case cases[] = {
      {"zeros on fresh memory", 1000, zeros.data(), false},
      {"a byte on fresh memory", 1000, ink.data(), true},
      {"the same again", 1000, ink.data(), false},
      {"zeros that clear it", 1000, zeros.data(), true},
      {"ink across the written end", 1010, ink.data(), true},
      {"zeros below and past the end", 1030, zeros.data(), true},
  };
  for (const Case& c : cases) {
    const uint64_t before = vga.generation;
    video_write_block(c.offset, c.bytes, ink.size());
    EXPECT_EQ(vga.generation != before, c.changes) << c.what;
    EXPECT_TRUE(std::equal(c.bytes, c.bytes + ink.size(), vga.memory.data() + c.offset)) << c.what;
  }
  // Far above the earlier blocks, so the mode set must clear up to the highest byte written and
  // not just the first stretch.
  video_write_block(60000, ink.data(), ink.size());
  bios_video_set_mode(0x13);
  EXPECT_EQ(std::count(vga.memory.begin(), vga.memory.end(), 0), ptrdiff_t{vga_memory_bytes});
}

// --- VESA BIOS ------------------------------------------------------------------------------

std::vector<uint16_t> listed_modes() {
  // The filler shows that the signature and the pointer were written by the call.
  std::vector<uint8_t> info(vesa_info_bytes, 0xCC);
  EXPECT_EQ(vesa_controller_info(info.data()), vesa_ok);
  EXPECT_EQ(std::string(info.begin(), info.begin() + 4), "VESA");
  // Bytes 14 to 17 are a real-mode far pointer to the mode list, offset first and then segment, so
  // the list is read through emulated memory.
  const auto offset = static_cast<uint16_t>(info[14] | info[15] << 8);
  const auto segment = static_cast<uint16_t>(info[16] | info[17] << 8);
  std::vector<uint16_t> modes;
  // The limit turns a list without its end mark into a test failure instead of an endless walk.
  for (int i = 0; i < 16; ++i) {
    const uint16_t mode = pc_peek_word(segment, static_cast<uint16_t>(offset + 2 * i));
    if (mode == 0xFFFF) return modes;
    modes.push_back(mode);
  }
  ADD_FAILURE() << "mode list without its FFFFh end";
  return modes;
}

TEST_F(VgaTest, ControllerInfoLeadsToTheListedModes) {
  EXPECT_EQ(listed_modes(), (std::vector<uint16_t>{0x101, 0x110, 0x111}));
  VesaProfile profile;
  // Entries 0, 1 and 2 of the profile stand for modes 101h, 110h and 111h. A changed profile is
  // handed over by another power-on.
  profile.modes[0].listed = false;
  profile.modes[2].listed = false;
  vga_power_on(profile);
  EXPECT_EQ(listed_modes(), (std::vector<uint16_t>{0x110}));
  profile.modes[1].listed = false;
  vga_power_on(profile);
  EXPECT_EQ(listed_modes(), (std::vector<uint16_t>{}));
}

TEST_F(VgaTest, ModeInfoAnswersAsTheProfileSays) {
  VesaProfile profile;
  profile.modes[0].granularity_kb = 4;
  profile.modes[1].query_ok = false;
  profile.modes[2].granularity_kb = 48;
  profile.modes[2].listed = false;  // a query does not depend on the list
  vga_power_on(profile);
  struct Case {
    uint16_t mode;
    bool answered;
    uint16_t granularity_kb, bytes_per_line;
  };
  // The 48 KB granularity is reported as it stands although it is no power of two. Mode 111h has
  // 640 * 2 = 1280 bytes per line, and the last two modes are not in the profile at all.
  const Case cases[] = {
      {0x101, true, 4, 640}, {0x110, false, 0, 0}, {0x111, true, 48, 1280},
      {0x100, false, 0, 0},  {0x112, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> info(vesa_info_bytes, 0);
    const uint16_t ax = vesa_mode_info(c.mode, info.data());
    EXPECT_EQ(ax == vesa_ok, c.answered) << std::hex << c.mode;
    // A refused query is judged by its return value alone; the buffer is not looked at.
    if (!c.answered) continue;
    EXPECT_EQ(info[4] | info[5] << 8, c.granularity_kb);
    EXPECT_EQ(info[8] | info[9] << 8, 0xA000);  // window A segment
    EXPECT_EQ(info[16] | info[17] << 8, c.bytes_per_line);
    EXPECT_EQ(info[18] | info[19] << 8, 640);
    EXPECT_EQ(info[20] | info[21] << 8, 480);
  }
}

TEST_F(VgaTest, WithoutVesaEveryFunctionFails) {
  VesaProfile profile;
  profile.present = false;
  vga_power_on(profile);
  std::vector<uint8_t> info(vesa_info_bytes, 0);
  EXPECT_NE(vesa_controller_info(info.data()), vesa_ok);
  EXPECT_NE(vesa_mode_info(0x101, info.data()), vesa_ok);
  EXPECT_NE(vesa_bios_set_mode(0x101), vesa_ok);
  EXPECT_NE(vesa_set_window(0, 1), vesa_ok);
  // The refused calls must also leave no trace: still text mode, with the window at 0.
  EXPECT_EQ(vga.mode, video_mode::text);
  EXPECT_EQ(vga.window_base, 0u);
}

TEST_F(VgaTest, UnmappedMemoryReadsAllOnes) {
  EXPECT_EQ(pc_peek_word(0xC000, 0x0000), 0xAA55);  // the video ROM's signature
  EXPECT_EQ(pc_peek_word(0xD000, 0x0000), 0xFFFF);
  // The low byte is the ROM's last one and may hold anything, so only the high byte, which lies
  // past the end, is compared.
  EXPECT_EQ(pc_peek_word(0xC000, 0x0FFF) >> 8, 0xFF);  // a word across the ROM's end
}

}  // namespace
