// One 640x480 frame through the window presenter: the adapter's picture rendered, put in
// the window's texture, scaled and presented. Without a display server SDL's offscreen
// driver stands in, so the number then leaves out the display server's own work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/pc.h"
#include "platform/present/window.h"
#include "platform/vga.h"

namespace {

bool any_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// A picture whose every pixel differs from its neighbours, in the given mode.
void fill_adapter(uint16_t mode) {
  vga_power_on(VesaProfile{});
  if (mode < 0x100) {
    bios_video_set_mode(static_cast<uint8_t>(mode));
  } else {
    vesa_bios_set_mode(mode);
  }
  for (int i = 0; i < 256; ++i) {
    vga.dac[i] = {uint8_t(i % 64), uint8_t(i * 7 % 64), uint8_t(i * 13 % 64)};
  }
  uint32_t seed = 12345;
  for (auto& byte : vga.memory) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<uint8_t>(seed >> 24);
  }
}

void frame(benchmark::State& state) {
  fill_adapter(static_cast<uint16_t>(state.range(0)));
  window_present_now();  // a new mode's texture comes with its first frame
  for (auto _ : state) {
    ++vga.generation;
    window_present_now();
  }
}

}  // namespace

BENCHMARK(frame)->Arg(0x101)->Arg(0x111)->Arg(0x12)->Unit(benchmark::kMillisecond);

// SDL's video starts once per process, as in the program: a second start after OpenGL was
// used can fail.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!any_display()) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  std::string why_not;
  const Presenter& window = window_presenter();
  std::optional<std::string> error;
  if (!window_display_reachable(why_not)) error = why_not;
  if (!error) error = window.open();
  if (error) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  window.close();
  benchmark::Shutdown();
  return 0;
}
