/*
 * Sorts the bytes a terminal sends into replies to the start-up query and everything else. Each
 * feed call puts the held-back bytes in front of the new ones and tries every ESC as the start of
 * a reply, which either updates the answers, needs more bytes or turns out to be typed input. Once
 * the device attributes have come, all later bytes go straight to the typed ones. A flush gives up
 * on whatever is still held back.
 */
#include "platform/present/terminal_answers.h"

#include <charconv>

namespace {

// Whether a CSI sequence's parameters, separated by ";", hold `wanted`.
bool parameters_hold(std::string_view parameters, std::string_view wanted) {
  size_t at = 0;
  while (at <= parameters.size()) {
    size_t end = parameters.find(';', at);
    if (end == std::string_view::npos) end = parameters.size();
    // Whole fields are compared: "62;4;22" holds "4", but "64;1" does not.
    if (parameters.substr(at, end - at) == wanted) return true;
    at = end + 1;
  }
  return false;
}

void take_cell_size(TerminalAnswers& answers, std::string_view parameters) {
  // 6 ; height ; width
  const size_t first = parameters.find(';');
  if (first == std::string_view::npos || parameters.substr(0, first) != "6") return;
  const size_t second = parameters.find(';', first + 1);
  if (second == std::string_view::npos) return;
  const auto number = [](std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters make the number 0, so a reply with a fourth field leaves the cell size
    // as it was.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
  };
  const int height = number(parameters.substr(first + 1, second - first - 1));
  const int width = number(parameters.substr(second + 1));
  if (width > 0 && height > 0 && width < 1000 && height < 1000) {
    answers.cell_width = width;
    answers.cell_height = height;
  }
}

// How many bytes of `text`, which starts with ESC, one answer takes; 0 when it is not
// complete yet, and npos when it is no answer.
size_t answer_length(TerminalAnswers& answers, std::string_view text) {
  // A lone ESC may be a key or the start of a reply; it waits for more bytes or a flush.
  if (text.size() < 2) return 0;
  if (text[1] == '_') {
    const size_t end = text.find("\x1b\\", 2);
    if (end == std::string_view::npos) return 0;
    const std::string_view body = text.substr(2, end - 2);
    if (body.substr(0, 1) == "G" && body.find(";OK") != std::string_view::npos) {
      answers.kitty = true;
    }
    // A reply without OK is consumed too, leaving `kitty` as it was.
    return end + 2;
  }
  if (text[1] != '[') return std::string_view::npos;
  // Parameters, then one final byte.
  size_t at = 2;
  while (at < text.size() &&
         ((text[at] >= '0' && text[at] <= '9') || text[at] == ';' || text[at] == '?')) {
    ++at;
  }
  if (at == text.size()) return 0;
  const std::string_view parameters = text.substr(2, at - 2);
  if (text[at] == 'c' && parameters.substr(0, 1) == "?") {
    answers.answered = true;
    answers.sixel = parameters_hold(parameters.substr(1), "4");
    return at + 1;
  }
  if (text[at] == 't' && parameters.substr(0, 2) == "6;") {
    take_cell_size(answers, parameters);
    return at + 1;
  }
  // An arrow key such as ESC [ A ends here.
  return std::string_view::npos;
}

}  // namespace

void terminal_answers_feed(TerminalAnswers& answers, std::string_view bytes) {
  std::string text = answers.pending;
  text.append(bytes);
  answers.pending.clear();
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\x1b' || answers.answered) {
      answers.typed += text[at++];
      continue;
    }
    const size_t length = answer_length(answers, std::string_view(text).substr(at));
    if (length == 0) {
      answers.pending = text.substr(at);
      return;
    }
    if (length == std::string_view::npos) {
      // Only the ESC is passed on; the loop then takes the bytes after it one by one, keeping
      // their order.
      answers.typed += text[at++];
      continue;
    }
    at += length;
  }
}

void terminal_answers_flush(TerminalAnswers& answers) {
  // Pending bytes came after all those already in `typed`, so appending keeps the order.
  answers.typed += answers.pending;
  answers.pending.clear();
}
