/*
 * Sorts the arguments into dash options, which fill the fields of a CommandLine, and plain words,
 * which are kept in order. parse_command_line walks the arguments once and passes each dash option
 * to take_option, which moves the shared index past the values it uses. A refusal ends the walk at
 * once, while the thumbnail action is chosen only after it, when all plain words are known.
 */
#include "command/command_line.h"

#include <cstdlib>
#include <cstring>

namespace {

// A whole number from 1 to 4096, or 0.
unsigned size_of(const std::string& word) {
  // Four digits at most keep the number below 10000, so strtoul cannot overflow. 0 doubles as the
  // failure value: "0096" gives 96, while "0" and "5000" both give 0.
  if (word.empty() || word.size() > 4) return 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return 0;
  }
  const unsigned value = unsigned(std::strtoul(word.c_str(), nullptr, 10));
  return value <= 4096 ? value : 0;
}

// The values an option takes from the words after it; false when they are not there.
bool take_values(int argc, char** argv, int& k, int count, std::vector<std::string>& values) {
  // With argc 5, three values fit after k = 1 (1 + 3 < 5) but not after k = 2. On success k rests
  // on the last value, and the caller's loop steps past it.
  if (k + count >= argc) return false;
  for (int n = 0; n < count; ++n) values.emplace_back(argv[++k]);
  return true;
}

void refuse(CommandLine& line, std::string why) {
  line.action = CommandLine::Action::refuse;
  line.refusal = std::move(why) + " (see ornu --help)";
}

// One dash option at argv[k]; false once the line is refused.
bool take_option(CommandLine& line, int argc, char** argv, int& k) {
  const std::string option = argv[k];
  std::vector<std::string> values;
  if (option == "--help" || option == "-h") {
    line.action = CommandLine::Action::help;
  } else if (option == "--version") {
    // Help wins over the version in either order, since the branch above overwrites the action
    // unconditionally.
    if (line.action != CommandLine::Action::help) line.action = CommandLine::Action::version;
  } else if (option == "--shots") {
    if (!take_values(argc, argv, k, 1, values)) {
      refuse(line, "option '--shots' needs a directory");
      return false;
    }
    line.shots_dir = values[0];
  } else if (option == "--thumbnail") {
    if (!take_values(argc, argv, k, 3, values) || size_of(values[0]) == 0) {
      refuse(line, "option '--thumbnail' needs SIZE (1 to 4096), FILE and OUT.png");
      return false;
    }
    line.thumbnail_size = size_of(values[0]);
    line.thumbnail_file = values[1];
    line.thumbnail_out = values[2];
  } else {
    refuse(line, "unknown option '" + option + "'");
    return false;
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  line.words.emplace_back(argc > 0 ? argv[0] : "ornu");
  bool options_end = false;
  bool thumbnail = false;
  for (int k = 1; k < argc; ++k) {
    const char* word = argv[k];
    // A lone "-" and a second "--" both end up among the plain words.
    if (!options_end && std::strcmp(word, "--") == 0) {
      options_end = true;
    } else if (!options_end && word[0] == '-' && word[1] != '\0') {
      if (!take_option(line, argc, argv, k)) return line;
      thumbnail = thumbnail || !line.thumbnail_file.empty();
    } else {
      line.words.emplace_back(word);
    }
  }
  // Help and the version are answered whatever else the line holds.
  if (line.action != CommandLine::Action::run || !thumbnail) return line;
  // words[0] is the program's name, so the first surplus word is words[1].
  if (line.words.size() > 1) {
    refuse(line, "option '--thumbnail' makes one picture, and '" + line.words[1] +
                     "' is a word too many");
    return line;
  }
  line.action = CommandLine::Action::thumbnail;
  return line;
}
