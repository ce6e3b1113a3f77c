#include "platform/present/window_keys.h"

#include <string_view>

#include "platform/keyboard.h"

namespace {

// A key that types no text, with the words of its variants on a PC keyboard. The plain
// word comes from the keyboard's own tables, by key name or by the character it types.
struct PhysicalKey {
  SDL_Scancode scancode;
  std::string_view plain;
  uint16_t shifted, ctrl, alt;
};
constexpr PhysicalKey physical_keys[] = {
    {SDL_SCANCODE_ESCAPE, "Esc", 0x011B, 0x011B, 0x0100},
    {SDL_SCANCODE_BACKSPACE, "Backspace", 0x0E08, 0x0E7F, 0x0E00},
    {SDL_SCANCODE_TAB, "Tab", 0x0F00, 0x9400, 0xA500},
    {SDL_SCANCODE_RETURN, "Enter", 0x1C0D, 0x1C0A, 0x1C00},
    {SDL_SCANCODE_F1, "F1", 0x5400, 0x5E00, 0x6800},
    {SDL_SCANCODE_F2, "F2", 0x5500, 0x5F00, 0x6900},
    {SDL_SCANCODE_F3, "F3", 0x5600, 0x6000, 0x6A00},
    {SDL_SCANCODE_F4, "F4", 0x5700, 0x6100, 0x6B00},
    {SDL_SCANCODE_F5, "F5", 0x5800, 0x6200, 0x6C00},
    {SDL_SCANCODE_F6, "F6", 0x5900, 0x6300, 0x6D00},
    {SDL_SCANCODE_F7, "F7", 0x5A00, 0x6400, 0x6E00},
    {SDL_SCANCODE_F8, "F8", 0x5B00, 0x6500, 0x6F00},
    {SDL_SCANCODE_F9, "F9", 0x5C00, 0x6600, 0x7000},
    {SDL_SCANCODE_F10, "F10", 0x5D00, 0x6700, 0x7100},
    {SDL_SCANCODE_F11, "F11", 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, "F12", 0x8800, 0x8A00, 0x8C00},
    {SDL_SCANCODE_UP, "Up", 0x4800, 0x8D00, 0x9800},
    {SDL_SCANCODE_DOWN, "Down", 0x5000, 0x9100, 0xA000},
    {SDL_SCANCODE_LEFT, "Left", 0x4B00, 0x7300, 0x9B00},
    {SDL_SCANCODE_RIGHT, "Right", 0x4D00, 0x7400, 0x9D00},
    {SDL_SCANCODE_HOME, "Home", 0x4700, 0x7700, 0x9700},
    {SDL_SCANCODE_END, "End", 0x4F00, 0x7500, 0x9F00},
    {SDL_SCANCODE_PAGEUP, "PgUp", 0x4900, 0x8400, 0x9900},
    {SDL_SCANCODE_PAGEDOWN, "PgDn", 0x5100, 0x7600, 0xA100},
    {SDL_SCANCODE_INSERT, "Ins", 0x5200, 0x9200, 0xA200},
    {SDL_SCANCODE_DELETE, "Del", 0x5300, 0x9300, 0xA300},
    {SDL_SCANCODE_KP_PLUS, "Grey+", 0x4E2B, 0x9000, 0x4E00},
    {SDL_SCANCODE_KP_MINUS, "Grey-", 0x4A2D, 0x8E00, 0x4A00},
    {SDL_SCANCODE_KP_MULTIPLY, "Grey*", 0x372A, 0x9600, 0x3700},
    // The BIOS read that the program uses reports grey / and the keypad's Enter as the
    // main block's keys.
    {SDL_SCANCODE_KP_DIVIDE, "/", 0x352F, 0x9500, 0xA400},
    {SDL_SCANCODE_KP_ENTER, "Enter", 0x1C0D, 0x1C0A, 0xA600},
};

// A keypad key: a digit (scan code high, digit low) with Num Lock, else its cursor key.
struct KeypadKey {
  SDL_Scancode scancode;
  SDL_Scancode cursor;  // unknown: the key gives nothing without Num Lock
  uint8_t scan;
  char digit;
};
constexpr KeypadKey keypad_keys[] = {
    {SDL_SCANCODE_KP_7, SDL_SCANCODE_HOME, 0x47, '7'},
    {SDL_SCANCODE_KP_8, SDL_SCANCODE_UP, 0x48, '8'},
    {SDL_SCANCODE_KP_9, SDL_SCANCODE_PAGEUP, 0x49, '9'},
    {SDL_SCANCODE_KP_4, SDL_SCANCODE_LEFT, 0x4B, '4'},
    {SDL_SCANCODE_KP_5, SDL_SCANCODE_UNKNOWN, 0x4C, '5'},
    {SDL_SCANCODE_KP_6, SDL_SCANCODE_RIGHT, 0x4D, '6'},
    {SDL_SCANCODE_KP_1, SDL_SCANCODE_END, 0x4F, '1'},
    {SDL_SCANCODE_KP_2, SDL_SCANCODE_DOWN, 0x50, '2'},
    {SDL_SCANCODE_KP_3, SDL_SCANCODE_PAGEDOWN, 0x51, '3'},
    {SDL_SCANCODE_KP_0, SDL_SCANCODE_INSERT, 0x52, '0'},
    {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_DELETE, 0x53, '.'},
};

const PhysicalKey* find_physical(SDL_Scancode scancode) {
  for (const auto& k : physical_keys) {
    if (k.scancode == scancode) return &k;
  }
  return nullptr;
}

// The BIOS keyboard handler looks at Alt first, then Ctrl, then Shift.
std::optional<uint16_t> variant_word(const PhysicalKey& key, uint16_t mod) {
  if (mod & KMOD_ALT) return key.alt;
  if (mod & KMOD_CTRL) return key.ctrl;
  if (mod & KMOD_SHIFT) return key.shifted;
  return key.plain.size() == 1 ? key_word_for_char(key.plain[0]) : key_word_for_name(key.plain);
}

std::optional<uint16_t> keypad_word(const KeypadKey& key, uint16_t mod) {
  // Alt with keypad digits enters a character code on DOS; that is not emulated.
  if (mod & KMOD_ALT) return std::nullopt;
  const bool digits = ((mod & KMOD_NUM) != 0) != ((mod & KMOD_SHIFT) != 0);
  if (digits && !(mod & KMOD_CTRL)) {
    return static_cast<uint16_t>(key.scan << 8 | static_cast<uint8_t>(key.digit));
  }
  const PhysicalKey* cursor = find_physical(key.cursor);
  if (!cursor) return std::nullopt;
  return variant_word(*cursor, static_cast<uint16_t>(mod & KMOD_CTRL));
}

// The letter a..z of the physical key, whatever the layout types with it.
char physical_letter(SDL_Scancode scancode) {
  if (scancode < SDL_SCANCODE_A || scancode > SDL_SCANCODE_Z) return 0;
  return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
}

// The digit of the main block's physical key: SDL orders them 1..9, 0.
char physical_digit(SDL_Scancode scancode) {
  if (scancode < SDL_SCANCODE_1 || scancode > SDL_SCANCODE_0) return 0;
  if (scancode == SDL_SCANCODE_0) return '0';
  return static_cast<char>('1' + (scancode - SDL_SCANCODE_1));
}

char32_t ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Decodes one code point and moves on; a malformed sequence gives U+FFFD and one byte.
char32_t next_code_point(const unsigned char*& at) {
  const unsigned char lead = *at++;
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t c = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if ((*at & 0xC0) != 0x80) return 0xFFFD;
    c = c << 6 | (*at++ & 0x3F);
  }
  return c;
}

