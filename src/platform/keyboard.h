// The BIOS keyboard: its buffer of key words, the shift state, and the key timeline that
// feeds them in tests and batch runs.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"

// Shift state bits as the BIOS reports them.
namespace shift_bits {
constexpr uint8_t right_shift = 0x01;
constexpr uint8_t left_shift = 0x02;
constexpr uint8_t ctrl = 0x04;
constexpr uint8_t alt = 0x08;
}  // namespace shift_bits

constexpr uint16_t key_esc = 0x011B;
// The keys that steer a command of several files, besides ending the picture as any key.
constexpr uint16_t key_quit = 0x1071;       // q: no more files
constexpr uint16_t key_backspace = 0x0E08;  // the previous file next
constexpr uint16_t key_page_up = 0x4900;    // likewise

struct TimelineEvent {
  enum class Kind { key, wait, shift_down, shift_up, alt_down, alt_up } kind;
  uint32_t value = 0;  // the key word, or the ticks of a wait
};

struct Keyboard {
  std::deque<uint16_t> buffer;
  uint8_t shift_state = 0;

  std::vector<TimelineEvent> timeline;
  size_t next_event = 0;
  uint32_t reached_tick = 0;  // when the previous token was reached
  // Once the timeline is used up (or the window is closed) every read gives Esc, so that
  // every run ends.
  bool timeline_given = false;
  bool esc_forever = false;
  // A batch run has no keyboard at all: nothing is ever waiting, and a read gives Esc.
  bool attached = true;

  // DOS read character gives an extended key in two reads: 0, then this scan code.
  int pending_scan = -1;

  // The last key the program read, or found waiting with a test (such a key ends a timed
  // hold and stays in the buffer): what ends a picture, and so what a command of several
  // files does next.
  uint16_t deciding_key = 0;
  bool deciding_key_waiting = false;
};

inline Keyboard keyboard = {};

// Parses a key timeline; on a token it cannot take returns why, naming the token.
std::optional<std::string> parse_timeline(std::string_view text,
                                          std::vector<TimelineEvent>& events);
void keyboard_start(std::vector<TimelineEvent> timeline, bool timeline_given);

// What the presenters tell the keyboard and ask of it.
void keyboard_push(uint16_t word);
size_t keyboard_waiting_keys();
void keyboard_set_shift_state(uint8_t bits);
// The user can type no more (the window was closed, the terminal went away): from now on
// every read or test gives Esc, so the program ends through its own exits.
void keyboard_end_with_esc();
bool keyboard_has_timeline();
// The keyboard of a batch run: no key will ever come.
void keyboard_detach();
// The user can type no more: the window was closed or the terminal went away.
bool keyboard_ended();
// The key that ended the run now over (0 when it read none), taken from the buffer when it
// was only found waiting, so the next run does not see it again.
uint16_t keyboard_take_deciding_key();

// Key words of a US 101-key keyboard.
std::optional<uint16_t> key_word_for_char(char c);                 // as typed, Shift included
std::optional<uint16_t> key_word_for_name(std::string_view name);  // Esc, F1, Up, Grey+ ...
std::optional<uint16_t> alt_key_word(char letter);
std::optional<uint16_t> ctrl_key_word(char letter);
