#include "platform/present/window.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/present/sdl_library.h"
#include "platform/present/terminal_keys.h"
#include "platform/present/tty_keys.h"
#include "platform/present/window_keys.h"
#include "platform/vga.h"

namespace {

// The SDL2 library, loaded once the window is wanted.
const SdlLibrary* sdl = nullptr;

// At most about 60 frames a second: the program may change video memory a byte at a time.
constexpr uint64_t frame_interval_ms = 16;

struct WindowState {
  bool video_started = false;
  // No graphics processor: SDL's own software renderer from the start.
  bool software = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  uint16_t texture_width = 0, texture_height = 0;
  int chosen_width = 0, chosen_height = 0;  // the size this presenter gave the window last
  bool fullscreen = false;
  int windowed_width = 0, windowed_height = 0;  // the size to go back to from full screen

  bool frame_shown = false;  // the texture holds a picture of the current mode
  uint64_t shown_generation = 0;
  uint64_t shown_at_ms = 0;
  bool redraw = false;  // exposed or resized: the same frame again

  // No window comes again: the person closed it, or it could not be made.
  bool window_ended = false;
  std::string title = "Ornu";
  // A run has ended and the next begun: its window stays through text mode until the new
  // run shows a picture of its own.
  bool kept_for_next_run = false;
  KeyTranslator keys{};
  std::vector<uint16_t> words;

  // Text mode has no window; a wait there takes keys from standard input: single keys from
  // a terminal, else a key a line.
  bool at_line_start = true;
  bool stdin_ended = false;
  bool single_keys_tried = false;
  bool single_keys = false;
  TerminalKeys terminal_keys{};
};

WindowState state = {};

// --- X errors --------------------------------------------------------------------------

// An X error as Xlib hands it to a handler, up to the fields read here (we build without
// Xlib's headers; its layout is part of its ABI).
struct XErrorFields {
  int type;
  void* display;
  unsigned long resource;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};
using XErrorHandler = int (*)(void* display, XErrorFields* error);
XErrorHandler previous_x_error_handler = nullptr;

// Requests that SDL still had on their way for a window that is already gone fail
// harmlessly: SDL wakes its event wait by an event sent to its window over a connection of
// its own, and one sent just before the window closes meets it destroyed. Xlib's own
// handler would end the process with exit code 1. Every other error goes where it went.
int on_x_error(void* display, XErrorFields* error) {
  constexpr unsigned char bad_window = 3, bad_drawable = 9;
  if (error->error_code == bad_window || error->error_code == bad_drawable) return 0;
  return previous_x_error_handler ? previous_x_error_handler(display, error) : 0;
}

// Before SDL starts its X11 driver: SDL keeps the handler it finds, calls it from its own
// and puts it back before it closes its connections at the end, when such an error is
// reported. Xlib stays loaded; SDL's driver loads it anyway.
void pass_over_errors_about_gone_windows() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) {
    previous_x_error_handler = set(on_x_error);
  }
}

// Whether the machine has a graphics processor that OpenGL could use: a render node of the
// kernel's graphics drivers, or NVIDIA's own device. Without one, OpenGL is rendered on the
// CPU (Mesa's llvmpipe): dozens of threads and tens of MB to start, and a frame then costs
// several times what SDL's own software renderer needs for one picture.
bool has_graphics_processor() {
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* devices = opendir("/dev/dri");
  if (devices == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(devices)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) found = true;
  }
  closedir(devices);
  return found;
}

bool is_any_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// --- The window ------------------------------------------------------------------------

// The display the mouse is on, where a person is looking.
int display_for_new_window() {
  int x = 0, y = 0;
  sdl->GetGlobalMouseState(&x, &y);
  const SDL_Point mouse = {x, y};
  for (int i = 0; i < sdl->GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds;
    if (sdl->GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&mouse, &bounds)) return i;
  }
  return 0;
}

