// PNG shots: what the encoder costs and gives on the kinds of screen the program shows: a
// 256-colour photograph, flat areas of few colours, a 320x200 picture, the palette editor's
// grid over a picture, console text in a graphics mode, and two hi-colour pictures. Each screen
// is timed from the adapter's memory to the PNG's bytes, as a shot takes it; the counters
// show the bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/present/shots.h"
#include "platform/vga.h"

namespace {

// A picture in mode 101h or 13h, a register at each pixel made by `index(x, y)`, through a
// smooth palette.
template <typename Index>
void indexed_screen(uint16_t mode, Index index) {
  vga_power_on(VesaProfile{});
  vga.mode = mode;
  vga_select_memory_model();
  for (int i = 0; i < 256; ++i) {
    vga.dac[i] = {uint8_t(32 + 31 * std::sin(i / 20.0)), uint8_t(i / 4), uint8_t((i * 7) % 64)};
  }
  for (uint32_t y = 0; y < vga_height(); ++y) {
    for (uint32_t x = 0; x < vga_width(); ++x) vga.memory[y * vga_width() + x] = index(x, y);
  }
}

// A smooth picture in mode 110h: far more than 256 colours.
void hicolour_screen() {
  vga_power_on(VesaProfile{});
  vga.mode = video_mode::vesa32k;
  vga_select_memory_model();
  for (uint32_t y = 0; y < vga_height(); ++y) {
    for (uint32_t x = 0; x < vga_width(); ++x) {
      const uint16_t word = uint16_t(x * 31 / 639 << 10 | y * 31 / 479 << 5 | (x + y) % 32);
      vga.memory[2 * (y * vga_width() + x)] = uint8_t(word);
      vga.memory[2 * (y * vga_width() + x) + 1] = uint8_t(word >> 8);
    }
  }
}

// The benchmark's photograph (bench/compare) as a 24-bit BMP shows it in mode 111h.
void hicolour_photo() {
  vga_power_on(VesaProfile{});
  vga.mode = video_mode::vesa64k;
  vga_select_memory_model();
  for (uint32_t y = 0; y < vga_height(); ++y) {
    const auto green = uint32_t(128 + 120 * std::sin(y / 53.0));
    for (uint32_t x = 0; x < vga_width(); ++x) {
      const auto red = uint32_t(128 + 120 * std::sin(x / 97.0 + y / 211.0));
      const uint32_t blue = (x * y) >> 10 & 255;
      const auto word = uint16_t((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
      vga.memory[2 * (y * vga_width() + x)] = uint8_t(word);
      vga.memory[2 * (y * vga_width() + x) + 1] = uint8_t(word >> 8);
    }
  }
}

void photo() {
  indexed_screen(video_mode::vesa256, [](uint32_t x, uint32_t y) {
    return uint8_t(128 + 60 * std::sin(x / 37.0) + 60 * std::cos(y / 23.0) + (x * y % 7));
  });
}
void flat() {
  indexed_screen(video_mode::vesa256,
                 [](uint32_t x, uint32_t y) { return uint8_t((x / 80 + y / 60 * 3) % 6); });
}
void small() {
  indexed_screen(video_mode::linear256, [](uint32_t x, uint32_t y) {
    return uint8_t(x < 200 && y < 150 ? (x / 4 + y / 4) % 40 : 0);
  });
}
void grid() {
  indexed_screen(video_mode::vesa256, [](uint32_t x, uint32_t y) {
    if (x >= 368 && y < 176) return uint8_t((x - 368) / 17 + 16 * (y / 11));
    return uint8_t((x / 3 + y / 2) % 200);
  });
}
void text() {
  indexed_screen(video_mode::vesa256, [](uint32_t x, uint32_t y) {
    return uint8_t(y < 160 && ((x * 7 + y * 3) % 11 < 3) ? 15 : 0);
  });
}

// The screen as a shot takes it: registers or RGB, then the PNG.
void shoot(benchmark::State& state, void (*screen)()) {
  screen();
  ShotPicture picture;
  std::vector<uint8_t> rgb, bytes;
  for (auto _ : state) {
    shot_render(picture, rgb);
    bytes = shot_png(picture);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(bytes.size());
  state.counters["palette"] = double(!picture.palette.empty());
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    void (*screen)();
  } screens[] = {{"photo", photo},
                 {"flat", flat},
                 {"320x200", small},
                 {"grid", grid},
                 {"text", text},
                 {"hi-colour", hicolour_screen},
                 {"hi-colour photograph", hicolour_photo}};
  for (const auto& screen : screens) {
    benchmark::RegisterBenchmark(screen.name, shoot, screen.screen)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
