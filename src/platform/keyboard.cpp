/*
 * Gives the program its key words, shift state and tick counts out of one shared keyboard record.
 * Words reach the buffer when pushed from outside or when the tokens of a parsed key timeline come
 * due. A key test leaves the front word in the buffer, a read removes it, and the DOS read hands
 * it out as bytes. The clock must be started before keyboard_start, which reads it, and detaching
 * or pushing must come after, because the start resets the whole record.
 */
#include "platform/keyboard.h"

#include <cctype>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// Scan codes of the main block of a US keyboard: the unshifted and shifted character of
// each key that types one.
struct CharKey {
  uint8_t scan;
  char plain;
  char shifted;
};
constexpr CharKey char_keys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

struct NamedKey {
  std::string_view name;
  uint16_t word;
};
constexpr NamedKey named_keys[] = {
    {"Esc", 0x011B}, {"Enter", 0x1C0D}, {"Tab", 0x0F09},   {"Space", 0x3920}, {"Backspace", 0x0E08},
    {"Up", 0x4800},  {"Down", 0x5000},  {"Left", 0x4B00},  {"Right", 0x4D00}, {"Home", 0x4700},
    {"End", 0x4F00}, {"PgUp", 0x4900},  {"PgDn", 0x5100},  {"Ins", 0x5200},   {"Del", 0x5300},
    {"F1", 0x3B00},  {"F2", 0x3C00},    {"F3", 0x3D00},    {"F4", 0x3E00},    {"F5", 0x3F00},
    {"F6", 0x4000},  {"F7", 0x4100},    {"F8", 0x4200},    {"F9", 0x4300},    {"F10", 0x4400},
    {"F11", 0x8500}, {"F12", 0x8600},   {"Grey+", 0x4E2B}, {"Grey-", 0x4A2D}, {"Grey*", 0x372A},
};

// Letters of either case lead to the same key. The range check turns away digits and punctuation,
// which the table also holds, so ctrl_key_word can count on a result from 1 to 26.
const CharKey* find_letter(char letter) {
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (lower < 'a' || lower > 'z') return nullptr;
  for (const auto& k : char_keys) {
    if (k.plain == lower) return &k;
  }
  return nullptr;
}

