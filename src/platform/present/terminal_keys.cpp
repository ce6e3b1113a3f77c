#include "platform/present/terminal_keys.h"

#include <optional>

#include "platform/keyboard.h"

namespace {

constexpr char esc = 0x1B;
// Sequences longer than this are not keys (or are broken) and are dropped.
constexpr size_t longest_sequence_bytes = 32;

// The keys outside the typing block. Each gives a scan code and no character; Shift, Ctrl
// and Alt change the scan code as the BIOS of an enhanced keyboard reports them.
enum class Extended { up, down, left, right, home, end, page_up, page_down, insert, del, f1 };
struct ExtendedScans {
  uint8_t plain, shift, ctrl, alt;
};
constexpr ExtendedScans cursor_scans[] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
};

// xterm's modifier parameter is 1 plus a bit set: 1 Shift, 2 Alt, 4 Ctrl. A PC keyboard has
// one word per key and modifier, so Ctrl wins over Alt, and Alt over Shift.
using ScanField = uint8_t ExtendedScans::*;
ScanField scan_for_modifier(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  if (bits & 4) return &ExtendedScans::ctrl;
  if (bits & 2) return &ExtendedScans::alt;
  if (bits & 1) return &ExtendedScans::shift;
  return &ExtendedScans::plain;
}

uint16_t extended_word(Extended key, int modifier) {
  return static_cast<uint16_t>(cursor_scans[static_cast<int>(key)].*scan_for_modifier(modifier)
                               << 8);
}

// F1..F12 with Shift, Ctrl or Alt: F1..F10 have four runs of scan codes, F11 and F12 came
// later with codes of their own.
uint16_t function_key_word(int number, int modifier) {
  const ExtendedScans scans = number <= 10
                                  ? ExtendedScans{static_cast<uint8_t>(0x3B + number - 1),
                                                  static_cast<uint8_t>(0x54 + number - 1),
                                                  static_cast<uint8_t>(0x5E + number - 1),
                                                  static_cast<uint8_t>(0x68 + number - 1)}
                                  : ExtendedScans{static_cast<uint8_t>(0x85 + number - 11),
                                                  static_cast<uint8_t>(0x87 + number - 11),
                                                  static_cast<uint8_t>(0x89 + number - 11),
                                                  static_cast<uint8_t>(0x8B + number - 11)};
  return static_cast<uint16_t>(scans.*scan_for_modifier(modifier) << 8);
}

// One byte that is a key by itself: printable characters, Enter, Tab, Backspace and the
// control characters Ctrl+letter types.
std::optional<uint16_t> plain_byte_word(uint8_t byte) {
  switch (byte) {
    case 0x0D:
    case 0x0A:
      return 0x1C0D;
    case 0x09:
      return 0x0F09;
    case 0x08:
    case 0x7F:
      return 0x0E08;
    case 0x00:  // Ctrl+@, which a PC types as Ctrl+2
      return 0x0300;
    case 0x1C:
      return 0x2B1C;  // Ctrl+Backslash
    case 0x1D:
      return 0x1B1D;  // Ctrl+]
    case 0x1E:
      return 0x071E;  // Ctrl+^
    case 0x1F:
      return 0x0C1F;  // Ctrl+_
  }
  if (byte >= 0x01 && byte <= 0x1A) return ctrl_key_word(static_cast<char>('a' + byte - 1));
  if (byte >= 0x20 && byte < 0x7F) return key_word_for_char(static_cast<char>(byte));
  return std::nullopt;
}

// ESC before a byte is how terminals send Alt with that key.
std::optional<uint16_t> alt_byte_word(uint8_t byte) {
  switch (byte) {
    case 0x08:
    case 0x7F:
      return 0x0E00;
    case 0x0D:
      return 0x1C00;
    case 0x09:
      return 0xA500;
  }
  if (byte < 0x20 || byte >= 0x7F) return std::nullopt;
  auto word = key_word_for_char(static_cast<char>(byte));
  if (!word) return std::nullopt;
  const uint8_t scan = *word >> 8;
  // The digit row, - and = have their own Alt codes 78h..83h.
  if (scan >= 0x02 && scan <= 0x0D) return static_cast<uint16_t>((0x76 + scan) << 8);
  if (scan == 0x39) return 0x3920;  // Alt+Space types a space
  return static_cast<uint16_t>(scan << 8);
}

