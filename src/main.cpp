// The ornu process: its dash options, then the program on the emulated PC, set up from the
// ORNU_* environment.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "command/command_line.h"
#include "command/help.h"
#include "command/thumbnail.h"
#include "platform/host.h"

namespace {

// The words the program gets, as a C program's argv.
int run_program(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return run_command(int(words.size()), argv.data(), ornu_main, ornu_begin_command);
}

}  // namespace

int main(int argc, char** argv) {
  host_process_start();
  CommandLine line = parse_command_line(argc, argv);
  switch (line.action) {
    case CommandLine::Action::refuse:
      std::fprintf(stderr, "ornu: %s\n", line.refusal.c_str());
      return 2;
    case CommandLine::Action::help:
      return host_process_end(print_help());
    case CommandLine::Action::version:
      return host_process_end(print_version());
    case CommandLine::Action::thumbnail:
      return host_process_end(make_thumbnail(line));
    case CommandLine::Action::run:
      break;
  }
  if (!line.shots_dir.empty()) {
    // The command-line form of the setting, for batch use: no presenter unless one is asked.
    setenv("ORNU_SHOTS", line.shots_dir.c_str(), 1);
    setenv("ORNU_DISPLAY", "none", 0);
  }
  return host_process_end(run_program(line.words));
}
