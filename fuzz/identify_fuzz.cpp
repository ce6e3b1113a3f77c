// The command line: the usage, the option word and identification by the file's name. The
// input is the arguments separated by zero bytes; the last field is the content of the file
// the first argument names.
#include <string>

#include "one_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields(1);
  for (size_t k = 0; k < size; ++k) {
    if (data[k] == 0 && fields.size() < 5) {
      fields.emplace_back();
    } else {
      fields.back() += static_cast<char>(data[k]);
    }
  }
  MemoryRun run;
  run.args.assign(fields.begin(), fields.end() - 1);
  if (!run.args.empty() && !run.args[0].empty()) {
    run.files[run.args[0]] = std::vector<uint8_t>(fields.back().begin(), fields.back().end());
  }
  run.settings["ORNU_KEYS"] = "Esc";
  run.settings["ORNU_FREE_KB"] = "256";
  run.capacity_bytes = 1u << 20;
  run_in_memory(run, ornu_main, ornu_begin_command);
  return 0;
}
