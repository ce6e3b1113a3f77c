#include "platform/web/page_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory_drive.h"
#include "platform/settings.h"
#include "platform/vga.h"
#include "platform/web/page_presenter.h"

EM_JS(void, page_js_file_out, (const char* name, const uint8_t* bytes, size_t size, int changed),
      { Module.page.fileOut(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size), changed); });

namespace {

ProgramEntry program = nullptr;

// What the page holds of the files chosen, and the room the runs get for what they write.
constexpr size_t page_file_limit = size_t{256} << 20;
constexpr size_t page_output_room = size_t{256} << 20;

// The files of the next run, by name, and their order as chosen.
MemoryFiles chosen;
std::vector<std::string> inputs;
size_t chosen_bytes = 0;

// Runs the program until it returns or ends through dos_exit.
int enter(std::vector<std::string> words) {
  // The program may change its arguments in place, as C programs may.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  try {
    const int code = program(static_cast<int>(words.size()), argv.data());
    machine_end_run();
    return code;
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
}

// "Ornu - PIC.BMP": the file's name as the program upper-cases it.
std::string title_of(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return "Ornu - " + name;
}

// Every input file in turn, each as its own run with the one option word; without files,
// the one run of the usage. Gives the highest exit code.
int run_inputs(const std::string& option_word) {
  if (inputs.empty()) return enter({"ornu"});
  int highest = 0;
  for (size_t k = 0; k < inputs.size(); ++k) {
    const bool last = k + 1 == inputs.size();
    machine_begin_run(title_of(inputs[k]).c_str(), last);
    std::vector<std::string> words = {"ornu", inputs[k]};
    if (!option_word.empty()) words.push_back(option_word);
    highest = std::max(highest, enter(std::move(words)));
    if (last) break;
    std::fflush(nullptr);
    if (keyboard_ended()) {
      machine_stop();
      break;
    }
  }
  return highest;
}

// What an input was before the run: enough to tell whether the run changed it.
struct Fingerprint {
  size_t size;
  size_t digest;
};
using Fingerprints = std::map<std::string, Fingerprint>;

Fingerprint fingerprint_of(const std::vector<uint8_t>& bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {bytes.size(), std::hash<std::string_view>{}(view)};
}

// The files the runs wrote, and the inputs they changed in place, go to the page.
void hand_out_files(const Fingerprints& before, const MemoryFiles& after) {
  for (const auto& [name, bytes] : after) {
    const auto given = before.find(name);
    if (given != before.end()) {
      const Fingerprint now = fingerprint_of(bytes);
      if (now.size == given->second.size && now.digest == given->second.digest) continue;
    }
    page_js_file_out(name.c_str(), bytes.data(), bytes.size(), given != before.end());
  }
}

// The machine of a choice: the settings a command line would read from its environment,
// here the page's: the key timeline of its address, and the clock it asks for.
std::optional<std::string> start_machine(const char* keys, bool virtual_clock) {
  Settings settings;
  const auto lookup = [&](const char* variable) -> const char* {
    if (std::strcmp(variable, "ORNU_DISPLAY") == 0) return virtual_clock ? "none" : "window";
    if (std::strcmp(variable, "ORNU_KEYS") == 0) return keys;
    return nullptr;
  };
  if (auto error = read_settings(settings, lookup)) return error;
  settings.free_bytes = page_output_room;
  if (auto error = machine_start(settings)) return error;
  machine_set_key_read_hook(page_presenter_key_read);
  vga_before_mode_set = page_presenter_before_mode_set;
  return std::nullopt;
}

}  // namespace

void page_serve(ProgramEntry entry) {
  program = entry;
}

extern "C" {

// Room for one chosen file of `size` bytes, which the page then fills; nullptr when the
// page cannot hold it.
EMSCRIPTEN_KEEPALIVE uint8_t* page_file(const char* name, uint32_t size) {
  static uint8_t empty_file;
  if (size > page_file_limit - chosen_bytes) return nullptr;
  try {
    std::vector<uint8_t>& bytes = chosen[name];
    chosen_bytes -= bytes.size();
    bytes.assign(size, 0);
    chosen_bytes += size;
    if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) inputs.emplace_back(name);
    return size > 0 ? bytes.data() : &empty_file;
  } catch (const std::bad_alloc&) {
    chosen.erase(name);
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE uint32_t page_file_limit_bytes() {
  return page_file_limit;
}

EMSCRIPTEN_KEEPALIVE uint32_t page_file_count() {
  return static_cast<uint32_t>(inputs.size());
}

// The files given so far are not to be run after all (the page's choice changed).
EMSCRIPTEN_KEEPALIVE void page_forget_files() {
  chosen = {};
  inputs.clear();
  chosen_bytes = 0;
}
}

extern "C" {

// Runs the files chosen with the option word (empty: none), on the key timeline `keys`
// (nullptr: none) and the virtual or the real clock. The highest exit code of the runs,
// or -1 when the page gave them up. The files are then forgotten: a run is on its own copy.
EMSCRIPTEN_KEEPALIVE int page_run(const char* option_word, const char* keys, int virtual_clock) {
  Fingerprints before;
  for (const auto& [name, bytes] : chosen) before[name] = fingerprint_of(bytes);
  memory_drive_mount(std::move(chosen), chosen_bytes + page_output_room);
  chosen = {};
  chosen_bytes = 0;
  int code = 1;
  bool abandoned = false;
  if (auto error = start_machine(keys, virtual_clock != 0)) {
    page_presenter_error("ornu: " + *error + "\n");
  } else {
    try {
      code = run_inputs(option_word);
    } catch (const PageRunAbandoned&) {
      abandoned = true;
    } catch (const std::bad_alloc&) {
      page_presenter_error("ornu: the page has no memory left for this run\n");
    }
    machine_set_key_read_hook(nullptr);
    machine_stop();
  }
  inputs.clear();
  const MemoryFiles after = memory_drive_unmount();
  if (abandoned) return -1;
  hand_out_files(before, after);
  return code;
}
}
