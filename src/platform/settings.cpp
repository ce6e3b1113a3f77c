/*
 * Turns the text of the ORNU_* variables into fields of Settings. read_settings asks the lookup
 * for one variable after another and hands a value that is set to its parser, which fills its
 * field and returns nothing, or returns an error line. The first error ends the reading, and the
 * fields filled before it keep their new values. No pointer from the lookup is kept: texts are
 * copied into strings.
 */
#include "platform/settings.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// For a scale of 0 the line reads "ORNU_SCALE=0: expected a whole number from 1 to 16".
std::string bad_value(const char* variable, std::string_view value, const char* expected) {
  std::string line = variable;
  line += "=";
  line += value;
  line += ": ";
  line += expected;
  return line;
}

// The items of a comma list as reading up to each comma gives them: a comma at the very end
// ends the last item and starts none.
std::vector<std::string_view> comma_items(std::string_view text) {
  // An empty text gives no items, while "101,,110" gives an empty one in the middle. The items are
  // views into `text` and must not outlive it.
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// Decimal or 0x hexadecimal, the whole text, within `limit`.
std::optional<uint64_t> parse_number(std::string_view text, uint64_t limit) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  // A bare "0x" stays decimal and fails at the x. A leading zero does not mean octal: "010" is
  // ten.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Checked after every digit, so the value is at most `limit` before the next multiplication.
    // With the largest limit used here, 2^40, a step stays below 2^45 and cannot overflow 64 bits.
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The value a table gives a word, or nothing for a word it does not hold.
template <typename Value, size_t Count>
std::optional<Value> word_value(const std::pair<const char*, Value> (&words)[Count],
                                const char* value) {
  for (const auto& [word, meaning] : words) {
    if (std::strcmp(value, word) == 0) return meaning;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_display(const char* value, Settings& settings) {
  static constexpr std::pair<const char*, DisplayKind> kinds[] = {
      {"window", DisplayKind::window},
      {"terminal", DisplayKind::terminal},
      {"none", DisplayKind::none}};
  // Assigned before the check, so an unknown word also clears a display set earlier.
  settings.display = word_value(kinds, value);
  if (!settings.display) {
    return bad_value("ORNU_DISPLAY", value, "expected window, terminal or none");
  }
  return std::nullopt;
}

// The profile is built aside and stored only when the whole value is good. With "101,-111:4" mode
// 101 is listed with 64 KB, 111 is not listed but still answers a query with 4 KB, and 110 stays
// unlisted with its query failing. A mode named twice keeps the later answer.
std::optional<std::string> parse_vesa(const char* value, Settings& settings) {
  VesaProfile profile;
  if (std::strcmp(value, "off") == 0) {
    profile.present = false;
    settings.vesa = profile;
    return std::nullopt;
  }
  for (auto& mode : profile.modes) {
    mode.listed = false;
    mode.query_ok = false;
  }
  static constexpr const char* expected =
      "expected off, or a comma list of [-]MODE[:GRAN] with MODE 101, 110 or 111 and GRAN a "
      "number of KB or fail";
  bool any = false;
  for (std::string_view rest : comma_items(value)) {
    bool listed = true;
    if (!rest.empty() && rest[0] == '-') {
      listed = false;
      rest.remove_prefix(1);
    }
    std::string_view mode_text = rest.substr(0, rest.find(':'));
    int index = mode_text == "101" ? 0 : mode_text == "110" ? 1 : mode_text == "111" ? 2 : -1;
    // An empty item, as in "101,,110", names no mode and is refused here too.
    if (index < 0) return bad_value("ORNU_VESA", value, expected);
    VesaModeAnswer answer{listed, true, 64};
    if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
      std::string_view gran = rest.substr(colon + 1);
      if (gran == "fail") {
        answer.query_ok = false;
      } else if (auto kb = parse_number(gran, 0xFFFF)) {
        answer.granularity_kb = static_cast<uint16_t>(*kb);
      } else {
        return bad_value("ORNU_VESA", value, expected);
      }
    }
    profile.modes[index] = answer;
    any = true;
  }
  // Reached without a mode only when the value had no items at all.
  if (!any) return bad_value("ORNU_VESA", value, expected);
  settings.vesa = profile;
  return std::nullopt;
}

std::optional<std::string> parse_ticks(const char* value, Settings& settings) {
  // The limit is inclusive: a BIOS day has 0x1800B0 ticks, so this is its last count.
  auto ticks = parse_number(value, 0x1800AF);
  if (!ticks) {
    return bad_value("ORNU_TICKS", value, "expected a tick count from 0 to 1573039 (0x1800AF)");
  }
  settings.ticks = static_cast<uint32_t>(*ticks);
  return std::nullopt;
}

std::optional<std::string> parse_free(const char* value, Settings& settings) {
  auto kb = parse_number(value, uint64_t{1} << 40);
  if (!kb) return bad_value("ORNU_FREE_KB", value, "expected a number of KB");
  // At most 2^40 times 1024, which is 2^50 and fits 64 bits.
  settings.free_bytes = *kb * 1024;
  return std::nullopt;
}

std::optional<std::string> parse_console(const char* value, Settings& settings) {
  // Case is ignored here, unlike in the words that word_value compares.
  if (strcasecmp(value, "cp866") != 0) return bad_value("ORNU_CONSOLE", value, "expected cp866");
  settings.console_cp866 = true;
  return std::nullopt;
}

std::optional<std::string> parse_terminal(const char* value, Settings& settings) {
  static constexpr std::pair<const char*, TerminalDrawing> drawings[] = {
      {"kitty", TerminalDrawing::kitty},
      {"sixel", TerminalDrawing::sixel},
      {"cells", TerminalDrawing::cells}};
  settings.terminal_drawing = word_value(drawings, value);
  if (!settings.terminal_drawing) {
    return bad_value("ORNU_TERMINAL", value, "expected kitty, sixel or cells");
  }
  return std::nullopt;
}

std::optional<std::string> parse_scale(const char* value, Settings& settings) {
  constexpr uint8_t largest_scale = 16;
  const auto scale = parse_number(value, largest_scale);
  // parse_number checks only the upper limit, so 0 has to be refused here.
  if (!scale || *scale == 0) {
    return bad_value("ORNU_SCALE", value, "expected a whole number from 1 to 16");
  }
  settings.window_scale = static_cast<uint8_t>(*scale);
  return std::nullopt;
}

std::optional<std::string> read_settings(Settings& settings, const SettingLookup& lookup) {
  static constexpr struct {
    const char* variable;
    std::optional<std::string> (*parse)(const char*, Settings&);
  } parsers[] = {{"ORNU_DISPLAY", parse_display}, {"ORNU_VESA", parse_vesa},
                 {"ORNU_TICKS", parse_ticks},     {"ORNU_FREE_KB", parse_free},
                 {"ORNU_CONSOLE", parse_console}, {"ORNU_TERMINAL", parse_terminal},
                 {"ORNU_SCALE", parse_scale}};
  for (const auto& p : parsers) {
    // An unset variable leaves its field as the caller had it.
    if (const char* value = lookup(p.variable)) {
      if (auto error = p.parse(value, settings)) return error;
    }
  }
  if (const char* keys = lookup("ORNU_KEYS")) settings.keys = keys;
  if (const char* shots = lookup("ORNU_SHOTS")) settings.shots_dir = shots;
  return std::nullopt;
}