// Text that a US keyboard cannot type (another alphabet, say) still reaches the program
// as the letter or digit of the physical key, so that the program's keys work in any layout.
std::optional<uint16_t> physical_text_word(SDL_Scancode scancode, bool shifted) {
  if (char letter = physical_letter(scancode)) {
    return key_word_for_char(shifted ? static_cast<char>(letter - 'a' + 'A') : letter);
  }
  if (char digit = physical_digit(scancode); digit && !shifted) return key_word_for_char(digit);
  return std::nullopt;
}

}  // namespace

uint8_t shift_state_for(uint16_t mod) {
  uint8_t state = 0;
  if (mod & KMOD_RSHIFT) state |= shift_bits::right_shift;
  if (mod & KMOD_LSHIFT) state |= shift_bits::left_shift;
  if (mod & KMOD_CTRL) state |= shift_bits::ctrl;
  if (mod & KMOD_ALT) state |= shift_bits::alt;
  return state;
}

bool is_fullscreen_toggle(SDL_Scancode scancode, uint16_t mod) {
  if (scancode == SDL_SCANCODE_F11) return true;
  return (mod & KMOD_ALT) && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER);
}

std::optional<uint16_t> physical_key_word(SDL_Scancode scancode, uint16_t mod) {
  for (const auto& k : keypad_keys) {
    if (k.scancode == scancode) return keypad_word(k, mod);
  }
  if (const PhysicalKey* key = find_physical(scancode)) return variant_word(*key, mod);
  return std::nullopt;
}

