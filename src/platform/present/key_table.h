// The keys of a desktop keyboard turned into BIOS key words and the BIOS shift state, by one
// table that knows each physical key by its name in the web's KeyboardEvent.code ("KeyA",
// "Digit1", "Escape", "ArrowUp", "NumpadAdd", ...). The window names SDL's scancodes this
// way (window_keys.h), the page gives the browser's names as they come.
//
// Printable keys follow the user's layout: their text is what counts. Keys that type
// nothing (Esc, the function keys, the cursor block, the keypad) are known by their
// physical key, and so are combinations with Alt or Ctrl, as the PC keyboard gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"

// What is held or locked, as the BIOS keeps it in its shift flags at 0040:0017h; the shift
// state the program reads is the low four bits.
namespace key_flags {
constexpr uint8_t right_shift = 0x01;
constexpr uint8_t left_shift = 0x02;
constexpr uint8_t shift = right_shift | left_shift;
constexpr uint8_t ctrl = 0x04;
constexpr uint8_t alt = 0x08;
constexpr uint8_t num_lock = 0x20;
constexpr uint8_t caps_lock = 0x40;
constexpr uint8_t shift_state = 0x0F;
}  // namespace key_flags

// The word of a key that types no text, with its Shift, Ctrl or Alt variant; the keypad
// follows Num Lock, inverted by Shift.
std::optional<uint16_t> physical_key_word(std::string_view code, uint8_t flags);
// Alt or Ctrl with a letter (and Alt with a digit): the layout's letter `layout_char`
// where it is a Latin one, else the letter of the physical key.
std::optional<uint16_t> modified_key_word(std::string_view code, char32_t layout_char,
                                          uint8_t flags);
// One typed character; characters a US keyboard cannot type give nothing.
std::optional<uint16_t> text_key_word(char32_t character);

// Pairs key-down events with the text they type. Call key_down and key_text in the order
// they come and key_flush after the last event of a batch; the words come out in typing
// order. `layout_char` is the character the layout's key types without Shift, lower case
// (0 or anything past U+10FFFF for a key that types none).
struct KeyTranslator {
  // An Alt or Ctrl word waits for the key's text: when a layout types something else with
  // that key (AltGr on many layouts is reported as Alt), the text is what the user meant.
  std::optional<uint16_t> pending;
  char32_t pending_char = 0;  // the key's unshifted character: the text that confirms it
  // The last key gave its word already: the text it types would give the key twice.
  bool drop_text = false;
  // The last key that may type text, for text that a US keyboard cannot type.
  std::string text_code;
  bool text_shifted = false;
};

void key_down(KeyTranslator& keys, std::string_view code, char32_t layout_char, uint8_t flags,
              std::vector<uint16_t>& words);
void key_text(KeyTranslator& keys, const char* utf8, std::vector<uint16_t>& words);
void key_flush(KeyTranslator& keys, std::vector<uint16_t>& words);
