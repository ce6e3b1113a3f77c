#include "platform/present/window.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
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
#include "platform/present/window_keys.h"
#include "platform/text_screen.h"
#include "platform/vga.h"

namespace {

// The SDL2 library, loaded once the window is wanted.
const SdlLibrary* sdl = nullptr;

// At most about 60 frames a second: the program may change video memory a byte at a time.
constexpr uint64_t frame_interval_ms = 16;
// A VGA's text cursor is on for 8 frames and off for 8, at 70 frames a second.
constexpr uint64_t cursor_phase_frames = 8, vga_frames_per_second = 70;

// What the window shows: the adapter's picture in a graphics mode, the text screen in text
// mode.
enum class Screen { picture, text };

struct WindowState {
  bool video_started = false;
  // No graphics processor: SDL's own software renderer from the start.
  bool software = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Screen screen = Screen::picture;  // what the texture is for
  uint16_t texture_width = 0, texture_height = 0;
  int scale_asked = 0;                      // ORNU_SCALE; 0: by the screen
  int chosen_width = 0, chosen_height = 0;  // the size this presenter gave the window last
  bool fullscreen = false;
  int windowed_width = 0, windowed_height = 0;  // the size to go back to from full screen

  bool frame_shown = false;  // the texture holds a picture of the current mode
  uint64_t shown_generation = 0;
  bool cursor_shown = false;  // the text screen's cursor, in the frame shown
  std::vector<uint8_t> text_rgb;
  uint64_t shown_at_ms = 0;
  bool redraw = false;  // exposed or resized: the same frame again

