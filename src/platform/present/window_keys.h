// SDL key events turned into BIOS key words and the BIOS shift state. Printable keys follow
// the user's layout: they arrive as text after their key-down event. Keys that type
// nothing (Esc, the function keys, the cursor block, the keypad) are known by their
// physical key, and so are combinations with Alt or Ctrl, as the PC keyboard gives them.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/internal.h"

// The BIOS shift state of an SDL modifier state: bits 0/1 Shift, 2 Ctrl, 3 Alt.
uint8_t shift_state_for(uint16_t mod);
// Alt+Enter and F11 switch the window to full screen and back; the program never sees them.
bool is_fullscreen_toggle(SDL_Scancode scancode, uint16_t mod);
// The word of a key that types no text, with its Shift, Ctrl or Alt variant; the keypad
// follows Num Lock, inverted by Shift.
std::optional<uint16_t> physical_key_word(SDL_Scancode scancode, uint16_t mod);
// Alt or Ctrl with a letter (and Alt with a digit): the layout's letter where it is a
// Latin one, else the letter of the physical key.
std::optional<uint16_t> modified_key_word(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod);
// One typed character; characters a US keyboard cannot type give nothing.
std::optional<uint16_t> text_key_word(char32_t character);

// Pairs key-down events with the text they type. Call key_down and key_text in the order
// SDL delivers them and key_flush after the last event of a batch; the words come out in
// typing order.
struct KeyTranslator {
  // An Alt or Ctrl word waits for the key's text: when a layout types something else with
  // that key (AltGr on many layouts is reported as Alt), the text is what the user meant.
  std::optional<uint16_t> pending;
  char32_t pending_char = 0;  // the key's unshifted character: the text that confirms it
  // The last key gave its word already: the text it types would give the key twice.
  bool drop_text = false;
  // The last key that may type text, for text that a US keyboard cannot type.
  SDL_Scancode text_scancode = SDL_SCANCODE_UNKNOWN;
  bool text_shifted = false;
};

void key_down(KeyTranslator& keys, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod,
              std::vector<uint16_t>& words);
void key_text(KeyTranslator& keys, const char* utf8, std::vector<uint16_t>& words);
void key_flush(KeyTranslator& keys, std::vector<uint16_t>& words);
