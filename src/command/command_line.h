// The ornu command line as a Linux user writes it: dash options anywhere (--help, -h,
// --version, --shots DIR, --thumbnail SIZE FILE OUT.png) up to a `--`, which ends them; the
// words left are the program's own command line, input files and the option word.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  enum class Action { run, help, version, thumbnail, refuse };
  Action action = Action::run;
  // The program's name, then every word that is no dash option, in order.
  std::vector<std::string> words;
  std::string shots_dir;  // --shots: where the run writes its shots
  unsigned thumbnail_size = 0;
  std::string thumbnail_file, thumbnail_out;
  std::string refusal;  // Action::refuse: what is wrong, for "ornu: ..."
};

CommandLine parse_command_line(int argc, char** argv);