  // No window comes again: the person closed it, or it could not be made.
  bool window_ended = false;
  std::string title = "Ornu";
  // A run has ended and the next begun: its window keeps the last picture until the new
  // run shows one of its own (a graphics mode, or a wait in text mode).
  bool kept_for_next_run = false;
  KeyTranslator keys{};
  std::vector<uint16_t> words;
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

}  // namespace

void leave_session_bus_unstarted() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  // Where the C library of D-Bus finds the user's bus when no address is given.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    if (access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

namespace {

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

Screen screen_to_show() {
  return vga_is_graphics() ? Screen::picture : Screen::text;
}

uint16_t screen_width(Screen screen) {
  return screen == Screen::picture ? vga_width() : uint16_t{text_screen_width};
}

uint16_t screen_height(Screen screen) {
  return screen == Screen::picture ? vga_height() : uint16_t{text_screen_height};
}

// The window size that shows the screen at its first scale, at 4:3.
void first_window_size(Screen screen, int display, int& width, int& height) {
  SDL_Rect usable = {0, 0, 640, 480};
  if (sdl->GetDisplayUsableBounds(display, &usable) != 0) sdl->GetDisplayBounds(display, &usable);
  const int picture_width = screen_width(screen);
  const int scale = state.scale_asked > 0 ? state.scale_asked
                                          : first_window_scale(picture_width, usable.w, usable.h);
  width = picture_width * scale;
  height = picture_width * 3 / 4 * scale;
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
  first_window_size(screen_to_show(), display, state.chosen_width, state.chosen_height);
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
  sdl->ShowWindow(state.window);
  sdl->StartTextInput();
  return true;
}

// A new screen or mode size: a new texture, and a window of the new screen's first size
// unless the person has sized it.
bool fit_screen(Screen screen) {
  if (state.texture) sdl->DestroyTexture(state.texture);
  state.texture =
      sdl->CreateTexture(state.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                         screen_width(screen), screen_height(screen));
  if (!state.texture) {
    give_up("cannot make the picture's texture");
    return false;
  }
  sdl->SetTextureScaleMode(state.texture, SDL_ScaleModeNearest);
  state.screen = screen;
  state.texture_width = screen_width(screen);
  state.texture_height = screen_height(screen);
  state.frame_shown = false;

  int width = 0, height = 0;
  sdl->GetWindowSize(state.window, &width, &height);
  if (!state.fullscreen && width == state.chosen_width && height == state.chosen_height) {
    first_window_size(screen, sdl->GetWindowDisplayIndex(state.window), state.chosen_width,
                      state.chosen_height);
    sdl->SetWindowSize(state.window, state.chosen_width, state.chosen_height);
  }
  return true;
}

// The window follows the adapter from the first moment there is something to see: a
// graphics mode, or the program `waiting` in text mode, when the text screen is what the PC
// showed. Once open it stays, and shows the text screen in text mode. Returns whether there
// is a window.
bool follow_mode(bool waiting) {
  const Screen screen = screen_to_show();
  if (screen == Screen::picture || waiting) state.kept_for_next_run = false;
  if (state.kept_for_next_run) return state.window != nullptr;
  if (state.window_ended) return false;
  if (!state.window) {
    if (screen == Screen::text && !waiting) return false;
    if (!create_window()) return false;
  }
  if (state.screen != screen || state.texture_width != screen_width(screen) ||
      state.texture_height != screen_height(screen)) {
    return fit_screen(screen);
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

// Whether the text screen's cursor is on at `now_ms`, and when that next changes.
bool cursor_on_at(uint64_t now_ms) {
  return (now_ms * vga_frames_per_second / (1000 * cursor_phase_frames)) % 2 == 0;
}

uint64_t next_cursor_change_ms(uint64_t now_ms) {
  const uint64_t phase = now_ms * vga_frames_per_second / (1000 * cursor_phase_frames) + 1;
  const uint64_t period = 1000 * cursor_phase_frames;
  return (phase * period + vga_frames_per_second - 1) / vga_frames_per_second;
}

// The text screen's RGB pixels as the texture's XRGB8888 words.
void render_text_xrgb(uint8_t* pixels, size_t pitch, bool cursor_on) {
  text_screen_render_rgb(state.text_rgb, cursor_on);
  const uint8_t* from = state.text_rgb.data();
  for (int y = 0; y < text_screen_height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * pitch);
    for (int x = 0; x < text_screen_width; ++x, from += 3) {
      row[x] = uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
    }
  }
}

// The picture straight into the texture, whose XRGB8888 pixels are 32-bit words.
void upload_frame(bool cursor_on) {
  void* pixels = nullptr;
  int pitch = 0;
  if (sdl->LockTexture(state.texture, nullptr, &pixels, &pitch) != 0) return;
  if (state.screen == Screen::text) {
    render_text_xrgb(static_cast<uint8_t*>(pixels), size_t(pitch), cursor_on);
  } else {
    vga_render_xrgb(static_cast<uint8_t*>(pixels), size_t(pitch));
  }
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

// Whether what the window shows has changed since the last frame: the picture, or the text
// screen with its blinking cursor.
bool picture_changed(uint64_t now_ms) {
  if (!state.frame_shown || vga.generation != state.shown_generation) return true;
  return state.screen == Screen::text && cursor_on_at(now_ms) != state.cursor_shown;
}

uint64_t next_frame_ms() {
  return state.frame_shown ? state.shown_at_ms + frame_interval_ms : 0;
}

void present_frame() {
  const uint64_t now = sdl->GetTicks64();
  state.cursor_shown = cursor_on_at(now);
  upload_frame(state.cursor_shown);
  draw_frame();
  state.frame_shown = true;
  state.shown_generation = vga.generation;
  state.shown_at_ms = now;
}

void present_if_due() {
  if (!state.window) return;
  const uint64_t now = sdl->GetTicks64();
  // A window kept for the next run shows the last picture until that run shows its own.
  if (!state.kept_for_next_run && picture_changed(now) && now >= next_frame_ms()) {
    present_frame();
  } else if (state.redraw) {
    draw_frame();
  }
}

// When the window has to be drawn again next, if nothing else happens: a changed picture as
// soon as the frame rate allows, the text screen's cursor when it blinks.
uint64_t next_redraw_ms(uint64_t now) {
  if (!state.window || state.kept_for_next_run) return UINT64_MAX;
  if (picture_changed(now)) return std::max(next_frame_ms(), now + 1);
  if (state.screen == Screen::text) return next_cursor_change_ms(now);
  return UINT64_MAX;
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

// The program waits: show a changed picture as soon as the frame rate allows and take
// events as they come, up to `wait_ms`.
void wait_for_input(int wait_ms) {
  const uint64_t deadline = sdl->GetTicks64() + static_cast<uint64_t>(wait_ms);
  for (;;) {
    if (drain_events()) return;
    if (!follow_mode(true)) {
      // No window to wait in (it could not be made): nobody can give the key.
      keyboard_end_with_esc();
      return;
    }
    present_if_due();
    const uint64_t now = sdl->GetTicks64();
    if (now >= deadline) return;
    const uint64_t until = std::min(deadline, next_redraw_ms(now));
    sdl->WaitEventTimeout(nullptr, static_cast<int>(until - now));
  }
}

// The program ended with a graphics mode set, as /TS leaves its picture: the window stays
// until a key or its close, as the picture stayed on the PC's screen. Keys of a timeline
// are all used up by now, and nobody may be there to type.
void hold_last_picture() {
  if (!state.window || !vga_is_graphics() || keyboard_has_timeline()) return;
  // Keys still waiting came before the end.
  const size_t waiting = keyboard_waiting_keys();
  while (state.window && keyboard_waiting_keys() <= waiting) wait_for_input(500);
}

// --- The presenter -----------------------------------------------------------------------

std::optional<std::string> window_open() {
  std::string why_not;
  if (!window_display_reachable(why_not)) return why_not;
  return std::nullopt;
}

void window_poll(int wait_ms) {
  drain_events();
  follow_mode(wait_ms > 0);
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
  hold_last_picture();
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

void window_presenter_use(std::optional<uint8_t> scale) {
  state.scale_asked = scale.value_or(0);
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
  leave_session_bus_unstarted();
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
  if (follow_mode(false) && vga_is_graphics()) present_frame();
}

PictureRect picture_rect(int output_width, int output_height) {
  int width = output_width, height = output_width * 3 / 4;
  if (height > output_height) {
    height = output_height;
    width = output_height * 4 / 3;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

int first_window_scale(int picture_width, int usable_width, int usable_height) {
  const int base_width = picture_width, base_height = picture_width * 3 / 4;
  if (base_width <= 0) return 1;
  // scale * base <= usable * 2 / 3, in whole numbers.
  return std::max(
      1, std::min(2 * usable_width / (3 * base_width), 2 * usable_height / (3 * base_height)));
}
