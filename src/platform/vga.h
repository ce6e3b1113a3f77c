// The emulated VGA adapter with its VESA BIOS: video memory, planes and latches, the
// graphics controller, the attribute palette, the DAC, and the BIOS mode set.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/internal.h"

// Mode numbers as the BIOS and the VESA BIOS know them.
namespace video_mode {
constexpr uint16_t text = 0x03;
constexpr uint16_t planar16 = 0x12;   // 640x480, 4 planes
constexpr uint16_t linear256 = 0x13;  // 320x200, one byte a pixel
constexpr uint16_t vesa256 = 0x101;   // 640x480, banked, one byte a pixel
constexpr uint16_t vesa32k = 0x110;   // 640x480, banked, 5:5:5 words
constexpr uint16_t vesa64k = 0x111;   // 640x480, banked, 5:6:5 words
}  // namespace video_mode

// What the VESA BIOS answers for one of the modes 101h, 110h and 111h.
struct VesaModeAnswer {
  bool listed = true;            // in the controller block's mode list
  bool query_ok = true;          // 4F01h answers 004Fh
  uint16_t granularity_kb = 64;  // word at offset 4 of the mode block
};

struct VesaProfile {
  bool present = true;                    // 4F00h answers 004Fh
  std::array<VesaModeAnswer, 3> modes{};  // 101h, 110h, 111h
};

constexpr uint32_t vga_memory_bytes = 1024 * 1024;
constexpr uint32_t plane_bytes = 64 * 1024;

// The adapter's memory, one anonymous mapping of vga_memory_bytes whose pages the kernel
// gives zeroed when first touched: switching the adapter on and clearing it at a mode set
// cost nothing for the memory a picture never reaches.
class VideoMemory {
 public:
  VideoMemory();
  VideoMemory(const VideoMemory& other);
  VideoMemory(VideoMemory&& other) noexcept;
  VideoMemory& operator=(VideoMemory other) noexcept;
  ~VideoMemory();

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return vga_memory_bytes; }
  uint8_t& operator[](size_t at) { return bytes_[at]; }
  const uint8_t& operator[](size_t at) const { return bytes_[at]; }
  uint8_t* begin() { return bytes_; }
  uint8_t* end() { return bytes_ + size(); }
  const uint8_t* begin() const { return bytes_; }
  const uint8_t* end() const { return bytes_ + size(); }

  // All zeros again.
  void clear();
  // Every write into the memory notes the bytes it wrote, so that the pages never written
  // since the last clear are known to be zeros: clear() zeroes only the others (a mode set
  // per GIF image would otherwise give back and fault in every page), and store() does not
  // read them.
  void note_written(size_t begin, size_t end);
  // `count` bytes into the memory from `at`, which must hold them; true when that changed
  // it. A page known to be zeros is not compared: it is faulted in once, by the write, and
  // not at all when only zeros go there.
  bool store(size_t at, const uint8_t* bytes, size_t count);

  bool operator==(const VideoMemory& other) const;
  bool operator==(const std::vector<uint8_t>& other) const;
  operator std::vector<uint8_t>() const { return {begin(), end()}; }

 private:
  static constexpr size_t page_bytes = 4096;
  uint8_t* bytes_;
  std::bitset<vga_memory_bytes / page_bytes> written_;  // since the last clear
};

struct Vga {
  uint16_t mode = video_mode::text;
  // Linear and banked modes use it from offset 0; in mode 12h plane p is at p * 64 KB.
  VideoMemory memory;
  std::array<uint8_t, 4> latches{};

  // Graphics controller registers 00h..08h (3CEh index, 3CFh data):
  // 00h set/reset, 01h enable set/reset, 02h colour compare, 03h data rotate
  // (bits 4-3 logical operation, 2-0 rotate count), 04h read map select,
  // 05h mode (bits 1-0 write mode, bit 3 read mode), 06h misc, 07h colour don't care,
  // 08h bit mask.
  std::array<uint8_t, 9> graphics{};
  uint8_t graphics_index = 0;
  // Sequencer map mask (3C4h index 02h): which planes a write reaches.
  uint8_t map_mask = 0x0F;

  // Attribute palette registers 0..15: the DAC register each 16-colour index shows.
  std::array<uint8_t, 16> attribute{};
  // DAC: 256 registers of 6-bit red, green, blue.
  std::array<std::array<uint8_t, 3>, 256> dac{};

  uint32_t window_base = 0;  // byte offset of window A into memory (banked modes)
  VesaProfile vesa{};

  // The emulated video BIOS ROM at C000:0000, where the VESA mode list lives.
  std::array<uint8_t, 0x1000> rom{};

  uint8_t cursor_row = 0, cursor_column = 0;
  uint64_t generation = 0;  // rises with every change of what is visible
};

inline Vga vga = {};

// Called by the BIOS mode set before the mode changes, so that the picture it replaces can
// be shot; set by the machine, may be empty.
inline void (*vga_before_mode_set)() = nullptr;

void vga_power_on(const VesaProfile& profile);
// Picks the video-memory handlers for vga.mode; every mode set ends with it.
void vga_select_memory_model();
bool vga_is_graphics();
uint16_t vga_width();  // 0 in text mode
uint16_t vga_height();
// The visible picture as 8-bit RGB, width * height * 3 bytes, through the DAC (and the
// attribute registers in mode 12h, the 16-bit words in the hi-colour modes).
void vga_render_rgb(std::vector<uint8_t>& rgb);
// The same picture as 32-bit words 0x00RRGGBB in the host's byte order, a row every `pitch`
// bytes from `pixels`: what a window's texture takes.
void vga_render_xrgb(uint8_t* pixels, size_t pitch);
// The same picture as colour registers, a byte a pixel, with each register's colour
// (0xRRGGBB), in the modes that have them (13h, 101h, and 12h with its 16 attribute
// registers); false in the hi-colour modes and in text mode.
bool vga_render_registers(std::vector<uint8_t>& registers, std::vector<uint32_t>& colours);

// The BIOS teletype: console text drawn into video memory at the cursor while a graphics
// mode is set; in text mode, the characters into the text screen's cells (text_screen.h).
void vga_teletype(const char* bytes, size_t count);

// Colour expansion of the shots and presenters.
constexpr uint8_t expand6(uint8_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}
constexpr uint8_t expand5(uint8_t v) {
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}