// The window size that shows the current mode at its first scale.
void first_window_size(int display, int& width, int& height) {
  SDL_Rect usable = {0, 0, 640, 480};
  if (sdl->GetDisplayUsableBounds(display, &usable) != 0) sdl->GetDisplayBounds(display, &usable);
  const int scale = first_window_scale(vga_width(), usable.w, usable.h);
  width = vga_width() * scale;
  height = vga_width() * 3 / 4 * scale;
}

void destroy_window() {
  if (state.fullscreen) sdl->ShowCursor(SDL_ENABLE);
  if (state.texture) sdl->DestroyTexture(state.texture);
  if (state.renderer) sdl->DestroyRenderer(state.renderer);
  if (state.window) sdl->DestroyWindow(state.window);
  state.texture = nullptr;
  state.renderer = nullptr;
  state.window = nullptr;
  state.texture_width = state.texture_height = 0;
  state.frame_shown = false;
  state.fullscreen = false;
  state.keys = {};
}

// Without a window the program could not be shown nor ended by a key: it gets Esc.
void give_up(const char* what) {
  std::fprintf(stderr, "ornu: ORNU_DISPLAY=window: %s: %s\n", what, sdl->GetError());
  destroy_window();
  state.window_ended = true;
  keyboard_end_with_esc();
}

// Whether an accelerated renderer is OpenGL rendered on the CPU after all: a graphics
// processor that the display server cannot use (a virtual X server, one far away).
bool renders_on_cpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (sdl->GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned name);
  constexpr unsigned gl_renderer = 0x1F01;  // GL_RENDERER, the same in OpenGL ES
  auto get_string = reinterpret_cast<GetString>(sdl->GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(gl_renderer));
  if (!name) return false;
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
    if (std::strstr(name, cpu)) return true;
  }
  return false;
}

bool create_window() {
  const int display = display_for_new_window();
  first_window_size(display, state.chosen_width, state.chosen_height);
  // Hidden until its renderer is settled: changing to the software renderer may make the
  // window anew, and nobody should find (or close) one that goes away.
  state.window = sdl->CreateWindow(
      state.title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(display),
      SDL_WINDOWPOS_CENTERED_DISPLAY(display), state.chosen_width, state.chosen_height,
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!state.window) {
    give_up("cannot open a window");
    return false;
  }
  state.renderer = sdl->CreateRenderer(
      state.window, -1, state.software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED);
  if (!state.software && state.renderer && renders_on_cpu(state.renderer)) {
    sdl->DestroyRenderer(state.renderer);
    sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    state.renderer = sdl->CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
    if (!state.renderer) {
      sdl->ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
      state.renderer = sdl->CreateRenderer(state.window, -1, SDL_RENDERER_ACCELERATED);
    }
  }
  if (!state.renderer)
    state.renderer = sdl->CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
  if (!state.renderer) {
    give_up("cannot draw in the window");
    return false;
  }
  sdl->SetWindowMinimumSize(state.window, 160, 120);
  // From now on the keys come from the window.
  if (state.single_keys) tty_keys_stop();
  state.single_keys_tried = state.single_keys = false;
  sdl->ShowWindow(state.window);
  sdl->StartTextInput();
  return true;
}

// A new mode size: a new texture, and a window of the new mode's first size unless the
// person has sized it.
bool fit_mode() {
  if (state.texture) sdl->DestroyTexture(state.texture);
  state.texture = sdl->CreateTexture(state.renderer, SDL_PIXELFORMAT_XRGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, vga_width(), vga_height());
  if (!state.texture) {
    give_up("cannot make the picture's texture");
    return false;
  }
  sdl->SetTextureScaleMode(state.texture, SDL_ScaleModeNearest);
  state.texture_width = vga_width();
  state.texture_height = vga_height();
  state.frame_shown = false;

  int width = 0, height = 0;
  sdl->GetWindowSize(state.window, &width, &height);
  if (!state.fullscreen && width == state.chosen_width && height == state.chosen_height) {
    first_window_size(sdl->GetWindowDisplayIndex(state.window), state.chosen_width,
                      state.chosen_height);
    sdl->SetWindowSize(state.window, state.chosen_width, state.chosen_height);
  }
  return true;
}