// "1;5" into {1, 5}; an empty field counts as 1, the default of a CSI parameter.
std::vector<int> parse_parameters(std::string_view text) {
  std::vector<int> numbers{1};
  bool field_empty = true;
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(1);
      field_empty = true;
    } else if (c >= '0' && c <= '9') {
      if (field_empty) numbers.back() = 0;
      field_empty = false;
      if (numbers.back() < 10000) numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// Finals shared by CSI and SS3: the cursor keys, Home and End, F1..F4.
std::optional<uint16_t> cursor_final_word(char final, int modifier) {
  switch (final) {
    case 'A':
      return extended_word(Extended::up, modifier);
    case 'B':
      return extended_word(Extended::down, modifier);
    case 'C':
      return extended_word(Extended::right, modifier);
    case 'D':
      return extended_word(Extended::left, modifier);
    case 'H':
      return extended_word(Extended::home, modifier);
    case 'F':
      return extended_word(Extended::end, modifier);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key_word(final - 'P' + 1, modifier);
  }
  return std::nullopt;
}

// ESC [ number ~: the VT220 editing keys and function keys.
std::optional<uint16_t> tilde_word(int number, int modifier) {
  switch (number) {
    case 1:
    case 7:
      return extended_word(Extended::home, modifier);
    case 2:
      return extended_word(Extended::insert, modifier);
    case 3:
      return extended_word(Extended::del, modifier);
    case 4:
    case 8:
      return extended_word(Extended::end, modifier);
    case 5:
      return extended_word(Extended::page_up, modifier);
    case 6:
      return extended_word(Extended::page_down, modifier);
    case 23:
    case 24:
      return function_key_word(number - 23 + 11, modifier);
  }
  // F1..F5 are 11..15 and F6..F10 are 17..21: 16 was skipped on the VT220.
  if (number >= 11 && number <= 15) return function_key_word(number - 10, modifier);
  if (number >= 17 && number <= 21) return function_key_word(number - 11, modifier);
  return std::nullopt;
}

std::optional<uint16_t> csi_word(std::string_view parameters, char final) {
  // A private marker starts a report (mouse, cursor position), never a key.
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') return std::nullopt;
  const std::vector<int> numbers = parse_parameters(parameters);
  const int modifier = numbers.size() >= 2 ? numbers[1] : 1;
  if (final == '~') return tilde_word(numbers[0], modifier);
  if (final == 'Z') return 0x0F00;  // Shift+Tab
  return cursor_final_word(final, modifier);
}

// ESC O final: cursor and function keys in application mode, and the keypad in application
// keypad mode, which tells its keys from the main block's.
std::optional<uint16_t> ss3_word(std::string_view parameters, char final) {
  const int modifier = parameters.empty() ? 1 : parse_parameters(parameters)[0];
  switch (final) {
    case 'k':
      return 0x4E2B;  // grey +
    case 'm':
      return 0x4A2D;  // grey -
    case 'j':
      return 0x372A;  // grey *
    case 'o':
      return 0x352F;  // grey /
    case 'M':
      return 0x1C0D;  // keypad Enter
    case 'n':
      return 0x532E;  // keypad .
  }
  if (final >= 'p' && final <= 'y') {
    // Keypad 0..9 with Num Lock on: the digit and the keypad key's scan code.
    constexpr uint8_t keypad_scans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                          0x4C, 0x4D, 0x47, 0x48, 0x49};
    const int digit = final - 'p';
    return static_cast<uint16_t>(keypad_scans[digit] << 8 | ('0' + digit));
  }
  return cursor_final_word(final, modifier);
}

