// The adapter's firmware: power-on, the video BIOS services (mode set, DAC, palette,
// cursor), the VESA BIOS extension and the ROM its far pointers lead into.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/pc.h"
#include "platform/text_screen.h"
#include "platform/vga.h"

namespace {

using Rgb6 = std::array<uint8_t, 3>;

// --- The ROM at C000:0000 --------------------------------------------------------------

constexpr uint32_t rom_linear_base = 0xC0000;
constexpr uint16_t rom_segment = 0xC000;
constexpr uint16_t rom_oem_string = 0x0100;
constexpr uint16_t rom_mode_list = 0x0200;
constexpr char oem_name[] = "Ornu emulated VGA";

// BIOS memory and the blocks the BIOS fills hold little-endian words.
void put_word(uint8_t* buffer, size_t offset, uint16_t value) {
  buffer[offset] = static_cast<uint8_t>(value);
  buffer[offset + 1] = static_cast<uint8_t>(value >> 8);
}

constexpr std::array<uint16_t, 3> vesa_modes = {video_mode::vesa256, video_mode::vesa32k,
                                                video_mode::vesa64k};

// The option ROM header (55h AAh, size in 512-byte blocks), the OEM name and the VESA mode
// list: the profile's listed modes, ended by FFFFh.
void build_rom() {
  vga.rom.fill(0);
  vga.rom[0] = 0x55;
  vga.rom[1] = 0xAA;
  vga.rom[2] = static_cast<uint8_t>(vga.rom.size() / 512);
  std::memcpy(&vga.rom[rom_oem_string], oem_name, sizeof oem_name);
  uint16_t at = rom_mode_list;
  for (size_t i = 0; i < vesa_modes.size(); ++i) {
    if (!vga.vesa.modes[i].listed) continue;
    put_word(vga.rom.data(), at, vesa_modes[i]);
    at += 2;
  }
  put_word(vga.rom.data(), at, 0xFFFF);
}

// --- Default colours --------------------------------------------------------------------

// The 16 EGA colours: what colours 0..15 show after a 16-colour mode set.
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

// Attribute palette registers after a 16-colour mode set. They pick from the 64-colour EGA
// palette, whose register bits are r g b R G B (bit 5 down to bit 0): 14h is brown, and
// 38h..3Fh are the eight bright colours.
constexpr std::array<uint8_t, 16> ega_attributes = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// DAC register v of the 64-colour EGA palette: each primary at two thirds (42) from its
// upper-case bit plus one third (21) from its lower-case bit.
Rgb6 ega64_color(uint8_t v) {
  auto level = [v](int high_bit, int low_bit) {
    return static_cast<uint8_t>(((v >> high_bit) & 1) * 42 + ((v >> low_bit) & 1) * 21);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

// The 16 greys of the 256-colour default palette, registers 16..31.
constexpr std::array<uint8_t, 16> default_greys = {0,  5,  8,  11, 14, 17, 20, 24,
                                                   28, 32, 36, 40, 45, 50, 56, 63};

// The five levels of each hue ramp, lowest first: high, medium and low intensity (top
// level 63, 28, 16), each at high, medium and low saturation (the lowest level rising
// towards the top).
constexpr std::array<std::array<uint8_t, 5>, 9> ramp_levels = {{
    {0, 16, 31, 47, 63},
    {31, 39, 47, 55, 63},
    {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},
}};

// The 256-colour default palette: the 16 EGA colours, 16 greys, then nine ramps of 24 hues
// (registers 32..247), and black at 248..255. A ramp walks the colour circle from blue:
// red rises to magenta, blue falls to red, green rises to yellow, red falls to green, blue
// rises to cyan, green falls back towards blue, four steps each.
void load_default_256_palette() {
  for (size_t i = 0; i < ega_colors.size(); ++i) vga.dac[i] = ega_colors[i];
  for (size_t i = 0; i < default_greys.size(); ++i) {
    vga.dac[16 + i] = {default_greys[i], default_greys[i], default_greys[i]};
  }
  size_t reg = 32;
  for (const auto& levels : ramp_levels) {
    // Which channel moves in each sixth of the circle, and whether it rises.
    constexpr std::array<int, 6> moving = {0, 2, 1, 0, 2, 1};
    constexpr std::array<bool, 6> rising = {true, false, true, false, true, false};
    int step[3] = {0, 0, 4};  // level index of red, green, blue: start at blue
    for (size_t sixth = 0; sixth < 6; ++sixth) {
      for (int k = 0; k < 4; ++k) {
        vga.dac[reg++] = {levels[step[0]], levels[step[1]], levels[step[2]]};
        step[moving[sixth]] += rising[sixth] ? 1 : -1;
      }
    }
  }
  for (; reg < vga.dac.size(); ++reg) vga.dac[reg] = {0, 0, 0};
}

// The 16-colour modes load the 64-colour EGA palette; the registers above it stay black.
void load_default_16_palette() {
  for (size_t i = 0; i < vga.dac.size(); ++i) {
    vga.dac[i] = i < 64 ? ega64_color(static_cast<uint8_t>(i)) : Rgb6{0, 0, 0};
  }
}

void set_dac(uint16_t reg, uint8_t red, uint8_t green, uint8_t blue) {
  // The DAC keeps six bits of each level and an 8-bit register index.
  const Rgb6 color = {static_cast<uint8_t>(red & 0x3F), static_cast<uint8_t>(green & 0x3F),
                      static_cast<uint8_t>(blue & 0x3F)};
  auto& entry = vga.dac[reg & 0xFF];
  if (entry == color) return;
  entry = color;
  ++vga.generation;
}

// --- Mode set -----------------------------------------------------------------------------

// Graphics controller defaults: set/reset off, write mode 0, read map 0, all colours cared
// about, bit mask FFh. The mode register's bit 4 (odd/even) and bit 6 (256-colour shift)
// and the misc register's memory map follow the mode.
void reset_registers(uint16_t mode) {
  vga.graphics = {0, 0, 0, 0, 0, 0, 0x05, 0x0F, 0xFF};
  vga.graphics_index = 0;
  vga.map_mask = 0x0F;
  if (mode == video_mode::text) {
    vga.graphics[5] = 0x10;
    vga.graphics[6] = 0x0E;
    vga.map_mask = 0x03;
  } else if (mode != video_mode::planar16) {
    vga.graphics[5] = 0x40;
  }
  vga.latches = {};
  vga.window_base = 0;
  vga.cursor_row = 0;
  vga.cursor_column = 0;
}

void load_default_colors(uint16_t mode) {
  switch (mode) {
    case video_mode::text:
    case video_mode::planar16:
      vga.attribute = ega_attributes;
      load_default_16_palette();
      break;
    case video_mode::linear256:
    case video_mode::vesa256:
      for (size_t i = 0; i < vga.attribute.size(); ++i) vga.attribute[i] = static_cast<uint8_t>(i);
      load_default_256_palette();
      break;
    default:
      // The direct-colour modes bypass the DAC, so it keeps what it held.
      for (size_t i = 0; i < vga.attribute.size(); ++i) vga.attribute[i] = static_cast<uint8_t>(i);
      break;
  }
}

void set_mode(uint16_t mode, bool clear_memory) {
  if (vga_before_mode_set) vga_before_mode_set();
  vga.mode = mode;
  if (clear_memory) vga.memory.clear();
  reset_registers(mode);
  if (mode == video_mode::text && clear_memory) text_screen_clear();
  load_default_colors(mode);
  vga_select_memory_model();
  ++vga.generation;
}

// --- VESA ---------------------------------------------------------------------------------

constexpr uint16_t vesa_failed = 0x014F;
// AL other than 4Fh: the function is not there at all.
constexpr uint16_t vesa_missing = 0x0100;
constexpr size_t vesa_block_bytes = 256;  // controller and mode blocks of VBE 1.2

const VesaModeAnswer* vesa_answer(uint16_t mode) {
  for (size_t i = 0; i < vesa_modes.size(); ++i) {
    if (vesa_modes[i] == mode) return &vga.vesa.modes[i];
  }
  return nullptr;
}

uint16_t current_granularity_kb() {
  const VesaModeAnswer* answer = vesa_answer(vga.mode);
  return answer ? answer->granularity_kb : 64;
}

}  // namespace

// --- Power-on -----------------------------------------------------------------------------

void vga_power_on(const VesaProfile& profile) {
  // The counter only ever rises, so a presenter never mistakes the new adapter for the old.
  const uint64_t generation = vga.generation;
  vga = Vga{};
  vga.generation = generation;
  vga.vesa = profile;
  build_rom();
  // The POST leaves the colour text mode set; no picture is replaced, so no hook.
  vga.mode = video_mode::text;
  reset_registers(vga.mode);
  text_screen_clear();
  load_default_colors(vga.mode);
  vga_select_memory_model();
  ++vga.generation;
}

uint16_t pc_peek_word(uint16_t segment, uint16_t offset) {
  auto peek_byte = [](uint32_t linear) -> uint16_t {
    // Unmapped memory reads as FFh.
    if (linear < rom_linear_base || linear >= rom_linear_base + vga.rom.size()) return 0xFF;
    return vga.rom[linear - rom_linear_base];
  };
  const uint32_t linear = (uint32_t{segment} << 4) + offset;
  return static_cast<uint16_t>(peek_byte(linear) | peek_byte(linear + 1) << 8);
}

// --- Video BIOS ---------------------------------------------------------------------------

void bios_video_set_mode(uint8_t mode) {
  // Bit 7 of AL asks the BIOS to keep video memory as it is.
  const uint16_t number = mode & 0x7F;
  if (number != video_mode::text && number != video_mode::planar16 &&
      number != video_mode::linear256) {
    return;
  }
  set_mode(number, (mode & 0x80) == 0);
}

void bios_set_dac_block(uint16_t first, uint16_t count, const uint8_t* table) {
  for (uint16_t i = 0; i < count; ++i) {
    set_dac(static_cast<uint16_t>(first + i), table[3 * i], table[3 * i + 1], table[3 * i + 2]);
  }
}

void bios_set_dac_register(uint16_t reg, uint8_t red, uint8_t green, uint8_t blue) {
  set_dac(reg, red, green, blue);
}

uint8_t bios_read_palette_register(uint8_t reg) {
  return vga.attribute[reg & 0x0F];
}

void bios_set_cursor(uint8_t row, uint8_t column) {
  vga.cursor_row = row;
  vga.cursor_column = column;
}

// --- VESA BIOS ----------------------------------------------------------------------------

uint16_t vesa_controller_info(uint8_t* buffer) {
  if (!vga.vesa.present) return vesa_missing;
  std::memset(buffer, 0, vesa_block_bytes);
  std::memcpy(buffer, "VESA", 4);
  put_word(buffer, 4, 0x0102);  // version 1.2
  put_word(buffer, 6, rom_oem_string);
  put_word(buffer, 8, rom_segment);
  // Offset 10: capabilities, none (a fixed 6-bit DAC).
  put_word(buffer, 14, rom_mode_list);
  put_word(buffer, 16, rom_segment);
  put_word(buffer, 18, static_cast<uint16_t>(vga_memory_bytes / (64 * 1024)));
  return vesa_ok;
}

uint16_t vesa_mode_info(uint16_t mode, uint8_t* buffer) {
  if (!vga.vesa.present) return vesa_missing;
  const VesaModeAnswer* answer = vesa_answer(mode);
  if (!answer || !answer->query_ok) return vesa_failed;
  const bool words = mode != video_mode::vesa256;
  const uint16_t bytes_per_line = words ? 1280 : 640;
  std::memset(buffer, 0, vesa_block_bytes);
  // Supported, extended information present, colour, graphics.
  put_word(buffer, 0, 0x001B);
  buffer[2] = 0x07;  // window A exists, readable, writable
  buffer[3] = 0x00;  // no window B
  put_word(buffer, 4, answer->granularity_kb);
  put_word(buffer, 6, 64);  // window size, KB
  put_word(buffer, 8, 0xA000);
  // Offset 12: no far window function; 4F05h moves the window.
  put_word(buffer, 16, bytes_per_line);
  put_word(buffer, 18, 640);
  put_word(buffer, 20, 480);
  buffer[22] = 8;  // character cell
  buffer[23] = 16;
  buffer[24] = 1;  // planes
  buffer[25] = mode == video_mode::vesa256 ? 8 : mode == video_mode::vesa32k ? 15 : 16;
  buffer[26] = 1;                    // banks
  buffer[27] = words ? 0x06 : 0x04;  // direct colour, or packed pixel
  buffer[29] = static_cast<uint8_t>(vga_memory_bytes / (bytes_per_line * 480) - 1);
  buffer[30] = 1;
  // Colour fields: size and position of red, green, blue and the reserved bit.
  if (mode == video_mode::vesa32k) {
    const uint8_t fields[] = {5, 10, 5, 5, 5, 0, 1, 15};
    std::memcpy(buffer + 31, fields, sizeof fields);
  } else if (mode == video_mode::vesa64k) {
    const uint8_t fields[] = {5, 11, 6, 5, 5, 0, 0, 0};
    std::memcpy(buffer + 31, fields, sizeof fields);
  }
  return vesa_ok;
}

uint16_t vesa_bios_set_mode(uint16_t mode) {
  if (!vga.vesa.present) return vesa_missing;
  // Bit 15 keeps video memory; every other flag bit (a linear frame buffer) is unsupported.
  const uint16_t number = mode & 0x7FFF;
  if (!vesa_answer(number)) return vesa_failed;
  set_mode(number, (mode & 0x8000) == 0);
  return vesa_ok;
}

uint16_t vesa_set_window(uint8_t window, uint16_t position) {
  if (!vga.vesa.present) return vesa_missing;
  if (window != 0) return vesa_failed;  // window A only
  const uint64_t base = uint64_t{position} * current_granularity_kb() * 1024;
  // A position past the memory leaves a window that shows nothing; saturating keeps it so.
  vga.window_base = static_cast<uint32_t>(std::min<uint64_t>(base, UINT32_MAX));
  return vesa_ok;
}