// The window follows the adapter: there while it shows graphics, gone in text mode.
bool follow_mode() {
  if (!vga_is_graphics()) {
    if (state.window && !state.kept_for_next_run) destroy_window();
    return state.window != nullptr;
  }
  state.kept_for_next_run = false;
  if (state.window_ended) return false;
  if (!state.window && !create_window()) return false;
  if (state.texture_width != vga_width() || state.texture_height != vga_height()) {
    return fit_mode();
  }
  return true;
}

void toggle_fullscreen() {
  state.fullscreen = !state.fullscreen;
  if (state.fullscreen) {
    sdl->GetWindowSize(state.window, &state.windowed_width, &state.windowed_height);
    sdl->SetWindowFullscreen(state.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    sdl->SetWindowFullscreen(state.window, 0);
    // Not every window manager (nor an X server without one) gives the old size back.
    sdl->SetWindowSize(state.window, state.windowed_width, state.windowed_height);
  }
  sdl->ShowCursor(state.fullscreen ? SDL_DISABLE : SDL_ENABLE);
  state.redraw = true;
}

// --- Frames ----------------------------------------------------------------------------

// The picture straight into the texture, whose XRGB8888 pixels are 32-bit words.
void upload_frame() {
  void* pixels = nullptr;
  int pitch = 0;
  if (sdl->LockTexture(state.texture, nullptr, &pixels, &pitch) != 0) return;
  vga_render_xrgb(static_cast<uint8_t*>(pixels), size_t(pitch));
  sdl->UnlockTexture(state.texture);
}

void draw_frame() {
  int width = 0, height = 0;
  sdl->GetRendererOutputSize(state.renderer, &width, &height);
  const PictureRect r = picture_rect(width, height);
  const SDL_Rect target = {r.x, r.y, r.width, r.height};
  sdl->SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  sdl->RenderClear(state.renderer);
  sdl->RenderCopy(state.renderer, state.texture, nullptr, &target);
  sdl->RenderPresent(state.renderer);
  state.redraw = false;
}

bool picture_changed() {
  return !state.frame_shown || vga.generation != state.shown_generation;
}

uint64_t next_frame_ms() {
  return state.frame_shown ? state.shown_at_ms + frame_interval_ms : 0;
}

void present_frame() {
  upload_frame();
  draw_frame();
  state.frame_shown = true;
  state.shown_generation = vga.generation;
  state.shown_at_ms = sdl->GetTicks64();
}

void present_if_due() {
  if (!state.window) return;
  // A window kept for the next run shows the last picture until that run sets its mode.
  if (!vga_is_graphics()) {
    if (state.redraw) draw_frame();
    return;
  }
  if (picture_changed() && sdl->GetTicks64() >= next_frame_ms()) {
    present_frame();
  } else if (state.redraw) {
    draw_frame();
  }
}

// --- Input -----------------------------------------------------------------------------

void window_closed() {
  keyboard_end_with_esc();
  state.window_ended = true;
  destroy_window();
}

void handle_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      window_closed();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          window_closed();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          state.redraw = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          keyboard_set_shift_state(shift_state_for(sdl->GetModState()));
          break;
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      keyboard_set_shift_state(shift_state_for(key.mod));
      if (is_fullscreen_toggle(key.scancode, key.mod)) {
        if (!event.key.repeat && state.window) toggle_fullscreen();
        break;
      }
      key_down(state.keys, key.scancode, key.sym, key.mod, state.words);
      break;
    }
    case SDL_KEYUP:
      keyboard_set_shift_state(shift_state_for(event.key.keysym.mod));
      break;
    case SDL_TEXTINPUT:
      key_text(state.keys, event.text.text, state.words);
      break;
  }
}

