// Keyboard BIOS words the program compares, scan code in the high byte and character in the
// low byte, always as whole words: an upper-case letter, or a key of another layout with the
// same character, has another word and counts as any other key. And `last_key`, the word the
// key loops share.
#pragma once

#include <cstdint>

namespace key {
constexpr uint16_t esc = 0x011B;
constexpr uint16_t enter = 0x1C0D;
constexpr uint16_t tab = 0x0F09;
constexpr uint16_t up = 0x4800;
constexpr uint16_t down = 0x5000;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t home = 0x4700;
constexpr uint16_t end = 0x4F00;
constexpr uint16_t page_up = 0x4900;
constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t f2 = 0x3C00;
constexpr uint16_t f3 = 0x3D00;
constexpr uint16_t f4 = 0x3E00;
constexpr uint16_t f5 = 0x3F00;
constexpr uint16_t f6 = 0x4000;
constexpr uint16_t f7 = 0x4100;
constexpr uint16_t f9 = 0x4300;
constexpr uint16_t f10 = 0x4400;
constexpr uint16_t grey_plus = 0x4E2B;
constexpr uint16_t grey_minus = 0x4A2D;
constexpr uint16_t e = 0x1265;
constexpr uint16_t g = 0x2267;
constexpr uint16_t p = 0x1970;
constexpr uint16_t s = 0x1F73;
constexpr uint16_t z = 0x2C7A;
constexpr uint16_t alt_d = 0x2000;
constexpr uint16_t alt_t = 0x1400;
constexpr uint16_t alt_v = 0x2F00;
constexpr uint16_t alt_x = 0x2D00;
constexpr uint16_t ctrl_n = 0x310E;
constexpr uint16_t ctrl_s = 0x1F13;

// The character byte of Esc, for the loops that look at the character alone.
constexpr uint8_t esc_character = 0x1B;
}  // namespace key

// The last keyboard word read by the BMP hold (0 when the /T time ran out), the SCN viewer's
// key loop or the palette editor.
extern uint16_t last_key;
// No key read yet, as at program start.
void reset_keys();
