#include "platform/web/page_presenter.h"

#include <emscripten.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/present/key_table.h"
#include "platform/text_screen.h"
#include "platform/vga.h"

// The page's side of these is Module.page, in site/page.js.
EM_JS(void, page_js_show, (const uint8_t* rgba, int width, int height),
      { Module.page.show(rgba, width, height); });
EM_JS(void, page_js_console, (int fd, const char* bytes, size_t count),
      { Module.page.console(fd, HEAPU8.slice(bytes, bytes + count)); });
EM_JS(void, page_js_key_read, (unsigned count), { Module.page.keyRead(count); });
EM_JS(void, page_js_mode_set, (), { Module.page.modeSet(); });
EM_JS(void, page_js_title, (const char* title), { Module.page.title(UTF8ToString(title)); });
EM_ASYNC_JS(void, page_js_wait, (int ms), { await Module.page.wait(ms); });
EM_ASYNC_JS(void, page_js_yield, (), { await Module.page.yieldToPage(); });

namespace {

// At most about 60 frames a second while the program draws; a wait shows the picture at once.
constexpr double frame_interval_ms = 16;
// Work that never waits gives the page its turn this often, so that it stays responsive.
constexpr double yield_interval_ms = 25;

struct PageState {
  bool graphics_shown = false;  // the canvas holds a picture of the current graphics mode
  uint64_t shown_generation = 0;
  bool text_shown = false;
  uint64_t text_generation = 0;
  double shown_at_ms = 0;
  double yielded_at_ms = 0;
  unsigned key_reads = 0;
  bool abandoned = false;
  KeyTranslator keys{};
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> rgba;
};
PageState state;

// The page writes a key's code name and its text here before it calls page_key_down.
constexpr size_t key_code_bytes = 32, key_text_bytes = 32;
char key_buffer[key_code_bytes + key_text_bytes];

void show_rgb(uint16_t width, uint16_t height) {
  const size_t pixels = size_t{width} * height;
  state.rgba.resize(pixels * 4);
  const uint8_t* from = state.rgb.data();
  uint8_t* to = state.rgba.data();
  for (size_t k = 0; k < pixels; ++k, from += 3, to += 4) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = 0xFF;
  }
  page_js_show(state.rgba.data(), width, height);
}

bool graphics_changed() {
  return !state.graphics_shown || vga.generation != state.shown_generation;
}

void present_graphics() {
  vga_render_rgb(state.rgb);
  show_rgb(vga_width(), vga_height());
  state.graphics_shown = true;
  state.text_shown = false;
  state.shown_generation = vga.generation;
  state.shown_at_ms = emscripten_get_now();
}

void present_text() {
  if (state.text_shown && text_screen_generation() == state.text_generation) return;
  state.text_generation = text_screen_generation();
  text_screen_render_rgb(state.rgb, true);
  show_rgb(text_screen_width, text_screen_height);
  state.text_shown = true;
  state.graphics_shown = false;
}

// What the program leaves on the screen while it waits: its picture, or the text screen.
void present_for_wait() {
  if (!vga_is_graphics()) {
    present_text();
  } else if (graphics_changed()) {
    present_graphics();
  }
}

void present_if_due() {
  if (vga_is_graphics() && graphics_changed() &&
      emscripten_get_now() >= state.shown_at_ms + frame_interval_ms) {
    present_graphics();
  }
}

void leave_if_abandoned() {
  if (!state.abandoned) return;
  state.abandoned = false;
  throw PageRunAbandoned{};
}

// The program reads a key.
void key_read() {
  present_for_wait();
  page_js_key_read(++state.key_reads);
}

// A mode set is about to replace the picture.
void before_mode_set() {
  if (!vga_is_graphics()) return;
  if (graphics_changed()) present_graphics();
  page_js_mode_set();
}

std::optional<std::string> page_open() {
  state = {};
  state.yielded_at_ms = emscripten_get_now();
  machine_set_key_read_hook(key_read);
  vga_before_mode_set = before_mode_set;
  return std::nullopt;
}

void page_poll(int wait_ms) {
  leave_if_abandoned();
  if (wait_ms > 0) {
    present_for_wait();
    page_js_wait(wait_ms);
  } else {
    present_if_due();
    if (emscripten_get_now() < state.yielded_at_ms + yield_interval_ms) return;
    page_js_yield();
  }
  state.yielded_at_ms = emscripten_get_now();
  leave_if_abandoned();
}

void page_console(int fd, const char* bytes, size_t count) {
  page_js_console(fd, bytes, count);
}

void page_close() {
  if (vga_is_graphics() && graphics_changed()) present_graphics();
  machine_set_key_read_hook(nullptr);
  state.keys = {};
}

void page_begin_run(const char* title) {
  page_js_title(title);
}

constexpr Presenter presenter = {
    .open = page_open,
    .poll = page_poll,
    .console = page_console,
    .close = page_close,
    .begin_run = page_begin_run,
};

}  // namespace

const Presenter& page_presenter() {
  return presenter;
}

// The page's keys. Each key-down comes with its code name and text in the key buffer,
// `layout_char` being what the key types without Shift and `flags` the BIOS shift flags;
// the answer tells whether the emulated keyboard took the key, so that the browser must not
// act on it.
extern "C" {

EMSCRIPTEN_KEEPALIVE char* page_key_buffer() {
  return key_buffer;
}

EMSCRIPTEN_KEEPALIVE int page_key_down(uint32_t layout_char, uint32_t flags) {
  key_buffer[key_code_bytes - 1] = key_buffer[sizeof key_buffer - 1] = '\0';
  const std::string_view code = key_buffer;
  const char* text = key_buffer + key_code_bytes;
  keyboard_set_shift_state(static_cast<uint8_t>(flags & key_flags::shift_state));
  std::vector<uint16_t> words;
  key_down(state.keys, code, layout_char, static_cast<uint8_t>(flags), words);
  if (*text) key_text(state.keys, text, words);
  key_flush(state.keys, words);
  for (const uint16_t word : words) keyboard_push(word);
  return words.empty() ? 0 : 1;
}

// A key went up, or the page lost the focus: what is still held.
EMSCRIPTEN_KEEPALIVE void page_key_flags(uint32_t flags) {
  keyboard_set_shift_state(static_cast<uint8_t>(flags & key_flags::shift_state));
}

// The run is given up: the wait it is in ends, and the run with it.
EMSCRIPTEN_KEEPALIVE void page_abandon() {
  state.abandoned = true;
}
}