// Where an escape sequence's final byte is, or npos while it is still coming. Parameter
// bytes are 30h..3Fh, intermediates 20h..2Fh, the final 40h..7Eh.
constexpr size_t unfinished = std::string::npos;
constexpr size_t broken = unfinished - 1;
size_t find_final(std::string_view body) {
  for (size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<uint8_t>(body[i]);
    if (c >= 0x40 && c <= 0x7E) return i;
    if (c < 0x20 || c > 0x3F) return broken;
  }
  return unfinished;
}

size_t utf8_length(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

enum class Step { wait, again };

// Settles as much of keys.pending as can be settled. `again`: something was taken off the
// front and the rest should be looked at once more.
Step settle_once(TerminalKeys& keys, std::vector<uint16_t>& words) {
  std::string& p = keys.pending;
  const auto first = static_cast<uint8_t>(p[0]);
  auto take = [&](size_t count, std::optional<uint16_t> word) {
    if (word) words.push_back(*word);
    p.erase(0, count);
    return Step::again;
  };

  if (first != esc) {
    // A character the US layout does not type (UTF-8 from another layout) is taken whole so
    // that its bytes are not read as keys, and dropped: the terminal cannot say which key it
    // was.
    if (first >= 0xC0) return p.size() < utf8_length(first) ? Step::wait : take(p.size(), {});
    return take(1, plain_byte_word(first));
  }
  if (p.size() < 2) return Step::wait;

  const char kind = p[1];
  if (kind == '[' || kind == 'O') {
    std::string_view body = std::string_view(p).substr(2);
    // The Linux console sends F1..F5 as ESC [ [ A..E.
    if (kind == '[' && !body.empty() && body[0] == '[') {
      if (body.size() < 2) return Step::wait;
      const char letter = body[1];
      return take(4, letter >= 'A' && letter <= 'E'
                         ? std::optional<uint16_t>(function_key_word(letter - 'A' + 1, 1))
                         : std::nullopt);
    }
    const size_t at = find_final(body);
    if (at == unfinished) {
      if (p.size() > longest_sequence_bytes) {
        keys.skipping = true;
        return take(p.size(), {});
      }
      return Step::wait;
    }
    if (at == broken) {
      // Drop the broken start; the byte that broke it may begin a key of its own.
      return take(p.size() - 1, {});
    }
    const std::string_view parameters = body.substr(0, at);
    const char final = body[at];
    return take(2 + at + 1,
                kind == '[' ? csi_word(parameters, final) : ss3_word(parameters, final));
  }
  if (static_cast<uint8_t>(kind) == 0x1B) return take(1, key_esc);
  if (auto word = alt_byte_word(static_cast<uint8_t>(kind))) return take(2, word);
  // ESC before a byte that has no Alt form: the Esc key, then that byte as itself.
  return take(1, key_esc);
}

void settle(TerminalKeys& keys, std::vector<uint16_t>& words) {
  while (!keys.pending.empty() && settle_once(keys, words) == Step::again) {
  }
}

}  // namespace

void terminal_keys_feed(TerminalKeys& keys, std::string_view bytes, std::vector<uint16_t>& words) {
  for (char byte : bytes) {
    if (keys.skipping) {
      const auto c = static_cast<uint8_t>(byte);
      if (c >= 0x20 && c <= 0x3F) continue;
      keys.skipping = false;
      if (c <= 0x7E && c >= 0x40) continue;
    }
    keys.pending += byte;
    settle(keys, words);
  }
}

void terminal_keys_timed_out(TerminalKeys& keys, std::vector<uint16_t>& words) {
  const std::string& p = keys.pending;
  if (p.size() == 1 && p[0] == esc) {
    words.push_back(key_esc);
  } else if (p.size() == 2 && p[0] == esc) {
    // Alt+[ and Alt+O look like the start of a sequence until nothing follows.
    if (auto word = alt_byte_word(static_cast<uint8_t>(p[1]))) words.push_back(*word);
  }
  keys.pending.clear();
  keys.skipping = false;
}
