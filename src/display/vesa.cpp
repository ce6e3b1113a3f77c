#include "display/vesa.h"

#include <cstdio>

#include "shared/little_endian.h"
#include "shared/options.h"

std::array<uint8_t, vesa_info_bytes> vesa_info = {};
uint16_t vesa_modes = 0;
uint16_t vesa_active = 0;
uint16_t vesa_granularity = 0;
uint16_t bank_shift = 0;
uint16_t window_mask = 0xFFFF;
std::array<ModeWindow, 3> mode_windows = {};
uint16_t screen_width = 640;
uint16_t screen_height = 480;

namespace {

// The list ends with FFFFh; a list without its end mark stops after this many words, more
// than any adapter has modes.
constexpr uint16_t mode_list_max_words = 256;

constexpr bool granularity_accepted(uint16_t granularity_kb) {
  return granularity_kb >= 1 && granularity_kb <= 64;
}

// Doubling up to bit 6 takes a granularity that is no power of two as the power of two
// below it: 48 KB works as 32 KB.
ModeWindow window_of(uint16_t granularity_kb) {
  ModeWindow window;
  while ((granularity_kb & 64) == 0) {
    granularity_kb = uint16_t(granularity_kb * 2);
    window.window_mask = uint16_t(window.window_mask >> 1);
    ++window.bank_shift;
  }
  return window;
}

// The place of `mode` in mode_windows, or -1 for a mode that is not one of the three.
int window_index(uint16_t mode) {
  switch (mode) {
    case 0x101:
      return 0;
    case 0x110:
      return 1;
    case 0x111:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

uint16_t vesa_probe() {
  if (vesa_controller_info(vesa_info.data()) != vesa_ok) return 0;
  // Far pointer to the mode list: offset word at 14, segment word at 16.
  const uint16_t list_offset = load_le16(&vesa_info[14]);
  const uint16_t list_segment = load_le16(&vesa_info[16]);
  for (uint16_t index = 0; index < mode_list_max_words; ++index) {
    const uint16_t mode = pc_peek_word(list_segment, uint16_t(list_offset + 2 * index));
    if (mode == 0xFFFF) break;
    if (mode == 0x101) vesa_modes |= vesa_lists_101;
    if (mode == 0x110) vesa_modes |= vesa_lists_110;
    if (mode == 0x111) vesa_modes |= vesa_lists_111;
  }
  if (opt_ega) vesa_modes = 0;
  return vesa_modes != 0 ? 1 : 0;
}

uint16_t vesa_mode_granularity(uint16_t mode) {
  if (vesa_mode_info(mode, vesa_info.data()) != vesa_ok) return 0;
  // Kept even when rejected: the set-up reports the last answer.
  vesa_granularity = load_le16(&vesa_info[4]);
  if (!granularity_accepted(vesa_granularity)) return 0;
  const int index = window_index(mode);
  if (index >= 0) mode_windows[size_t(index)] = window_of(vesa_granularity);
  return 1;
}

void use_mode_window(uint16_t mode) {
  const int index = window_index(mode);
  const ModeWindow window = index >= 0 ? mode_windows[size_t(index)] : ModeWindow{};
  bank_shift = window.bank_shift;
  window_mask = window.window_mask;
}

void vesa_setup() {
  if (vesa_probe() == 0) return;
  // All three queries run, listed or not.
  uint16_t accepted = 0;
  uint16_t last_accepted_kb = 0;
  for (const uint16_t mode : {0x101, 0x110, 0x111}) {
    if (vesa_mode_granularity(mode) == 1) {
      ++accepted;
      last_accepted_kb = vesa_granularity;
    }
  }
  if (accepted == 0) return;
  if (opt_debug) {
    std::fprintf(dos_stdout, "VESA detected, use 640x480, 256c, granul %u\n",
                 static_cast<unsigned>(vesa_granularity));
  }
  // A last answer of 0 or above 64 KB after an accepted one would never reach 64 by
  // doubling; we go on with the last accepted granularity, so the window arithmetic stays a
  // power of two the banked writers can use.
  if (!granularity_accepted(vesa_granularity)) vesa_granularity = last_accepted_kb;
  const ModeWindow window = window_of(vesa_granularity);
  bank_shift = window.bank_shift;
  window_mask = window.window_mask;
  vesa_granularity = uint16_t(vesa_granularity << bank_shift);
  vesa_active = 1;
  screen_width = 640;
  screen_height = 480;
}

void reset_vesa() {
  vesa_info = {};
  vesa_modes = 0;
  vesa_active = 0;
  vesa_granularity = 0;
  bank_shift = 0;
  window_mask = 0xFFFF;
  mode_windows = {};
  screen_width = 640;
  screen_height = 480;
}
