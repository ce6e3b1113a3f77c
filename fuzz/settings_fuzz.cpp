// The emulated PC's settings and its key timeline, on a small BMP whose palette editor and
// repeated image the keys and the free space reach. The input is the values of the settings,
// one per line; a missing line leaves its setting unset.
#include <string>

#include "one_run.h"

namespace {

constexpr std::array<const char*, 6> variables = {
    "ORNU_KEYS", "ORNU_VESA", "ORNU_TICKS", "ORNU_FREE_KB", "ORNU_DISPLAY", "ORNU_TERMINAL",
};

// An 8-bit BMP of 4 x 2 pixels with a full palette.
std::vector<uint8_t> small_bmp() {
  constexpr uint32_t offset = 14 + 40 + 1024, pixels = 8, size = offset + pixels;
  std::vector<uint8_t> file(size);
  const auto put = [&file](size_t at, uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) file[at + k] = static_cast<uint8_t>(value >> (8 * k));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, size, 4);
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, 4, 4);
  put(22, 2, 4);
  put(26, 1, 2);
  put(28, 8, 2);
  for (uint32_t k = 0; k < 256; ++k) put(54 + 4 * k, k * 0x010305u, 4);
  for (uint32_t k = 0; k < pixels; ++k) file[offset + k] = static_cast<uint8_t>(k * 37);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> picture = small_bmp();
  MemoryRun run;
  run.args = {"PIC.BMP", "/M2"};
  run.files["PIC.BMP"] = picture;
  run.capacity_bytes = 1u << 20;
  size_t variable = 0;
  std::string value;
  for (size_t k = 0; k <= size && variable < variables.size(); ++k) {
    if (k == size || data[k] == '\n') {
      run.settings[variables[variable++]] = value;
      value.clear();
    } else {
      value += static_cast<char>(data[k]);
    }
  }
  run_in_memory(run, ornu_main, ornu_begin_command);
  return 0;
}