// Takes every event waiting; true when keys reached the buffer or the window was closed.
bool drain_events() {
  SDL_Event event;
  while (sdl->PollEvent(&event)) handle_event(event);
  key_flush(state.keys, state.words);
  const bool any = !state.words.empty();
  for (uint16_t word : state.words) keyboard_push(word);
  state.words.clear();
  return any || state.window_ended;
}

// One key for each line of standard input: its first character, or Enter for an empty
// line. The terminal stays as it is, so nothing needs restoring on any way out.
void take_line_keys(const char* bytes, ssize_t count) {
  for (ssize_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (state.at_line_start) {
      std::optional<uint16_t> word;
      if (c == '\n') {
        word = key_word_for_name("Enter");
      } else if (c == '\x1b') {
        word = key_esc;
      } else {
        word = key_word_for_char(c);
      }
      if (word) keyboard_push(*word);
    }
    state.at_line_start = c == '\n';
  }
}

// Keys from a terminal as it sends them, escape sequences included.
void take_single_keys(const char* bytes, ssize_t count) {
  std::vector<uint16_t> words;
  terminal_keys_feed(state.terminal_keys, std::string_view(bytes, size_t(count)), words);
  // A lone ESC is the Esc key once the rest of a sequence has had its time to come.
  if (terminal_keys_waiting(state.terminal_keys)) {
    pollfd input = {0, POLLIN, 0};
    if (::poll(&input, 1, terminal_esc_timeout_ms) <= 0) {
      terminal_keys_timed_out(state.terminal_keys, words);
    }
  }
  for (const uint16_t word : words) keyboard_push(word);
}

bool take_timed_out_key() {
  if (!state.single_keys || !terminal_keys_waiting(state.terminal_keys)) return false;
  std::vector<uint16_t> words;
  terminal_keys_timed_out(state.terminal_keys, words);
  for (const uint16_t word : words) keyboard_push(word);
  return !words.empty();
}

// A wait in text mode: standard input is the only keyboard left. When it has ended the
// program gets Esc, so that it cannot wait for ever for a key no one can give.
bool wait_for_stdin(int wait_ms) {
  if (!state.stdin_ended) {
    // A read from the controlling terminal in the background would stop the process.
    const pid_t foreground = isatty(0) ? tcgetpgrp(0) : -1;
    if (foreground != -1 && foreground != getpgrp()) {
      sdl->Delay(static_cast<uint32_t>(wait_ms));
      return false;
    }
    if (!state.single_keys_tried) {
      state.single_keys = tty_keys_start();
      state.single_keys_tried = true;
    }
    pollfd input = {0, POLLIN, 0};
    if (::poll(&input, 1, wait_ms) <= 0) return take_timed_out_key();
    char bytes[256];
    const ssize_t count = read(0, bytes, sizeof bytes);
    if (count > 0) {
      const size_t before = keyboard_waiting_keys();
      if (state.single_keys) {
        take_single_keys(bytes, count);
      } else {
        take_line_keys(bytes, count);
      }
      return keyboard_waiting_keys() != before;
    }
    state.stdin_ended = true;
  }
  if (keyboard_waiting_keys() == 0) keyboard_push(key_esc);
  return true;
}

// The program waits: show a changed picture as soon as the frame rate allows and take
// events as they come, up to `wait_ms`.
void wait_for_input(int wait_ms) {
  const uint64_t deadline = sdl->GetTicks64() + static_cast<uint64_t>(wait_ms);
  for (;;) {
    if (drain_events()) return;
    const bool has_window = follow_mode();
    present_if_due();
    const uint64_t now = sdl->GetTicks64();
    if (now >= deadline) return;
    uint64_t until = deadline;
    if (has_window && vga_is_graphics() && picture_changed()) {
      until = std::min(until, std::max(next_frame_ms(), now + 1));
    }
    const int timeout = static_cast<int>(until - now);
    if (!has_window) {
      if (wait_for_stdin(timeout)) return;
    } else {
      sdl->WaitEventTimeout(nullptr, timeout);
    }
  }
}

