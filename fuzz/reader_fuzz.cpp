// Runs the whole program on arbitrary bytes as an input file, in memory, through the same
// entry the ornu process uses. The first byte picks the reader and its option word; the
// run must end through the program's own exits, with the sanitizers quiet.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/host.h"

namespace {

struct Variant {
  const char* name;
  const char* option_word;  // nullptr: none
};

constexpr std::array<Variant, 8> variants = {{
    {"PIC.BMP", nullptr},
    {"PIC.BMP", "/L"},
    {"PIC.BMP", "/M2"},
    {"PIC.GIF", nullptr},
    {"PIC.GIF", "/o2"},
    {"PIC.GIF", "/p"},
    {"PIC.GIF", "/de"},
    {"PIC.PCX", nullptr},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Variant& variant = variants[data[0] % variants.size()];
  MemoryRun run;
  run.args = {variant.name};
  if (variant.option_word) run.args.emplace_back(variant.option_word);
  run.files[variant.name] = std::vector<uint8_t>(data + 1, data + size);
  // A few keys, then Esc for ever: every run ends.
  run.settings["ORNU_KEYS"] = "wait:20 p Right g Esc";
  run.settings["ORNU_FREE_KB"] = "1024";
  run.capacity_bytes = 4u << 20;
  run_in_memory(run, ornu_main);
  return 0;
}
