// Raw bytes from a terminal's keyboard turned into BIOS key words of a US 101-key keyboard.
// Pure: the terminal presenter feeds it what it reads and tells it when input went quiet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"

// How long input must stay quiet after an ESC before it counts as the Esc key and not as
// the start of an escape sequence: a terminal sends a sequence in one write.
constexpr int terminal_esc_timeout_ms = 50;

struct TerminalKeys {
  std::string pending;    // an unfinished escape sequence or UTF-8 character
  bool skipping = false;  // inside an overlong sequence, dropping it up to its final byte
};

// Decodes `bytes`, appending the words of the keys they complete to `words`.
void terminal_keys_feed(TerminalKeys& keys, std::string_view bytes, std::vector<uint16_t>& words);
// No byte came for terminal_esc_timeout_ms: an unfinished sequence is a key of its own (a
// lone ESC is Esc, ESC O is Alt+O) or is dropped.
void terminal_keys_timed_out(TerminalKeys& keys, std::vector<uint16_t>& words);
// Whether the decoder holds bytes that only more input or a timeout can settle.
inline bool terminal_keys_waiting(const TerminalKeys& keys) {
  return !keys.pending.empty();
}
