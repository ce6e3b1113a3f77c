// The SCN viewer with its scales, the palette editor and the region filters, which write the
// file in place. The input's first byte gives the number of keys and the faults, the next
// bytes the keys, and the rest is the file.
#include <algorithm>
#include <string>

#include "one_run.h"

namespace {

constexpr std::array<const char*, 16> keys = {
    "z",     "p",     "e",     "Up", "Down", "Left", "Right", "Tab",
    "Grey+", "Grey-", "Enter", "F1", "F2",   "Esc",  "g",     "s",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t count = std::min<size_t>(data[0] & 15, size - 1);
  std::string timeline;
  for (size_t k = 1; k <= count; ++k) {
    timeline += keys[data[k] & 15];
    timeline += ' ';
  }
  const size_t skip = 1 + count;
  MemoryRun run = fuzz::run_on("PIC.SCN", {nullptr, timeline.c_str()}, data + skip, size - skip);
  // A file cut by another program while the viewer waits; a disk that fails its writes.
  if (data[0] & 0x10) run.truncations.push_back({"PIC.SCN", (size - skip) / 2, 2});
  if (data[0] & 0x20) run.write_limit_bytes = 64;
  run_in_memory(run, ornu_main, ornu_begin_command);
  return 0;
}
