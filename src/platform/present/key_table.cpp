#include "platform/present/key_table.h"

#include "platform/keyboard.h"

namespace {

// A key that types no text, with the words of its variants on a PC keyboard. The plain
// word comes from the keyboard's own tables, by key name or by the character it types.
struct PhysicalKey {
  std::string_view code;
  std::string_view plain;
  uint16_t shifted, ctrl, alt;
};
constexpr PhysicalKey physical_keys[] = {
    {"Escape", "Esc", 0x011B, 0x011B, 0x0100},
    {"Backspace", "Backspace", 0x0E08, 0x0E7F, 0x0E00},
    {"Tab", "Tab", 0x0F00, 0x9400, 0xA500},
    {"Enter", "Enter", 0x1C0D, 0x1C0A, 0x1C00},
    {"F1", "F1", 0x5400, 0x5E00, 0x6800},
    {"F2", "F2", 0x5500, 0x5F00, 0x6900},
    {"F3", "F3", 0x5600, 0x6000, 0x6A00},
    {"F4", "F4", 0x5700, 0x6100, 0x6B00},
    {"F5", "F5", 0x5800, 0x6200, 0x6C00},
    {"F6", "F6", 0x5900, 0x6300, 0x6D00},
    {"F7", "F7", 0x5A00, 0x6400, 0x6E00},
    {"F8", "F8", 0x5B00, 0x6500, 0x6F00},
    {"F9", "F9", 0x5C00, 0x6600, 0x7000},
    {"F10", "F10", 0x5D00, 0x6700, 0x7100},
    {"F11", "F11", 0x8700, 0x8900, 0x8B00},
    {"F12", "F12", 0x8800, 0x8A00, 0x8C00},
    {"ArrowUp", "Up", 0x4800, 0x8D00, 0x9800},
    {"ArrowDown", "Down", 0x5000, 0x9100, 0xA000},
    {"ArrowLeft", "Left", 0x4B00, 0x7300, 0x9B00},
    {"ArrowRight", "Right", 0x4D00, 0x7400, 0x9D00},
    {"Home", "Home", 0x4700, 0x7700, 0x9700},
    {"End", "End", 0x4F00, 0x7500, 0x9F00},
    {"PageUp", "PgUp", 0x4900, 0x8400, 0x9900},
    {"PageDown", "PgDn", 0x5100, 0x7600, 0xA100},
    {"Insert", "Ins", 0x5200, 0x9200, 0xA200},
    {"Delete", "Del", 0x5300, 0x9300, 0xA300},
    {"NumpadAdd", "Grey+", 0x4E2B, 0x9000, 0x4E00},
    {"NumpadSubtract", "Grey-", 0x4A2D, 0x8E00, 0x4A00},
    {"NumpadMultiply", "Grey*", 0x372A, 0x9600, 0x3700},
    // The BIOS read that the program uses reports grey / and the keypad's Enter as the
    // main block's keys.
    {"NumpadDivide", "/", 0x352F, 0x9500, 0xA400},
    {"NumpadEnter", "Enter", 0x1C0D, 0x1C0A, 0xA600},
};

// A keypad key: a digit (scan code high, digit low) with Num Lock, else its cursor key.
struct KeypadKey {
  std::string_view code;
  std::string_view cursor;  // empty: the key gives nothing without Num Lock
  uint8_t scan;
  char digit;
};
constexpr KeypadKey keypad_keys[] = {
    {"Numpad7", "Home", 0x47, '7'},
    {"Numpad8", "ArrowUp", 0x48, '8'},
    {"Numpad9", "PageUp", 0x49, '9'},
    {"Numpad4", "ArrowLeft", 0x4B, '4'},
    {"Numpad5", "", 0x4C, '5'},
    {"Numpad6", "ArrowRight", 0x4D, '6'},
    {"Numpad1", "End", 0x4F, '1'},
    {"Numpad2", "ArrowDown", 0x50, '2'},
    {"Numpad3", "PageDown", 0x51, '3'},
    {"Numpad0", "Insert", 0x52, '0'},
    {"NumpadDecimal", "Delete", 0x53, '.'},
};

const PhysicalKey* find_physical(std::string_view code) {
  for (const auto& k : physical_keys) {
    if (k.code == code) return &k;
  }
  return nullptr;
}

// The BIOS keyboard handler looks at Alt first, then Ctrl, then Shift.
std::optional<uint16_t> variant_word(const PhysicalKey& key, uint8_t flags) {
  if (flags & key_flags::alt) return key.alt;
  if (flags & key_flags::ctrl) return key.ctrl;
  if (flags & key_flags::shift) return key.shifted;
  return key.plain.size() == 1 ? key_word_for_char(key.plain[0]) : key_word_for_name(key.plain);
}

std::optional<uint16_t> keypad_word(const KeypadKey& key, uint8_t flags) {
  // Alt with keypad digits enters a character code on DOS; that is not emulated.
  if (flags & key_flags::alt) return std::nullopt;
  const bool digits = ((flags & key_flags::num_lock) != 0) != ((flags & key_flags::shift) != 0);
  if (digits && !(flags & key_flags::ctrl)) {
    return static_cast<uint16_t>(key.scan << 8 | static_cast<uint8_t>(key.digit));
  }
  const PhysicalKey* cursor = find_physical(key.cursor);
  if (!cursor) return std::nullopt;
  return variant_word(*cursor, static_cast<uint8_t>(flags & key_flags::ctrl));
}

// The letter a..z of the physical key ("KeyA".."KeyZ"), whatever the layout types with it.
char physical_letter(std::string_view code) {
  if (code.size() != 4 || !code.starts_with("Key") || code[3] < 'A' || code[3] > 'Z') return 0;
  return static_cast<char>(code[3] - 'A' + 'a');
}

// The digit of the main block's physical key ("Digit0".."Digit9").
char physical_digit(std::string_view code) {
  if (code.size() != 6 || !code.starts_with("Digit") || code[5] < '0' || code[5] > '9') return 0;
  return code[5];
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
std::optional<uint16_t> physical_text_word(std::string_view code, bool shifted) {
  if (char letter = physical_letter(code)) {
    return key_word_for_char(shifted ? static_cast<char>(letter - 'a' + 'A') : letter);
  }
  if (char digit = physical_digit(code); digit && !shifted) return key_word_for_char(digit);
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> physical_key_word(std::string_view code, uint8_t flags) {
  for (const auto& k : keypad_keys) {
    if (k.code == code) return keypad_word(k, flags);
  }
  if (const PhysicalKey* key = find_physical(code)) return variant_word(*key, flags);
  return std::nullopt;
}

std::optional<uint16_t> modified_key_word(std::string_view code, char32_t layout_char,
                                          uint8_t flags) {
  if (!(flags & (key_flags::alt | key_flags::ctrl))) return std::nullopt;
  char letter = layout_char >= 'a' && layout_char <= 'z' ? static_cast<char>(layout_char)
                                                         : physical_letter(code);
  if (flags & key_flags::alt) {
    if (letter) return alt_key_word(letter);
    // Alt with 1..9, 0 gives scan codes 78h..81h and no character.
    if (char digit = physical_digit(code)) {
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

void key_down(KeyTranslator& keys, std::string_view code, char32_t layout_char, uint8_t flags,
              std::vector<uint16_t>& words) {
  key_flush(keys, words);
  keys.drop_text = false;
  keys.text_code.clear();
  if (auto word = physical_key_word(code, flags)) {
    words.push_back(*word);
    keys.drop_text = true;
    return;
  }
  if (auto word = modified_key_word(code, layout_char, flags)) {
    keys.pending = word;
    keys.pending_char = ascii_lower(layout_char);
    return;
  }
  // Ctrl with a key that is no letter types nothing on a PC.
  if ((flags & key_flags::ctrl) && !(flags & key_flags::alt)) {
    keys.drop_text = true;
    return;
  }
  keys.text_code = code;
  keys.text_shifted = (flags & key_flags::shift) != 0;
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
    if (!word) word = physical_text_word(keys.text_code, keys.text_shifted);
    keys.text_code.clear();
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