std::optional<uint32_t> parse_count(std::string_view text) {
  // Nine digits give at most 999,999,999, so the sum below cannot overflow 32 bits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Tokens are told apart by length and prefix, in exact case: "Alt+x" is a key, while "alt+x" falls
// through to the names and fails. A single character stands for itself.
std::optional<TimelineEvent> parse_token(std::string_view token) {
  using Kind = TimelineEvent::Kind;
  static constexpr struct {
    std::string_view name;
    Kind kind;
  } state_tokens[] = {{"shift:down", Kind::shift_down},
                      {"shift:up", Kind::shift_up},
                      {"alt:down", Kind::alt_down},
                      {"alt:up", Kind::alt_up}};
  for (const auto& s : state_tokens) {
    if (token == s.name) return TimelineEvent{s.kind, 0};
  }
  if (token.starts_with("wait:")) {
    if (auto n = parse_count(token.substr(5))) return TimelineEvent{Kind::wait, *n};
    return std::nullopt;
  }
  std::optional<uint16_t> word;
  if (token.size() == 1) {
    word = key_word_for_char(token[0]);
  } else if (token.size() == 5 && token.starts_with("Alt+")) {
    word = alt_key_word(token[4]);
  } else if (token.size() == 6 && token.starts_with("Ctrl+")) {
    word = ctrl_key_word(token[5]);
  } else if (token.size() == 6 && (token.starts_with("0x") || token.starts_with("0X"))) {
    char* end = nullptr;
    std::string digits(token.substr(2));
    unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    // Four digits cannot exceed 0xFFFF, so the cast loses nothing. The first one is checked
    // because strtoul would also take a leading blank or sign.
    if (end && *end == '\0' && std::isxdigit(static_cast<unsigned char>(digits[0]))) {
      word = static_cast<uint16_t>(value);
    }
  } else {
    word = key_word_for_name(token);
  }
  if (!word) return std::nullopt;
  return TimelineEvent{Kind::key, *word};
}

// Takes every timeline token that is due now.
void run_timeline() {
  uint32_t now = clock_peek();
  while (keyboard.next_event < keyboard.timeline.size()) {
    const TimelineEvent& event = keyboard.timeline[keyboard.next_event];
    using Kind = TimelineEvent::Kind;
    switch (event.kind) {
      case Kind::wait:
        // A wait that is not over stays the next event, and the tokens behind it stay untouched
        // until a later call.
        if (ticks_between(keyboard.reached_tick, now) < event.value) return;
        break;
      case Kind::key:
        keyboard.buffer.push_back(static_cast<uint16_t>(event.value));
        break;
      case Kind::shift_down:
        keyboard.shift_state |= shift_bits::left_shift;
        break;
      case Kind::shift_up:
        // Clears both shift bits, though shift:down sets the left one alone.
        keyboard.shift_state &= ~(shift_bits::left_shift | shift_bits::right_shift);
        break;
      case Kind::alt_down:
        keyboard.shift_state |= shift_bits::alt;
        break;
      case Kind::alt_up:
        keyboard.shift_state &= ~shift_bits::alt;
        break;
    }
    // The next wait counts from the tick at which this token was taken, not from when it was due.
    // With "wait:5 a wait:3" started at tick 100 and looked at on tick 107, the key comes at 107
    // and the second wait ends at 110.
    keyboard.reached_tick = now;
    ++keyboard.next_event;
  }
}

// A timeline given but empty is used up from the start. Callers look in the buffer first, so keys
// still waiting there come before the Esc.
bool timeline_used_up() {
  return keyboard.esc_forever ||
         (keyboard.timeline_given && keyboard.next_event >= keyboard.timeline.size());
}

// Virtual clock: the tick at which the pending wait of the timeline ends.
std::optional<uint32_t> next_event_tick() {
  if (keyboard.next_event >= keyboard.timeline.size()) return std::nullopt;
  const TimelineEvent& event = keyboard.timeline[keyboard.next_event];
  if (event.kind != TimelineEvent::Kind::wait) return clock_peek();
  // A wait can run past the end of the day: reached 10 ticks before it, a wait of 15 ends at tick
  // 5.
  return static_cast<uint32_t>((uint64_t{keyboard.reached_tick} + event.value) % ticks_per_day);
}

// Keys and state from the presenter and the timeline.
void pump_input(int wait_ms) {
  // Polling first puts keys pushed meanwhile ahead of the timeline's, and the timeline then sees
  // the clock as it stands after the wait.
  machine_poll(wait_ms);
  run_timeline();
}

// Notes the key the program was just given, read or only found waiting.
uint16_t decide(uint16_t word, bool waiting) {
  keyboard.deciding_key = word;
  keyboard.deciding_key_waiting = waiting;
  return word;
}

}  // namespace

std::optional<uint16_t> key_word_for_char(char c) {
  for (const auto& k : char_keys) {
    if (k.plain == c || k.shifted == c) {
      // Scan code above, character below: 'q' gives 0x1071.
      return static_cast<uint16_t>(k.scan << 8 | static_cast<uint8_t>(c));
    }
  }
  return std::nullopt;
}

std::optional<uint16_t> key_word_for_name(std::string_view name) {
  for (const auto& k : named_keys) {
    if (k.name == name) return k.word;
  }
  return std::nullopt;
}

std::optional<uint16_t> alt_key_word(char letter) {
  // The low byte stays 0, which marks an extended key for dos_read_char: Alt+x is 0x2D00.
  if (const CharKey* k = find_letter(letter)) return static_cast<uint16_t>(k->scan << 8);
  return std::nullopt;
}

std::optional<uint16_t> ctrl_key_word(char letter) {
  if (const CharKey* k = find_letter(letter)) {
    // Ctrl+q has scan code 0x10 and is the 17th letter, which makes 0x1011.
    return static_cast<uint16_t>(k->scan << 8 | (k->plain - 'a' + 1));
  }
  return std::nullopt;
}

// Blanks only separate tokens, so the space key has to be written as "Space". On an error,
// `events` keeps the tokens taken before the bad one.
std::optional<std::string> parse_timeline(std::string_view text,
                                          std::vector<TimelineEvent>& events) {
  events.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[pos]))) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    std::string_view token = text.substr(pos, end - pos);
    auto event = parse_token(token);
    if (!event) return "unknown key token '" + std::string(token) + "'";
    // The BIOS answers 0 when no key is waiting: a key of that word would be taken for none,
    // never read, and a show that tests for keys would wait for ever.
    if (event->kind == TimelineEvent::Kind::key && event->value == 0) {
      return "key word '" + std::string(token) + "' is no key: 0 means that none is waiting";
    }
    events.push_back(*event);
    pos = end;
  }
  return std::nullopt;
}

