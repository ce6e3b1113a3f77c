// The slow palette method against a plain transcription of its rules, on the same image of
// 4096 used keys (every 12-bit colour, random low bits), in one run: both times, their
// ratio, and a check that both merged alike. The progress display is left out of both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "../tests/oracle/plain_slow_palette.h"
#include "convert/palette_creation.h"
#include "convert/tga_pixel.h"
#include "shared/headers.h"
#include "shared/palette.h"

namespace {

std::vector<std::array<uint8_t, 3>> pixels;
size_t next_pixel_at = 0;

void next_bench_pixel() {
  tga_pixel_bgr = pixels[next_pixel_at++];
}
bool never_used_up(uint64_t) {
  return false;
}

void make_image() {
  std::mt19937 random(4096);
  pixels.clear();
  for (int key = 0; key < 4096; ++key) {
    const auto low = [&random] { return uint8_t(random() & 0xF); };
    pixels.push_back({uint8_t((key & 0xF) << 4 | low()), uint8_t((key >> 4 & 0xF) << 4 | low()),
                      uint8_t((key >> 8) << 4 | low())});
  }
  std::shuffle(pixels.begin(), pixels.end(), random);
}

void count() {
  next_pixel_at = 0;
  next_tga_pixel_routine = next_bench_pixel;
  pass_same_tga_pixels_routine = never_used_up;
  tga_pixel_kind = 8;
  tga_header.width = uint16_t(pixels.size());
  tga_header.height = 1;
  palette = {};
  count_colors();
}

struct Outcome {
  double seconds;
  std::array<uint16_t, color_keys> slots;
  std::array<uint8_t, 768> palette;
};

Outcome timed(void (*method)()) {
  count();
  const auto start = std::chrono::steady_clock::now();
  method();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, color_slots, palette};
}

void BM_SlowPaletteAgainstItsRules(benchmark::State& state) {
  make_image();
  merge_progress = [](uint16_t, uint16_t) {};
  Outcome fast{}, plain{};
  for (auto _ : state) {
    fast = timed(slow_palette);
    plain = timed(plain_slow_palette);
  }
  if (fast.slots != plain.slots || fast.palette != plain.palette) {
    std::fputs("the two methods disagree\n", stderr);
    std::abort();
  }
  state.counters["program_s"] = fast.seconds;
  state.counters["rules_s"] = plain.seconds;
  state.counters["ratio_percent"] = 100 * fast.seconds / plain.seconds;
}

}  // namespace

BENCHMARK(BM_SlowPaletteAgainstItsRules)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
