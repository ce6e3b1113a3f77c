#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/memory_drive.h"
#include "platform/present/presenter.h"
#include "platform/settings.h"

namespace {

// Runs the program until it returns or ends through dos_exit.
int enter(int argc, char** argv, ProgramEntry entry) {
  try {
    const int code = entry(argc, argv);
    machine_stop();
    return code;
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
}

// The faults of the run in memory that wait for the program's key reads.
const std::vector<MemoryRun::Truncation>* truncations = nullptr;
unsigned key_reads = 0;

void cut_files_due() {
  ++key_reads;
  for (const MemoryRun::Truncation& cut : *truncations) {
    if (cut.before_key_read == key_reads) memory_drive_truncate(cut.name.c_str(), cut.length);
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

}  // namespace

int run_program(int argc, char** argv, ProgramEntry entry) {
  Settings settings;
  auto error = read_settings(settings);
  if (!error) error = machine_start(settings);
  if (error) {
    std::fprintf(stderr, "ornu: %s\n", error->c_str());
    return 1;
  }
  return enter(argc, argv, entry);
}

MemoryRunResult run_in_memory(const MemoryRun& run, ProgramEntry entry) {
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
  key_reads = 0;
  machine_set_key_read_hook(cut_files_due);
  result.code = enter(static_cast<int>(words.size()), argv.data(), entry);
  machine_set_key_read_hook(nullptr);
  result.out = std::move(capture.out);
  result.err = std::move(capture.err);
  result.files = memory_drive_unmount();
  return result;
}
