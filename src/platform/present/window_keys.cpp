/*
 * Translates SDL's key events into the key table's terms and hands them on. A scancode becomes a
 * key name, a keycode a layout character and a modifier mask BIOS flags; the overloads at the end
 * pass these to their namesakes in key_table.h. Nothing but the fixed names is kept here between
 * calls: key_down's caller brings the KeyTranslator and the list of words.
 */
#include "platform/present/window_keys.h"

#include <array>

namespace {

// The scancodes of the keys the table reads by name, beyond the letters and digits.
struct NamedScancode {
  SDL_Scancode scancode;
  std::string_view code;
};
constexpr NamedScancode named_scancodes[] = {
    {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},
    {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},
    {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},
    {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},
    {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_F11, "F11"},
    {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_UP, "ArrowUp"},
    {SDL_SCANCODE_DOWN, "ArrowDown"},
    {SDL_SCANCODE_LEFT, "ArrowLeft"},
    {SDL_SCANCODE_RIGHT, "ArrowRight"},
    {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEUP, "PageUp"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"},
    {SDL_SCANCODE_INSERT, "Insert"},
    {SDL_SCANCODE_DELETE, "Delete"},
    {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
    {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"},
    {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"},
    {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"},
    {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    {SDL_SCANCODE_KP_0, "Numpad0"},
    {SDL_SCANCODE_KP_1, "Numpad1"},
    {SDL_SCANCODE_KP_2, "Numpad2"},
    {SDL_SCANCODE_KP_3, "Numpad3"},
    {SDL_SCANCODE_KP_4, "Numpad4"},
    {SDL_SCANCODE_KP_5, "Numpad5"},
    {SDL_SCANCODE_KP_6, "Numpad6"},
    {SDL_SCANCODE_KP_7, "Numpad7"},
    {SDL_SCANCODE_KP_8, "Numpad8"},
    {SDL_SCANCODE_KP_9, "Numpad9"},
    {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
};

// "KeyA".."KeyZ" for SDL's letters, "Digit1".."Digit0" for its digits, in SDL's order.
using CodeName = std::array<char, 8>;
// Built at the first call and kept for the life of the program, so views of the names stay valid.
// The longest name has six letters, which leaves zero bytes in the eight to end it as a C string.
const std::array<CodeName, 36>& letter_and_digit_names() {
  static const std::array<CodeName, 36> names = [] {
    std::array<CodeName, 36> made{};
    for (int k = 0; k < 26; ++k) made[k] = {'K', 'e', 'y', static_cast<char>('A' + k)};
    // SDL counts its digit keys 1 to 9 and then 0, so the last one, k = 9, is Digit0.
    for (int k = 0; k < 10; ++k) {
      made[26 + k] = {'D', 'i', 'g', 'i', 't', static_cast<char>(k == 9 ? '0' : '1' + k)};
    }
    return made;
  }();
  return names;
}

// A negative keycode gives 0. SDL sets bit 30 for keys without a character, so F1 passes through
// as 0x4000003A, above all of Unicode.
char32_t layout_char_of(SDL_Keycode keycode) {
  return keycode >= 0 ? static_cast<char32_t>(keycode) : 0;
}

}  // namespace

std::string_view key_code_name(SDL_Scancode scancode) {
  // A to Z, 1 to 9 and 0 are 36 scancodes in a row in SDL, so the offset from A is the index:
  // SDL_SCANCODE_0 gives 35.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_0) {
    return letter_and_digit_names()[scancode - SDL_SCANCODE_A].data();
  }
  for (const auto& named : named_scancodes) {
    if (named.scancode == scancode) return named.code;
  }
  return {};
}

// KMOD_CTRL and KMOD_ALT each cover the left and the right key, while the two Shifts keep a flag
// each.
uint8_t key_flags_for(uint16_t mod) {
  uint8_t flags = 0;
  if (mod & KMOD_RSHIFT) flags |= key_flags::right_shift;
  if (mod & KMOD_LSHIFT) flags |= key_flags::left_shift;
  if (mod & KMOD_CTRL) flags |= key_flags::ctrl;
  if (mod & KMOD_ALT) flags |= key_flags::alt;
  if (mod & KMOD_NUM) flags |= key_flags::num_lock;
  if (mod & KMOD_CAPS) flags |= key_flags::caps_lock;
  return flags;
}

uint8_t shift_state_for(uint16_t mod) {
  return key_flags_for(mod) & key_flags::shift_state;
}

// F11 counts under any modifiers, Enter only with an Alt. key_down does not ask this, so its
// caller must do so first.
bool is_fullscreen_toggle(SDL_Scancode scancode, uint16_t mod) {
  if (scancode == SDL_SCANCODE_F11) return true;
  return (mod & KMOD_ALT) && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER);
}

std::optional<uint16_t> physical_key_word(SDL_Scancode scancode, uint16_t mod) {
  return physical_key_word(key_code_name(scancode), key_flags_for(mod));
}

std::optional<uint16_t> modified_key_word(SDL_Scancode scancode, SDL_Keycode keycode,
                                          uint16_t mod) {
  return modified_key_word(key_code_name(scancode), layout_char_of(keycode), key_flags_for(mod));
}

void key_down(KeyTranslator& keys, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod,
              std::vector<uint16_t>& words) {
  key_down(keys, key_code_name(scancode), layout_char_of(keycode), key_flags_for(mod), words);
}
