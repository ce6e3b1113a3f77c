// PNG shots: what each filter, compression level and strategy costs and gives on the kinds of
// screen the program shows: a 256-colour photograph, flat areas of few colours, a 320x200
// picture, the palette editor's grid over a picture, and console text in a graphics mode.
// The counters show each setting's bytes; the shots use the one chosen from these figures.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/present/shots.h"
#include "platform/vga.h"

namespace {

struct Screen {
  const char* name;
  uint16_t width, height;
  std::vector<uint8_t> rgb;
};

// A 256-colour picture in mode 101h or 13h, made by `index(x, y)` through a smooth palette.
template <typename Index>
Screen indexed_screen(const char* name, uint16_t mode, Index index) {
  vga_power_on(VesaProfile{});
  vga.mode = mode;
  vga_select_memory_model();
  for (int i = 0; i < 256; ++i) {
    vga.dac[i] = {uint8_t(32 + 31 * std::sin(i / 20.0)), uint8_t(i / 4), uint8_t((i * 7) % 64)};
  }
  for (uint32_t y = 0; y < vga_height(); ++y) {
    for (uint32_t x = 0; x < vga_width(); ++x) vga.memory[y * vga_width() + x] = index(x, y);
  }
  Screen screen{name, vga_width(), vga_height(), {}};
  vga_render_rgb(screen.rgb);
  return screen;
}

const std::vector<Screen>& screens() {
  static const std::vector<Screen> all = [] {
    std::vector<Screen> s;
    s.push_back(indexed_screen("photo", video_mode::vesa256, [](uint32_t x, uint32_t y) {
      return uint8_t(128 + 60 * std::sin(x / 37.0) + 60 * std::cos(y / 23.0) + (x * y % 7));
    }));
    s.push_back(indexed_screen("flat", video_mode::vesa256, [](uint32_t x, uint32_t y) {
      return uint8_t((x / 80 + y / 60 * 3) % 6);
    }));
    s.push_back(indexed_screen("320x200", video_mode::linear256, [](uint32_t x, uint32_t y) {
      return uint8_t(x < 200 && y < 150 ? (x / 4 + y / 4) % 40 : 0);
    }));
    s.push_back(indexed_screen("grid", video_mode::vesa256, [](uint32_t x, uint32_t y) {
      if (x >= 368 && y < 176) return uint8_t((x - 368) / 17 + 16 * (y / 11));
      return uint8_t((x / 3 + y / 2) % 200);
    }));
    s.push_back(indexed_screen("text", video_mode::vesa256, [](uint32_t x, uint32_t y) {
      return uint8_t(y < 160 && ((x * 7 + y * 3) % 11 < 3) ? 15 : 0);
    }));
    return s;
  }();
  return all;
}

void encode_all(benchmark::State& state, PngSettings settings) {
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Screen& screen : screens()) {
      bytes += encode_png(screen.rgb, screen.width, screen.height, settings).size();
    }
  }
  state.counters["bytes"] = double(bytes);
  for (const Screen& screen : screens()) {
    state.counters[screen.name] =
        double(encode_png(screen.rgb, screen.width, screen.height, settings).size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The shots used "all filters, level 1" before; "up, level 4" made every one of these
  // screens smaller at about 55% of its instructions (valgrind --tool=callgrind), where
  // levels 2 and 3 made the 320x200 screen larger.
  const struct {
    const char* name;
    PngSettings settings;
  } candidates[] = {
      {"all filters, level 1", {PNG_ALL_FILTERS, 1, Z_DEFAULT_STRATEGY}},
      {"up, level 2", {PNG_FILTER_UP, 2, Z_DEFAULT_STRATEGY}},
      {"up, level 3", {PNG_FILTER_UP, 3, Z_DEFAULT_STRATEGY}},
      {"up, level 4", {PNG_FILTER_UP, 4, Z_DEFAULT_STRATEGY}},
      {"no filter, level 6", {PNG_FILTER_NONE, 6, Z_DEFAULT_STRATEGY}},
      {"paeth, level 4", {PNG_FILTER_PAETH, 4, Z_DEFAULT_STRATEGY}},
      {"up, run-length", {PNG_FILTER_UP, 6, Z_RLE}},
  };
  for (const auto& candidate : candidates) {
    benchmark::RegisterBenchmark(candidate.name, encode_all, candidate.settings)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
