// What the fuzz targets share: the whole program run once on a fresh emulated PC, on files
// held in memory, through the entry the ornu process uses. Every run must end through the
// program's own exits with the sanitizers quiet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/host.h"

namespace fuzz {

// One way of running the program on a fuzzed file.
struct Variant {
  const char* option_word;  // nullptr: none
  const char* keys;         // the key timeline; once it is used up every key is Esc
};

// A run on `size` bytes as the file `name`, on a drive of a megabyte that reports 256 KB
// free: room for what every tool writes from a small file, too little for a header's wildest
// claim, and little enough that no run spends its time writing.
inline MemoryRun run_on(const char* name, const Variant& variant, const uint8_t* data,
                        size_t size) {
  MemoryRun run;
  run.args = {name};
  if (variant.option_word != nullptr) run.args.emplace_back(variant.option_word);
  run.files[name] = std::vector<uint8_t>(data, data + size);
  run.settings["ORNU_KEYS"] = variant.keys;
  run.settings["ORNU_FREE_KB"] = "256";
  run.capacity_bytes = 1u << 20;
  return run;
}

// The input's first byte picks the variant, and with its top bit a disk that fills a few
// hundred bytes into the first output; the rest is the file.
template <size_t N>
void run_picked(const char* name, const std::array<Variant, N>& variants, const uint8_t* data,
                size_t size) {
  if (size < 1) return;
  MemoryRun run = run_on(name, variants[(data[0] & 0x7F) % N], data + 1, size - 1);
  if (data[0] & 0x80) run.capacity_bytes = size + 300;
  run_in_memory(run, ornu_main, ornu_begin_command);
}

}  // namespace fuzz
