// The processor time a /T3 hold costs in the terminal presenter: the real binary in a pseudo
// terminal, its CPU time over the hold's wall time. A hold waits on the real clock and
// should leave the processor alone; today's figure stays well under half a core.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value));
  put16(out, static_cast<uint16_t>(value >> 16));
}

// A 320x200 8-bit BMP, left half red and right half blue.
std::vector<uint8_t> halves_bmp() {
  constexpr uint32_t width = 320, height = 200, palette_bytes = 256 * 4;
  constexpr uint32_t offset = 14 + 40 + palette_bytes, pixels = width * height;
  std::vector<uint8_t> out = {'B', 'M'};
  put32(out, offset + pixels);
  put32(out, 0);
  put32(out, offset);
  for (uint32_t field : {40u, width, height}) put32(out, field);
  put16(out, 1);
  put16(out, 8);
  for (uint32_t field : {0u, pixels, 2835u, 2835u, 256u, 0u}) put32(out, field);
  std::vector<uint8_t> palette(palette_bytes, 0);
  palette[4 + 2] = 255;  // index 1: red (blue, green, red, reserved)
  palette[8 + 0] = 255;  // index 2: blue
  out.insert(out.end(), palette.begin(), palette.end());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) out.push_back(x < width / 2 ? 1 : 2);
  }
  return out;
}

struct HoldFigures {
  double wall_seconds = 0;
  double cpu_seconds = 0;
};

// Runs `ornu PIC.BMP /T3` on a pseudo terminal in `dir`, reading what it draws, to its end.
HoldFigures run_hold(const std::filesystem::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  winsize size = {25, 80, 0, 0};
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("ORNU_DISPLAY", "terminal", 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    execl(ORNU_BINARY, ORNU_BINARY, "PIC.BMP", "/T3", static_cast<char*>(nullptr));
    _exit(127);
  }
  HoldFigures figures;
  if (child < 0) return figures;
  char bytes[4096];
  for (;;) {
    pollfd drawn = {master, POLLIN, 0};
    if (poll(&drawn, 1, 100) > 0 && read(master, bytes, sizeof bytes) <= 0) break;
    // Left unreaped, so that wait4 below still gets the child's figures.
    siginfo_t ended = {};
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == child) {
      break;
    }
  }
  int status = 0;
  rusage usage = {};
  wait4(child, &status, 0, &usage);
  close(master);
  figures.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                        usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  return figures;
}

void BM_TerminalHoldCpuShare(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ornu-hold-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> bmp = halves_bmp();
  std::ofstream(dir / "PIC.BMP", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  HoldFigures figures;
  for (auto _ : state) figures = run_hold(dir);
  std::filesystem::remove_all(dir);
  state.counters["wall_s"] = figures.wall_seconds;
  state.counters["cpu_s"] = figures.cpu_seconds;
  state.counters["cpu_share"] =
      figures.wall_seconds > 0 ? figures.cpu_seconds / figures.wall_seconds : 0;
}

}  // namespace

BENCHMARK(BM_TerminalHoldCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
