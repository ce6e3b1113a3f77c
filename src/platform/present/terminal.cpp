// The terminal presenter: what the picture looks like on a terminal and how often it is
// sent, which keys the bytes typed are, and where console text goes. It leaves everything
// about the tty itself (raw mode, the alternate screen, signals) to terminal_session.cpp,
// so that no drawing decision sits among the code that signal handlers depend on.
//
// While a graphics mode is set, the picture is drawn on the alternate screen: as pixels
// where the terminal takes them (the kitty graphics protocol, or sixel), which it is asked at
// start, else as half-block cells; in text mode the terminal is left as it is, and the
// program's console text goes to it directly. A program that ends in a graphics mode leaves
// its picture on the normal screen. A terminal sends characters, not key
// presses, so the shift state is never known and stays 0; Ctrl+C and Ctrl+Z keep their
// usual meaning (the program never sees 2E03h or 2C1Ah), and Ctrl+S and Ctrl+Q reach it.
#include "platform/present/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/terminal_answers.h"
#include "platform/present/terminal_draw.h"
#include "platform/present/terminal_keys.h"
#include "platform/present/terminal_pixels.h"
#include "platform/present/terminal_session.h"
#include "platform/vga.h"

namespace {

// Terminals take a whole frame of colour sequences slower than a window takes pixels.
constexpr int64_t frame_interval_ns = 1'000'000'000 / 30;
constexpr int64_t ns_per_ms = 1'000'000;
// How long the terminal may take to say what it can draw: local terminals answer at once.
constexpr int64_t answer_wait_ns = 100 * ns_per_ms;

// xterm's private mode 2026: synchronized output (terminals without it ignore it).
constexpr char begin_frame_sequence[] = "\x1b[?2026h";
constexpr char end_frame_sequence[] = "\x1b[?2026l";

struct TerminalPresenter {
  // The drawing ORNU_TERMINAL asks for, set before the presenter opens.
  std::optional<TerminalDrawing> drawing_asked_for = {};

  bool is_open = false;
  bool truecolor = false;
  bool stream_is_tty[3] = {false, false, false};

  TerminalKeys keys = {};
  int64_t last_input_ns = 0;

  // Answers to the start's question read out of the input until the last has come.
  TerminalAnswers answers = {};
  bool answers_awaited = false;

