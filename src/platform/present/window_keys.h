// SDL key events read through the key table (key_table.h): SDL's scancodes by the names the
// table knows its keys by, SDL's modifier state as the BIOS shift flags.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/internal.h"
#include "platform/present/key_table.h"

// The key table's name of a scancode; empty for a key the table does not read.
std::string_view key_code_name(SDL_Scancode scancode);
// An SDL modifier state as the BIOS shift flags (key_flags), the locks included.
uint8_t key_flags_for(uint16_t mod);
// The BIOS shift state of an SDL modifier state: bits 0/1 Shift, 2 Ctrl, 3 Alt.
uint8_t shift_state_for(uint16_t mod);
// Alt+Enter and F11 switch the window to full screen and back; the program never sees them.
bool is_fullscreen_toggle(SDL_Scancode scancode, uint16_t mod);

// The key table's answers for SDL's keys.
std::optional<uint16_t> physical_key_word(SDL_Scancode scancode, uint16_t mod);
std::optional<uint16_t> modified_key_word(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod);
// A key-down event; its text follows through key_text, the batch ends with key_flush.
void key_down(KeyTranslator& keys, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod,
              std::vector<uint16_t>& words);