void keyboard_start(std::vector<TimelineEvent> timeline, bool timeline_given) {
  keyboard = {};
  keyboard.timeline = std::move(timeline);
  keyboard.timeline_given = timeline_given;
  keyboard.reached_tick = clock_peek();
  // Tokens ahead of the first wait take effect here, before the program asks for anything.
  run_timeline();
}

void keyboard_push(uint16_t word) {
  keyboard.buffer.push_back(word);
}

size_t keyboard_waiting_keys() {
  return keyboard.buffer.size();
}

void keyboard_set_shift_state(uint8_t bits) {
  keyboard.shift_state = bits;
}

void keyboard_end_with_esc() {
  keyboard.esc_forever = true;
}

bool keyboard_has_timeline() {
  return keyboard.timeline_given;
}

void keyboard_detach() {
  keyboard.attached = false;
}

bool keyboard_ended() {
  return keyboard.esc_forever;
}

uint16_t keyboard_take_deciding_key() {
  const uint16_t key = keyboard.deciding_key;
  // The front is compared again because the program may have read the key since its test; another
  // key behind it must stay.
  if (keyboard.deciding_key_waiting && !keyboard.buffer.empty() && keyboard.buffer.front() == key) {
    keyboard.buffer.pop_front();
  }
  keyboard.deciding_key = 0;
  keyboard.deciding_key_waiting = false;
  return key;
}

bool keyboard_attached() {
  return keyboard.attached;
}

uint16_t bios_key_test() {
  // Each test costs a virtual tick, so a loop of nothing but tests still gets to the end of a
  // timeline wait.
  if (clock_state.is_virtual) clock_advance(1);
  if (!keyboard.attached) return 0;
  pump_input(0);
  if (!keyboard.buffer.empty()) return decide(keyboard.buffer.front(), true);
  if (timeline_used_up()) return decide(key_esc, false);
  machine_idle_key_test();
  return 0;
}

uint16_t bios_key_read() {
  // Stands outside the loop, so one read takes one shot however long it waits.
  machine_before_key_read();
  if (!keyboard.attached) return decide(key_esc, false);
  for (;;) {
    pump_input(0);
    if (!keyboard.buffer.empty()) {
      uint16_t word = keyboard.buffer.front();
      keyboard.buffer.pop_front();
      return decide(word, false);
    }
    if (timeline_used_up()) return decide(key_esc, false);
    if (clock_state.is_virtual) {
      auto due = next_event_tick();
      // Reached only when no timeline was given: nothing is left to advance the clock to, so the
      // read ends with Esc.
      if (!due) return decide(key_esc, false);
      // Jumps straight to the end of the wait, and the next pass takes the tokens behind it.
      clock_advance(ticks_between(clock_peek(), *due));
    } else if (keyboard.next_event < keyboard.timeline.size()) {
      // Timeline waits count ticks.
      machine_wait_for_tick();
    } else {
      // Only a key ends this wait, and the presenter wakes for one at once.
      pump_input(500);
    }
  }
}

// Lets input in first, so that a change due now is seen. Unlike a key test, it does not advance
// the virtual clock itself.
uint8_t bios_shift_state() {
  pump_input(0);
  return keyboard.shift_state;
}

uint32_t bios_ticks() {
  if (clock_state.is_virtual) {
    clock_advance(1);
    return clock_peek();
  }
  // A program that reads the counter again and again is waiting for it to move: from the
  // third read of the same count on, the machine sleeps until it does (or a key comes).
  // The first two come back at once, so a wait starts from the true count.
  uint32_t now = clock_peek();
  if (now == clock_state.last_read && ++clock_state.same_reads >= 2) {
    machine_wait_for_tick();
    now = clock_peek();
  } else {
    machine_poll(0);
  }
  // If a key ended the sleep and the count is the same, the tally stays, and the next read of that
  // count sleeps again.
  if (now != clock_state.last_read) clock_state.same_reads = 0;
  clock_state.last_read = now;
  return now;
}

// Up (0x4800) comes as 0 and then 0x48, the second call returning without polling. Grey+ (0x4E2B)
// has a character and comes as 0x2B in one call.
int dos_read_char() {
  if (keyboard.pending_scan >= 0) {
    const int scan = keyboard.pending_scan;
    keyboard.pending_scan = -1;
    return scan;
  }
  uint16_t word = bios_key_read();
  if ((word & 0xFF) == 0) keyboard.pending_scan = word >> 8;
  return word & 0xFF;
}