// --- The presenter -----------------------------------------------------------------------

std::optional<std::string> window_open() {
  std::string why_not;
  if (!window_display_reachable(why_not)) return why_not;
  return std::nullopt;
}

void window_poll(int wait_ms) {
  drain_events();
  follow_mode();
  present_if_due();
  if (wait_ms > 0) wait_for_input(wait_ms);
}

void window_console(int fd, const char* bytes, size_t count) {
  none_presenter().console(fd, bytes, count);
}

void window_begin_run(const char* title) {
  state.title = title;
  if (!state.window) return;
  sdl->SetWindowTitle(state.window, title);
  state.kept_for_next_run = true;
}

void window_close() {
  if (state.single_keys) tty_keys_stop();
  destroy_window();
  if (state.video_started) sdl->Quit();
  state.video_started = false;
}

constexpr Presenter presenter = {
    .open = window_open,
    .poll = window_poll,
    .console = window_console,
    .close = window_close,
    .begin_run = window_begin_run,
};

}  // namespace

const Presenter& window_presenter() {
  return presenter;
}

// SDL's video start: the display libraries below it print their own complaints on the
// error stream when no server answers ("XDG_RUNTIME_DIR is invalid or not set"), and the
// fallback to the terminal or to nothing should be silent. The start's own error stays in
// SDL_GetError.
bool start_video_quietly() {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  const bool started = sdl->InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (saved >= 0 && null_fd >= 0) dup2(saved, STDERR_FILENO);
  if (null_fd >= 0) close(null_fd);
  if (saved >= 0) close(saved);
  return started;
}

bool window_display_reachable(std::string& why_not) {
  if (state.video_started) return true;
  // SDL_VIDEODRIVER names a driver on purpose (an offscreen one, say); else only a display
  // server counts, not a console framebuffer that SDL could also take.
  const bool driver_named = is_any_set("SDL_VIDEODRIVER");
  if (!driver_named && !is_any_set("DISPLAY") && !is_any_set("WAYLAND_DISPLAY")) {
    why_not = "ORNU_DISPLAY=window: no display server (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  std::string not_loaded;
  sdl = sdl_library(not_loaded);
  if (sdl == nullptr) {
    why_not = "ORNU_DISPLAY=window: " + not_loaded;
    return false;
  }
  sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");                  // Ctrl+C and kill act as usual
  sdl->SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");  // a viewer, not a game
  sdl->SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl->SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour, never blurred
  sdl->SetHint(SDL_HINT_APP_NAME, "Ornu");
  // Without a graphics processor the window's surface must not be made through OpenGL
  // either, which SDL would otherwise try first.
  state.software = !has_graphics_processor();
  if (state.software) sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (is_any_set("DISPLAY")) pass_over_errors_about_gone_windows();
  if (!start_video_quietly()) {
    why_not =
        std::string("ORNU_DISPLAY=window: no display server answers (") + sdl->GetError() + ")";
    return false;
  }
  const char* driver = sdl->GetCurrentVideoDriver();
  if (!driver_named && driver && std::strcmp(driver, "x11") != 0 &&
      std::strcmp(driver, "wayland") != 0) {
    why_not = std::string("ORNU_DISPLAY=window: no display server answers (only SDL's ") + driver +
              " driver started)";
    sdl->Quit();
    return false;
  }
  state.video_started = true;
  return true;
}

void window_present_now() {
  if (follow_mode() && vga_is_graphics()) present_frame();
}

PictureRect picture_rect(int output_width, int output_height) {
  int width = output_width, height = output_width * 3 / 4;
  if (height > output_height) {
    height = output_height;
    width = output_height * 4 / 3;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

int first_window_scale(int mode_width, int usable_width, int usable_height) {
  const int base_width = mode_width, base_height = mode_width * 3 / 4;
  if (base_width <= 0) return 1;
  return std::max(1, std::min(usable_width / base_width, usable_height / base_height));
}