  TerminalDrawing drawing = TerminalDrawing::cells;
  bool dirty = true;  // the screen differs from the adapter's picture
  uint64_t drawn_generation = 0;
  int64_t last_frame_ns = 0;
  TerminalCanvas canvas = {};
  PixelLayout layout = {};  // where the last pixel picture went
  std::vector<uint8_t> rgb = {};
  PixelScratch pixels = {};  // the encoders' buffers
  std::string frame = {};
};
TerminalPresenter terminal = {};

template <size_t N>
void write_sequence(const char (&sequence)[N]) {
  terminal_write_all(terminal_output_fd, sequence, N - 1);
}

// --- The screen -----------------------------------------------------------------------------

void enter_picture() {
  terminal_session_enter_picture();
  terminal_forget(terminal.canvas);
  terminal.layout = {};
  terminal.dirty = true;
}

void leave_picture() {
  terminal_session_leave_picture();
  terminal.dirty = true;
}

struct TerminalSize {
  int columns = 80, rows = 24;
  int cell_width = 0, cell_height = 0;  // pixels, 0 when the terminal does not tell
};

TerminalSize terminal_size() {
  TerminalSize size;
  winsize window{};
  if (ioctl(terminal_output_fd, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 ||
      window.ws_row == 0) {
    return size;
  }
  size.columns = window.ws_col;
  size.rows = window.ws_row;
  if (window.ws_xpixel >= window.ws_col && window.ws_ypixel >= window.ws_row) {
    size.cell_width = window.ws_xpixel / window.ws_col;
    size.cell_height = window.ws_ypixel / window.ws_row;
  } else if (terminal.answers.cell_width > 0) {
    size.cell_width = terminal.answers.cell_width;
    size.cell_height = terminal.answers.cell_height;
  }
  return size;
}

// The size for pixels: a terminal that does not tell its cell size most likely has cells of
// about 8 x 16.
TerminalSize pixel_terminal_size() {
  TerminalSize size = terminal_size();
  if (size.cell_width == 0) {
    size.cell_width = 8;
    size.cell_height = 16;
  }
  return size;
}

// Pixels: the scaled picture as one image; a new size or place clears the screen first.
void draw_pixels(std::string& frame) {
  const TerminalSize size = pixel_terminal_size();
  const PixelLayout layout = terminal_pixel_layout(vga_width(), vga_height(), size.columns,
                                                   size.rows, size.cell_width, size.cell_height);
  if (layout != terminal.layout) {
    frame += "\x1b[2J";
    terminal.layout = layout;
  }
  if (terminal.drawing == TerminalDrawing::kitty) {
    kitty_frame(terminal.rgb, vga_width(), vga_height(), layout, terminal.pixels, frame);
    terminal_session_note_kitty_image();
  } else {
    sixel_frame(terminal.rgb, vga_width(), vga_height(), layout, terminal.pixels, frame);
  }
}

// The canvas over the terminal's cells, leaving out the last `rows_kept_free`.
TerminalCanvas& set_up_canvas(int rows_kept_free) {
  const TerminalSize size = terminal_size();
  TerminalCanvas& canvas = terminal.canvas;
  canvas.columns = size.columns;
  canvas.rows = std::max(1, size.rows - rows_kept_free);
  // Terminals that know their cell size in pixels say so; most cells are about 1:2.
  canvas.cell_aspect = 2.0;
  if (size.cell_width > 0) {
    const double aspect = double(size.cell_height) / size.cell_width;
    if (aspect >= 1.0 && aspect <= 3.0) canvas.cell_aspect = aspect;
  }
  canvas.truecolor = terminal.truecolor;
  return canvas;
}

void draw_cells(std::string& frame) {
  terminal_draw(set_up_canvas(0), terminal.rgb, vga_width(), vga_height(), frame);
}

void draw_frame(int64_t now) {
  terminal.drawn_generation = vga.generation;
  vga_render_rgb(terminal.rgb);
  std::string& frame = terminal.frame;
  frame.clear();
  frame += begin_frame_sequence;
  {
    // The kitty image's flag and what is written agree whenever a signal comes.
    SignalsHeld held;
    if (terminal.drawing == TerminalDrawing::cells) {
      draw_cells(frame);
    } else {
      draw_pixels(frame);
    }
  }
  frame += end_frame_sequence;
  terminal_write_all(terminal_output_fd, frame.data(), frame.size());
  terminal.dirty = false;
  terminal.last_frame_ns = now;
}

// Follows the adapter: the picture up in graphics modes, redrawn when it changed but not
// more often than the frame rate; gone in text mode.
void refresh_screen(int64_t now) {
  if (!vga_is_graphics()) {
    if (terminal_session_picture_up() || terminal_session_has_kept_text()) leave_picture();
    return;
  }
  if (!terminal_session_picture_up()) enter_picture();
  if (terminal_session_take_resume()) {
    terminal_forget(terminal.canvas);
    terminal.dirty = true;
  }
  if (terminal_session_take_resize()) terminal.dirty = true;
  if (vga.generation != terminal.drawn_generation) terminal.dirty = true;
  if (terminal.dirty && now - terminal.last_frame_ns >= frame_interval_ns) draw_frame(now);
}

// --- The picture kept after the program -------------------------------------------------------

// Pixels on the normal screen: the lines the picture covers are made first, so that the
// screen scrolls as it must before the image, then the image goes from the first of them and
// the cursor below it (where terminals leave it after an image differs).
void keep_pixels(std::string& frame) {
  const TerminalSize size = pixel_terminal_size();
  PixelLayout layout = terminal_pixel_layout(vga_width(), vga_height(), size.columns, size.rows,
                                             size.cell_width, size.cell_height);
  if (layout.width == 0) return;
  layout.kept = true;
  const auto rows = unsigned((layout.height + size.cell_height - 1) / size.cell_height);
  frame.append(rows, '\n');
  frame += "\x1b[";
  terminal_append_number(frame, rows);
  frame +=
      "A\x1b"
      "7";
  if (terminal.drawing == TerminalDrawing::kitty) {
    kitty_frame(terminal.rgb, vga_width(), vga_height(), layout, terminal.pixels, frame);
  } else {
    sixel_frame(terminal.rgb, vga_width(), vga_height(), layout, terminal.pixels, frame);
  }
  frame +=
      "\x1b"
      "8\x1b[";
  terminal_append_number(frame, rows);
  frame += "B\r";
}

// The program ended with a graphics mode set, as /TS leaves its picture: the picture is drawn
// again on the normal screen, after what is there, and stays as it stayed on the PC's screen;
// cells leave the last line to the shell's prompt, as pixels do.
void keep_picture() {
  vga_render_rgb(terminal.rgb);
  std::string& frame = terminal.frame;
  frame.clear();
  if (terminal.drawing == TerminalDrawing::cells) {
    terminal_draw_lines(set_up_canvas(1), terminal.rgb, vga_width(), vga_height(), frame);
  } else {
    keep_pixels(frame);
  }
  terminal_write_all(terminal_output_fd, frame.data(), frame.size());
}

// --- Keys -----------------------------------------------------------------------------------

void push_words(const std::vector<uint16_t>& words) {
  for (uint16_t word : words) keyboard_push(word);
}

// Keys from what was typed; answers to the start's question that come late are left out.
bool take_typed(std::string_view bytes) {
  std::string typed;
  if (terminal.answers_awaited) {
    terminal_answers_feed(terminal.answers, bytes);
    typed.swap(terminal.answers.typed);
    terminal.answers_awaited = !terminal.answers.answered;
    bytes = typed;
  }
  std::vector<uint16_t> words;
  terminal_keys_feed(terminal.keys, bytes, words);
  push_words(words);
  return !words.empty();
}

// Waits up to `timeout_ms` for input or a signal, then takes whatever keys came.
bool read_keys(int timeout_ms) {
  char bytes[256];
  const int count = terminal_session_read(timeout_ms, bytes, sizeof bytes);
  if (count == 0) return false;
  if (count < 0) {
    // The terminal is gone: the program gets Esc until it ends through its own exits.
    keyboard_end_with_esc();
    return true;
  }
  terminal.last_input_ns = monotonic_ns();
  return take_typed(std::string_view(bytes, static_cast<size_t>(count)));
}

// A lone ESC is the Esc key once nothing has followed it for a moment.
bool settle_escape(int64_t now) {
  if (now - terminal.last_input_ns < terminal_esc_timeout_ms * ns_per_ms) return false;
  if (!terminal.answers.pending.empty()) {
    terminal_answers_flush(terminal.answers);
    std::string typed;
    typed.swap(terminal.answers.typed);
    if (take_typed(typed)) return true;
  }
  if (!terminal_keys_waiting(terminal.keys)) return false;
  std::vector<uint16_t> words;
  terminal_keys_timed_out(terminal.keys, words);
  push_words(words);
  return !words.empty();
}

// --- The presenter --------------------------------------------------------------------------

// Asks the terminal what it can draw and waits a moment for the answers. Inside tmux or
// screen the question would reach the outer terminal only by passthrough: cells there.
void choose_drawing() {
  terminal.drawing = TerminalDrawing::cells;
  if (terminal.drawing_asked_for) {
    terminal.drawing = *terminal.drawing_asked_for;
    return;
  }
  const char* term = std::getenv("TERM");
  const bool multiplexed =
      std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr ||
      (term && (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0));
  if (multiplexed || !terminal_session_raw()) return;
  write_sequence(terminal_query);
  terminal.answers_awaited = true;
  const int64_t deadline = monotonic_ns() + answer_wait_ns;
  while (!terminal.answers.answered) {
    const int64_t left = deadline - monotonic_ns();
    if (left <= 0) break;
    read_keys(static_cast<int>((left + ns_per_ms - 1) / ns_per_ms));
  }
  if (terminal.answers.kitty) {
    terminal.drawing = TerminalDrawing::kitty;
  } else if (terminal.answers.sixel) {
    terminal.drawing = TerminalDrawing::sixel;
  }
}

void terminal_close();

std::optional<std::string> terminal_open() {
  terminal = {.drawing_asked_for = terminal.drawing_asked_for};
  if (std::optional<std::string> error = terminal_session_open()) return error;
  for (int fd = 0; fd < 3; ++fd) terminal.stream_is_tty[fd] = isatty(fd);

  const char* colorterm = std::getenv("COLORTERM");
  terminal.truecolor = colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                     std::strcmp(colorterm, "24bit") == 0);

  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(terminal_close) == 0;

  // The handlers see the terminal set up whole; a signal that comes while the terminal is
  // asked what it can draw waits for the answers.
  SignalsHeld held;
  terminal_session_start();
  terminal.is_open = true;
  choose_drawing();
  return std::nullopt;
}

void terminal_poll(int wait_ms) {
  if (!terminal.is_open) return;
  const int64_t deadline = monotonic_ns() + int64_t{std::max(wait_ms, 0)} * ns_per_ms;
  int timeout_ms = 0;
  for (;;) {
    bool got_keys = read_keys(timeout_ms);
    const int64_t now = monotonic_ns();
    got_keys = settle_escape(now) || got_keys;
    refresh_screen(now);
    if (got_keys || now >= deadline) return;
    // Sleep until the wait is over, a frame is due or an ESC has waited long enough.
    int64_t until = deadline;
    if (terminal_session_picture_up() && terminal.dirty) {
      until = std::min(until, terminal.last_frame_ns + frame_interval_ns);
    }
    if (terminal_keys_waiting(terminal.keys)) {
      until = std::min(until, terminal.last_input_ns + terminal_esc_timeout_ms * ns_per_ms);
    }
    timeout_ms = static_cast<int>(std::max<int64_t>(1, (until - now + ns_per_ms - 1) / ns_per_ms));
  }
}

// While a picture is up the console's text is kept, to appear on the normal screen when the
// picture goes; other streams and text mode get it at once.
void terminal_console(int fd, const char* bytes, size_t count) {
  const bool to_terminal = fd >= 0 && fd < 3 && terminal.stream_is_tty[fd];
  if (terminal.is_open && to_terminal && vga_is_graphics()) {
    terminal_session_keep_text(fd, bytes, count);
    return;
  }
  if (terminal.is_open && to_terminal &&
      (terminal_session_picture_up() || terminal_session_has_kept_text())) {
    leave_picture();
  }
  terminal_write_all(fd, bytes, count);
}

void terminal_close() {
  if (!terminal.is_open) return;
  leave_picture();
  if (vga_is_graphics()) keep_picture();
  terminal_session_close();
  terminal.is_open = false;
}

constexpr Presenter terminal_presenter_functions = {
    .open = terminal_open,
    .poll = terminal_poll,
    .console = terminal_console,
    .close = terminal_close,
};

}  // namespace

const Presenter& terminal_presenter() {
  return terminal_presenter_functions;
}

void terminal_presenter_use(std::optional<TerminalDrawing> drawing) {
  terminal.drawing_asked_for = drawing;
}
