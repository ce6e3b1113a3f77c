// One 640x480 frame of mode 101h through the terminal presenter's drawings, from adapter
// memory to the bytes for the terminal, as when the picture first comes up: cells for a
// 200x60 terminal, and kitty graphics and sixel at the picture's own size and twice it,
// for mode 111h too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/present/terminal_draw.h"
#include "platform/present/terminal_pixels.h"
#include "platform/vga.h"

namespace {

// A picture in which neighbouring cells differ, so that every cell is sent.
void fill_adapter() {
  vga_power_on(VesaProfile{});
  vga.mode = video_mode::vesa256;
  vga_select_memory_model();
  for (int i = 0; i < 256; ++i) {
    vga.dac[i] = {uint8_t(i % 64), uint8_t(i * 7 % 64), uint8_t(i * 13 % 64)};
  }
  uint32_t seed = 12345;
  for (size_t at = 0; at < size_t{640} * 480; ++at) {
    seed = seed * 1103515245 + 12345;
    vga.memory[at] = static_cast<uint8_t>((at % 640 / 4 + at / 640 / 4 + (seed >> 28)) & 0xFF);
  }
}

// Mode 111h: a photo-like gradient of 5:6:5 words with a little noise, thousands of colours.
void fill_hicolour_adapter() {
  vga_power_on(VesaProfile{});
  vga.mode = video_mode::vesa64k;
  vga_select_memory_model();
  uint32_t seed = 12345;
  for (size_t at = 0; at < size_t{640} * 480; ++at) {
    seed = seed * 1103515245 + 12345;
    const uint32_t x = at % 640, y = at / 640, noise = seed >> 30;
    const uint16_t word = uint16_t((x / 20 + noise) << 11 | (y / 8 + noise) << 5 | (x + y) / 36);
    vga.memory[2 * at] = uint8_t(word);
    vga.memory[2 * at + 1] = uint8_t(word >> 8);
  }
}

void frame(benchmark::State& state, bool truecolor) {
  fill_adapter();
  std::vector<uint8_t> rgb;
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    TerminalCanvas canvas;
    canvas.columns = 200;
    canvas.rows = 60;
    canvas.truecolor = truecolor;
    out.clear();
    vga_render_rgb(rgb);
    terminal_draw(canvas, rgb, vga_width(), vga_height(), out);
    benchmark::DoNotOptimize(out.data());
    bytes = out.size();
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void BM_TerminalFrameTruecolor(benchmark::State& state) {
  frame(state, true);
}
void BM_TerminalFrame256(benchmark::State& state) {
  frame(state, false);
}

// Cells of 10 x 20 pixels: 70 x 26 of them hold the picture once, 140 x 50 twice over.
void pixels(benchmark::State& state, bool kitty) {
  if (state.range(1) != 0) {
    fill_hicolour_adapter();
  } else {
    fill_adapter();
  }
  const int factor = int(state.range(0));
  const PixelLayout layout = terminal_pixel_layout(640, 480, 70 * factor, 25 * factor + 1, 10, 20);
  std::vector<uint8_t> rgb;
  PixelScratch scratch;
  std::string out;
  for (auto _ : state) {
    out.clear();
    vga_render_rgb(rgb);
    if (kitty) {
      kitty_frame(rgb, 640, 480, layout, scratch, out);
    } else {
      sixel_frame(rgb, 640, 480, layout, scratch, out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frame_bytes"] = static_cast<double>(out.size());
  state.counters["width"] = layout.width;
}

void BM_TerminalFrameKitty(benchmark::State& state) {
  pixels(state, true);
}
void BM_TerminalFrameSixel(benchmark::State& state) {
  pixels(state, false);
}

}  // namespace

BENCHMARK(BM_TerminalFrameTruecolor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalFrame256)->Unit(benchmark::kMillisecond);
// Arguments: the factor, and 1 for mode 111h instead of 101h.
BENCHMARK(BM_TerminalFrameKitty)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerminalFrameSixel)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
