// The adapter's VESA modes, found once at start-up, the window arithmetic of the banked
// writers, and the screen limits of every writer.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

// Receives the VESA controller block, and later each mode block.
extern std::array<uint8_t, vesa_info_bytes> vesa_info;

// Bits of `vesa_modes`: which 640x480 modes the adapter lists.
constexpr uint16_t vesa_lists_101 = 1 << 0;
constexpr uint16_t vesa_lists_110 = 1 << 1;
constexpr uint16_t vesa_lists_111 = 1 << 2;

extern uint16_t vesa_modes;
extern uint16_t vesa_active;       // 1 once a mode query was accepted: 256 colours use 101h
extern uint16_t vesa_granularity;  // KB, doubled up to 64 by the set-up
// For a granularity g: bank_shift = log2(64 / g) and window_mask = FFFFh >> bank_shift, so a
// video-memory offset splits into window position offset >> (16 - bank_shift) and window
// address offset & window_mask.
extern uint16_t bank_shift;
extern uint16_t window_mask;

// The window arithmetic of one mode, from that mode's own granularity. An adapter may
// answer a different granularity for each mode, and the window must move in the units of
// the mode that is set.
struct ModeWindow {
  uint16_t bank_shift = 0;
  uint16_t window_mask = 0xFFFF;
};
// 101h, 110h and 111h in that order. A mode whose own query failed or was refused keeps
// 64 KB: shift 0 and mask FFFFh.
extern std::array<ModeWindow, 3> mode_windows;
// Takes the window arithmetic of VESA `mode` into bank_shift and window_mask, which the
// banked writers read.
void use_mode_window(uint16_t mode);
extern uint16_t screen_width;  // the pixel writers' limits
extern uint16_t screen_height;

// Reads the controller block and records the listed modes. Returns 1 when one of them is
// listed (none under /e), else 0.
uint16_t vesa_probe();
// Reads the mode block of `mode` and keeps its granularity. Returns 1 when it is 1..64 KB.
uint16_t vesa_mode_granularity(uint16_t mode);
// The start-up sequence: probe, the three mode queries, the window arithmetic.
void vesa_setup();

// Puts every value above back to its value at program start.
void reset_vesa();
