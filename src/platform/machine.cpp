#include "platform/machine.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/present/shots.h"
#include "platform/present/terminal.h"
#if ORNU_WITH_SDL
#include "platform/present/window.h"
#endif
#include "platform/vga.h"

namespace {

const Presenter* presenter = &none_presenter();
bool stopped = false;
bool last_run = true;
bool host_console = false;     // the console goes to the process's own streams
uint64_t idle_generation = 0;  // the picture when the program last found nothing to do
unsigned idle_key_tests = 0;   // key tests in a row that found nothing and changed nothing
void (*key_read_hook)() = nullptr;

void flush_console() {
  std::fflush(dos_stdout);
  std::fflush(dos_stderr);
}

// A line the program left open on a terminal (/F's progress) is ended, so that the shell's
// prompt starts on a line of its own. The page's console is no terminal.
void end_open_line() {
#ifndef __EMSCRIPTEN__
  if (host_console && console_stdout_line_open() && isatty(STDOUT_FILENO)) {
    presenter->console(1, "\n", 1);
  }
#endif
}

// A shot that cannot be written ends the run: it must not go on as if it were recorded.
void shoot() {
  shot_take();
  if (!shots_failure().empty()) dos_exit(1);
}

}  // namespace

const Presenter& active_presenter() {
  return *presenter;
}

std::optional<std::string> machine_start(const Settings& settings, const Presenter* forced) {
  std::vector<TimelineEvent> timeline;
  if (auto bad = parse_timeline(settings.keys.value_or(""), timeline)) {
    return "ORNU_KEYS: " + *bad + " in '" + *settings.keys + "'";
  }
  if (auto error = shots_start(settings.shots_dir)) return error;

  // Not value_or: the default probes for a window, which a chosen display must not do.
  DisplayKind kind = DisplayKind::none;
  if (!forced) kind = settings.display ? *settings.display : default_display_kind();
  std::string why_not;
  const Presenter* chosen = forced ? forced : find_presenter(kind, why_not);
  if (!chosen) return why_not;

  bool is_virtual = kind == DisplayKind::none;
  clock_start(is_virtual, settings.ticks);
  // A run without a real keyboard must end: an empty timeline is used up at once, and
  // without any timeline nothing is shown either, so there is no keyboard at all.
  keyboard_start(std::move(timeline), is_virtual || !settings.keys.value_or("").empty());
  if (is_virtual && !settings.keys) keyboard_detach();
  dos_set_free_bytes(settings.free_bytes);
  vga_power_on(settings.vesa);
  vga_before_mode_set = shoot;

  terminal_presenter_use(settings.terminal_drawing);
#if ORNU_WITH_SDL
  window_presenter_use(settings.window_scale);
#endif
  if (auto error = chosen->open()) return error;
  presenter = chosen;
  host_console = forced == nullptr;
  stopped = false;
  last_run = true;
  console_start(forced == nullptr && !settings.console_cp866);
  return std::nullopt;
}

void machine_before_key_read() {
  flush_console();
  shoot();
  presenter->poll(0);
  if (key_read_hook) key_read_hook();
}

void machine_set_key_read_hook(void (*hook)()) {
  key_read_hook = hook;
}

void machine_poll(int wait_ms) {
  presenter->poll(wait_ms);
}

void machine_wait_for_tick() {
  idle_key_tests = 0;
  // Rounded up: woken before the tick, the program would only come back to wait again.
  const int64_t ns = clock_ns_until_next_tick();
  presenter->poll(std::max(1, int((ns + 999'999) / 1'000'000)));
}

void machine_idle_key_test() {
  if (clock_state.is_virtual) return;
  // A loop that draws between its tests (the slow palette's progress) goes on at full speed,
  // its pictures shown at the presenter's frame rate; the key tests of the waits between
  // tick reads cost nothing.
  if (vga.generation != idle_generation) {
    idle_generation = vga.generation;
    idle_key_tests = 0;
    return;
  }
  constexpr unsigned tests_before_a_wait = 64;
  if (++idle_key_tests >= tests_before_a_wait) machine_wait_for_tick();
}

void machine_begin_run(const char* title, bool last) {
  last_run = last;
  dos_stdout_binary(false);
  if (presenter->begin_run) presenter->begin_run(title);
}

void machine_end_run() {
  if (last_run) {
    machine_stop();
    return;
  }
  flush_console();
  shot_take();
}

void machine_stop() {
  if (stopped) return;
  stopped = true;
  flush_console();
  shot_take();
  end_open_line();
  presenter->close();
}

const std::string& machine_failure() {
  return shots_failure();
}
