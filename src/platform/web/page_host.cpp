#include "platform/web/page_host.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/web/page_presenter.h"

namespace {

ProgramEntry program = nullptr;
CommandStart command_start = nullptr;

// The files of the next choice, in the order chosen.
std::vector<std::string> inputs;

// The free space DOS reports: the page has no disk, and this much is a generous room for
// what the tools write.
constexpr const char* free_kb = "262144";

// The command line a choice makes: the files, then the option word.
int run_choice(const std::string& option_word) {
  std::vector<std::string> words = {"ornu"};
  words.insert(words.end(), inputs.begin(), inputs.end());
  if (!option_word.empty()) words.push_back(option_word);
  // The program may change its arguments in place, as C programs may.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return run_command(static_cast<int>(words.size()), argv.data(), program, command_start);
}

}  // namespace

void page_serve(ProgramEntry entry, CommandStart start) {
  program = entry;
  command_start = start;
}

extern "C" {

// One file of the next choice, already in the current directory.
EMSCRIPTEN_KEEPALIVE void page_input(const char* name) {
  inputs.emplace_back(name);
}

// Shows the files of the choice in turn with the option word (empty: none), on the key
// timeline `keys` (nullptr: none) and the virtual or the real clock. Gives the exit code as
// the ornu command would, or -1 when the page gave the runs up.
EMSCRIPTEN_KEEPALIVE int page_run(const char* option_word, const char* keys, int virtual_clock) {
  setenv("ORNU_DISPLAY", virtual_clock ? "none" : "window", 1);
  if (keys) {
    setenv("ORNU_KEYS", keys, 1);
  } else {
    unsetenv("ORNU_KEYS");
  }
  setenv("ORNU_FREE_KB", free_kb, 1);
  int code = 1;
  try {
    code = run_choice(option_word);
  } catch (const PageRunAbandoned&) {
    code = -1;
  } catch (const std::bad_alloc&) {
    std::fputs("ornu: the page has no memory left for this run\n", stderr);
  }
  machine_stop();
  inputs.clear();
  return code;
}
}
