#include "platform/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory_drive.h"
#include "platform/present/presenter.h"
#include "platform/settings.h"

namespace {

// Runs the program until it returns or ends through dos_exit.
int enter(int argc, char** argv, ProgramEntry entry) {
  try {
    const int code = entry(argc, argv);
    machine_end_run();
    return code;
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
}

// The faults of the run in memory that wait for the program's key reads.
const std::vector<MemoryRun::Truncation>* truncations = nullptr;
const std::vector<MemoryRun::Replacement>* replacements = nullptr;
unsigned key_reads = 0;

void cut_files_due() {
  ++key_reads;
  for (const MemoryRun::Truncation& cut : *truncations) {
    if (cut.before_key_read == key_reads) memory_drive_truncate(cut.name.c_str(), cut.length);
  }
  for (const MemoryRun::Replacement& moved : *replacements) {
    if (moved.before_key_read == key_reads) memory_drive_replace(moved.name.c_str(), moved.bytes);
  }
}

// The console of a run in memory: kept, not shown.
struct Capture {
  std::string out;
  std::string err;
};
Capture capture;

constexpr Presenter capture_presenter = {
    .open = []() -> std::optional<std::string> { return std::nullopt; },
    .poll = [](int) {},
    .console = [](int fd, const char* bytes,
                  size_t count) { (fd == 2 ? capture.err : capture.out).append(bytes, count); },
    .close = [] {},
};

// The command line as runs of the program: the first argument and every other that names
// an existing file or directory are input files, each shown by a run of its own with the
// first remaining argument as the option word. Without arguments, the one run of the usage.
std::vector<std::vector<std::string>> runs_of(int argc, char** argv) {
  if (argc < 2) return {{argv[0]}};
  std::vector<std::string> files = {argv[1]};
  std::optional<std::string> option_word;
  for (int k = 2; k < argc; ++k) {
    if (dos_name_exists(argv[k])) {
      files.emplace_back(argv[k]);
    } else if (!option_word) {
      option_word = argv[k];
    }
  }
  std::vector<std::vector<std::string>> runs;
  for (const std::string& file : files) {
    runs.push_back({argv[0], file});
    if (option_word) runs.back().push_back(*option_word);
  }
  return runs;
}

// Which file comes after run `k`, as the key that ended it says: q none, Backspace and
// PgUp the one before (the first again on the first), any other key the next. A number
// past the last means none.
size_t next_run(size_t k, uint16_t key, size_t count) {
  if (key == key_quit) return count;
  if (key == key_backspace || key == key_page_up) return k == 0 ? 0 : k - 1;
  return k + 1;
}

// "Ornu - PIC.BMP": the file's last component, as the program names it.
std::string title_of(const std::vector<std::string>& run) {
  if (run.size() < 2) return "Ornu";
  std::string name = run[1];
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos && slash + 1 < name.size()) name.erase(0, slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return "Ornu - " + name;
}

}  // namespace

int run_command(int argc, char** argv, ProgramEntry entry, CommandStart start) {
  Settings settings;
  auto error = read_settings(settings);
  if (!error) error = machine_start(settings);
  if (error) {
    std::fprintf(stderr, "ornu: %s\n", error->c_str());
    return 1;
  }
  std::vector<std::vector<std::string>> runs = runs_of(argc, argv);
  for (const auto& run : runs) {
    if (run.size() > 1) dos_note_typed_name(run[1]);
  }
  start();
  int highest = 0;
  for (size_t k = 0; k < runs.size();) {
    machine_begin_run(title_of(runs[k]).c_str(), runs.size() == 1);
    // The program may change its arguments in place, as C programs may.
    std::vector<std::string> run = runs[k];
    std::vector<char*> words;
    for (std::string& word : run) words.push_back(word.data());
    words.push_back(nullptr);
    highest = std::max(highest, enter(int(run.size()), words.data(), entry));
    // The files the run left open keep their data, as they would when a process ends.
    std::fflush(nullptr);
    // Closing the window, or a terminal gone, ends every run still to come.
    if (keyboard_ended()) break;
    k = next_run(k, keyboard_take_deciding_key(), runs.size());
  }
  machine_stop();
  return highest;
}

MemoryRunResult run_in_memory(const MemoryRun& run, ProgramEntry entry, CommandStart start) {
  MemoryRunResult result;
  Settings settings;
  const auto lookup = [&run](const char* variable) -> const char* {
    const auto found = run.settings.find(variable);
    return found != run.settings.end() ? found->second.c_str() : nullptr;
  };
  auto error = read_settings(settings, lookup);
  settings.shots_dir.clear();
  memory_drive_mount(run.files, run.capacity_bytes);
  capture = {};
  if (!error) error = machine_start(settings, &capture_presenter);
  if (error) {
    result.code = 1;
    result.err = "ornu: " + *error + "\n";
    result.files = memory_drive_unmount();
    return result;
  }

  // The program may change its arguments in place, as C programs may.
  std::vector<std::string> words = {"ornu"};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  memory_drive_limit_writes(run.write_limit_bytes);
  truncations = &run.truncations;
  replacements = &run.replacements;
  key_reads = 0;
  machine_set_key_read_hook(cut_files_due);
  start();
  result.code = enter(static_cast<int>(words.size()), argv.data(), entry);
  machine_set_key_read_hook(nullptr);
  result.out = std::move(capture.out);
  result.err = std::move(capture.err);
  result.files = memory_drive_unmount();
  return result;
}