std::optional<uint16_t> modified_key_word(SDL_Scancode scancode, SDL_Keycode keycode,
                                          uint16_t mod) {
  if (!(mod & (KMOD_ALT | KMOD_CTRL))) return std::nullopt;
  char letter = keycode >= SDLK_a && keycode <= SDLK_z ? static_cast<char>(keycode)
                                                       : physical_letter(scancode);
  if (mod & KMOD_ALT) {
    if (letter) return alt_key_word(letter);
    // Alt with 1..9, 0 gives scan codes 78h..81h and no character.
    if (char digit = physical_digit(scancode)) {
      return static_cast<uint16_t>((digit == '0' ? 0x81 : 0x78 + (digit - '1')) << 8);
    }
    return std::nullopt;
  }
  if (letter) return ctrl_key_word(letter);
  return std::nullopt;
}

std::optional<uint16_t> text_key_word(char32_t character) {
  if (character < 0x20 || character > 0x7E) return std::nullopt;
  return key_word_for_char(static_cast<char>(character));
}

void key_down(KeyTranslator& keys, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod,
              std::vector<uint16_t>& words) {
  key_flush(keys, words);
  keys.drop_text = false;
  keys.text_scancode = SDL_SCANCODE_UNKNOWN;
  if (auto word = physical_key_word(scancode, mod)) {
    words.push_back(*word);
    keys.drop_text = true;
    return;
  }
  if (auto word = modified_key_word(scancode, keycode, mod)) {
    keys.pending = word;
    keys.pending_char = ascii_lower(static_cast<char32_t>(keycode));
    return;
  }
  // Ctrl with a key that is no letter types nothing on a PC.
  if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT)) {
    keys.drop_text = true;
    return;
  }
  keys.text_scancode = scancode;
  keys.text_shifted = (mod & KMOD_SHIFT) != 0;
}

void key_text(KeyTranslator& keys, const char* utf8, std::vector<uint16_t>& words) {
  const auto* at = reinterpret_cast<const unsigned char*>(utf8);
  while (*at) {
    const char32_t c = next_code_point(at);
    if (keys.pending) {
      if (ascii_lower(c) == keys.pending_char) continue;  // the key's own letter: Alt+key
      keys.pending.reset();                               // AltGr typed a character of the layout
    }
    if (keys.drop_text) continue;
    auto word = text_key_word(c);
    if (!word) word = physical_text_word(keys.text_scancode, keys.text_shifted);
    keys.text_scancode = SDL_SCANCODE_UNKNOWN;
    if (word) words.push_back(*word);
  }
}

void key_flush(KeyTranslator& keys, std::vector<uint16_t>& words) {
  if (!keys.pending) return;
  words.push_back(*keys.pending);
  keys.pending.reset();
  // Text of this key that comes late must not give the key a second time.
  keys.drop_text = true;
}
