// The terminal presenter. While a graphics mode is set, the picture is drawn on the
// alternate screen with the cursor hidden: as pixels where the terminal takes them (the
// kitty graphics protocol, or sixel), which it is asked at start, else as half-block cells;
// in text mode the terminal is left as it is, and the program's console text goes to it
// directly.
//
// Input: the terminal is in non-canonical mode without echo for the whole run, so that key
// reads in text mode get single keys too. ISIG stays on: Ctrl+C, Ctrl+\ and Ctrl+Z keep
// their usual meaning (the program never sees Ctrl+C 2E03h or Ctrl+Z 2C1Ah); IXON is off so
// that Ctrl+S and Ctrl+Q reach the program. A terminal sends characters, not key presses,
// so the shift state is never known and stays 0.
//
// The terminal is restored on every way out: close, atexit, the termination signals (which
// are then raised again with their default action, so the exit status tells what
// happened), and the crash signals, with async-signal-safe writes only.
#include "platform/present/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/terminal_answers.h"
#include "platform/present/terminal_draw.h"
#include "platform/present/terminal_keys.h"
#include "platform/present/terminal_pixels.h"
#include "platform/vga.h"

namespace {

constexpr int output_fd = STDOUT_FILENO;
// Terminals take a whole frame of colour sequences slower than a window takes pixels.
constexpr int64_t frame_interval_ns = 1'000'000'000 / 30;
constexpr int64_t ns_per_ms = 1'000'000;
// How long the terminal may take to say what it can draw: local terminals answer at once.
constexpr int64_t answer_wait_ns = 100 * ns_per_ms;

// xterm's private modes: 1049 the alternate screen (saving the cursor), 25 the cursor,
// 2026 synchronized output (terminals without it ignore it); ESC = and ESC > the
// application keypad, which lets grey + and - be told from the main block's.
constexpr char enter_picture_sequence[] = "\x1b[?1049h\x1b[?25l";
constexpr char leave_picture_sequence[] = "\x1b[0m\x1b[?1049l\x1b[?25h";
constexpr char keypad_application_sequence[] = "\x1b=";
constexpr char keypad_normal_sequence[] = "\x1b>";
constexpr char begin_frame_sequence[] = "\x1b[?2026h";
constexpr char end_frame_sequence[] = "\x1b[?2026l";

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Console text of one stream, kept while a picture is up.
struct KeptText {
  int fd;
  std::string bytes;
};

struct Terminal {
  bool is_open = false;
  bool truecolor = false;
  bool stream_is_tty[3] = {false, false, false};

  int input_fd = -1;
  bool input_owned = false;  // /dev/tty, opened because standard input is not the terminal
  termios saved_mode{};
  termios raw_mode{};
  int wake_pipe[2] = {-1, -1};  // signal handlers write to it to end a wait
  TerminalKeys keys;
  int64_t last_input_ns = 0;

  // Answers to the start's question read out of the input until the last has come.
  TerminalAnswers answers;
  bool answers_awaited = false;

  TerminalDrawing drawing = TerminalDrawing::cells;
  bool picture_up = false;
  bool dirty = true;  // the screen differs from the adapter's picture
  uint64_t drawn_generation = 0;
  int64_t last_frame_ns = 0;
  TerminalCanvas canvas;
  PixelLayout layout;  // where the last pixel picture went
  std::vector<uint8_t> rgb;
  PixelScratch pixels;  // the encoders' buffers
  std::string frame;

  // What the console wrote while a picture was up: the BIOS drew it into the picture, and
  // the terminal gets it when the picture goes.
  std::vector<KeptText> kept;
};
Terminal terminal = {};

std::optional<TerminalDrawing> drawing_asked_for;

// What the signal handlers read; set with the termination signals blocked.
volatile sig_atomic_t alternate_screen_on = 0;
volatile sig_atomic_t kitty_image_shown = 0;
volatile sig_atomic_t terminal_mode_raw = 0;
volatile sig_atomic_t kept_text_changing = 0;
volatile sig_atomic_t size_changed = 0;
volatile sig_atomic_t resumed = 0;

struct sigaction previous_termination[std::size(termination_signals)];
struct sigaction previous_crash[std::size(crash_signals)];
struct sigaction previous_winch, previous_stop;

// Async-signal-safe. A terminal that takes nothing for seconds is given up on, so that a
// frozen one cannot keep the process from ending.
void write_all(int fd, const char* bytes, size_t count) {
  int stalls = 0;
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN && ++stalls <= 50) {
      pollfd ready = {fd, POLLOUT, 0};
      poll(&ready, 1, 100);
      continue;
    }
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

template <size_t N>
void write_sequence(const char (&sequence)[N]) {
  write_all(output_fd, sequence, N - 1);
}

void wake() {
  const int saved_errno = errno;
  if (terminal.wake_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = write(terminal.wake_pipe[1], "", 1);
  }
  errno = saved_errno;
}

// Holds back the signals whose handlers look at the screen state while it changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : termination_signals) sigaddset(&held, sig);
    sigaddset(&held, SIGTSTP);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// --- Restoring, also from signal handlers --------------------------------------------------

// Async-signal-safe: only writes, tcsetattr and flags. `write_kept`: the process is ending,
// so the console text kept off the picture goes to the normal screen now or never.
void restore_from_signal(bool write_kept) {
  if (kitty_image_shown) {
    write_sequence(kitty_delete_sequence);
    kitty_image_shown = 0;
  }
  if (alternate_screen_on) {
    write_sequence(leave_picture_sequence);
    alternate_screen_on = 0;
  }
  // Text being appended may be half written; a crash in the middle of it loses that text.
  if (write_kept && !kept_text_changing) {
    for (const KeptText& text : terminal.kept)
      write_all(text.fd, text.bytes.data(), text.bytes.size());
  }
  write_sequence(keypad_normal_sequence);
  if (terminal_mode_raw) {
    tcsetattr(terminal.input_fd, TCSANOW, &terminal.saved_mode);
    terminal_mode_raw = 0;
  }
}

void on_termination(int sig) {
  restore_from_signal(true);
  signal(sig, SIG_DFL);
  // Delivered with the default action as soon as the handler returns.
  raise(sig);
}

// The crash goes on to whoever handled it before (the default action, or a sanitizer's
// report). A fault happens again on return, where it happened; a signal that was sent
// (abort, kill) is sent again.
void on_crash(int sig, siginfo_t* info, void*) {
  restore_from_signal(true);
  for (size_t i = 0; i < std::size(crash_signals); ++i) {
    if (crash_signals[i] != sig) continue;
    if (previous_crash[i].sa_handler == SIG_IGN) {
      signal(sig, SIG_DFL);
    } else {
      sigaction(sig, &previous_crash[i], nullptr);
    }
  }
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void on_resize(int) {
  size_changed = 1;
  wake();
}

// Ctrl+Z: give the shell its terminal back, stop, and take the terminal again on `fg`.
void on_stop(int) {
  const int saved_errno = errno;
  const bool picture_was_up = alternate_screen_on;
  const bool was_raw = terminal_mode_raw;
  restore_from_signal(false);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction again = {};
  again.sa_handler = on_stop;
  again.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &again, nullptr);
  if (was_raw) {
    tcsetattr(terminal.input_fd, TCSANOW, &terminal.raw_mode);
    terminal_mode_raw = 1;
  }
  write_sequence(keypad_application_sequence);
  if (picture_was_up) {
    write_sequence(enter_picture_sequence);
    alternate_screen_on = 1;
  }
  resumed = 1;
  wake();
  errno = saved_errno;
}

void install_signal_handlers() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_termination;
  for (size_t i = 0; i < std::size(termination_signals); ++i) {
    sigaction(termination_signals[i], &action, &previous_termination[i]);
  }
  struct sigaction crash = {};
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO;
  crash.sa_sigaction = on_crash;
  for (size_t i = 0; i < std::size(crash_signals); ++i) {
    sigaction(crash_signals[i], &crash, &previous_crash[i]);
  }
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, &previous_winch);
  action.sa_handler = on_stop;
  sigaction(SIGTSTP, &action, &previous_stop);
}

void remove_signal_handlers() {
  for (size_t i = 0; i < std::size(termination_signals); ++i) {
    sigaction(termination_signals[i], &previous_termination[i], nullptr);
  }
  for (size_t i = 0; i < std::size(crash_signals); ++i) {
    sigaction(crash_signals[i], &previous_crash[i], nullptr);
  }
  sigaction(SIGWINCH, &previous_winch, nullptr);
  sigaction(SIGTSTP, &previous_stop, nullptr);
}

// --- Console text ---------------------------------------------------------------------------

void write_kept_text() {
  SignalsHeld held;
  for (const KeptText& text : terminal.kept)
    write_all(text.fd, text.bytes.data(), text.bytes.size());
  kept_text_changing = 1;
  terminal.kept.clear();
  kept_text_changing = 0;
}

void keep_text(int fd, const char* bytes, size_t count) {
  SignalsHeld held;
  kept_text_changing = 1;
  if (terminal.kept.empty() || terminal.kept.back().fd != fd) terminal.kept.push_back({fd, {}});
  terminal.kept.back().bytes.append(bytes, count);
  kept_text_changing = 0;
}

// --- The screen -----------------------------------------------------------------------------

void enter_picture() {
  SignalsHeld held;
  write_sequence(enter_picture_sequence);
  alternate_screen_on = 1;
  terminal.picture_up = true;
  terminal_forget(terminal.canvas);
  terminal.layout = {};
  terminal.dirty = true;
}

// Text mode again: the normal screen as it was, then the console text kept meanwhile.
void leave_picture() {
  {
    SignalsHeld held;
    if (terminal.picture_up) {
      if (kitty_image_shown) {
        write_sequence(kitty_delete_sequence);
        kitty_image_shown = 0;
      }
      write_sequence(leave_picture_sequence);
      alternate_screen_on = 0;
      terminal.picture_up = false;
    }
  }
  write_kept_text();
  terminal.dirty = true;
}

struct TerminalSize {
  int columns = 80, rows = 24;
  int cell_width = 0, cell_height = 0;  // pixels, 0 when the terminal does not tell
};

TerminalSize terminal_size() {
  TerminalSize size;
  winsize window{};
  if (ioctl(output_fd, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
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

// Pixels: the scaled picture as one image; a new size or place clears the screen first.
void draw_pixels(std::string& frame) {
  TerminalSize size = terminal_size();
  // A terminal that does not tell its cell size most likely has cells of about 8 x 16.
  if (size.cell_width == 0) {
    size.cell_width = 8;
    size.cell_height = 16;
  }
  const PixelLayout layout = terminal_pixel_layout(vga_width(), vga_height(), size.columns,
                                                   size.rows, size.cell_width, size.cell_height);
  if (layout != terminal.layout) {
    frame += "\x1b[2J";
    terminal.layout = layout;
  }
  if (terminal.drawing == TerminalDrawing::kitty) {
    kitty_frame(terminal.rgb, vga_width(), vga_height(), layout, terminal.pixels, frame);
    kitty_image_shown = 1;
  } else {
    sixel_frame(terminal.rgb, vga_width(), vga_height(), layout, terminal.pixels, frame);
  }
}

void draw_cells(std::string& frame) {
  const TerminalSize size = terminal_size();
  TerminalCanvas& canvas = terminal.canvas;
  canvas.columns = size.columns;
  canvas.rows = size.rows;
  // Terminals that know their cell size in pixels say so; most cells are about 1:2.
  canvas.cell_aspect = 2.0;
  if (size.cell_width > 0) {
    const double aspect = double(size.cell_height) / size.cell_width;
    if (aspect >= 1.0 && aspect <= 3.0) canvas.cell_aspect = aspect;
  }
  canvas.truecolor = terminal.truecolor;
  terminal_draw(canvas, terminal.rgb, vga_width(), vga_height(), frame);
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
  write_all(output_fd, frame.data(), frame.size());
  terminal.dirty = false;
  terminal.last_frame_ns = now;
}

// Follows the adapter: the picture up in graphics modes, redrawn when it changed but not
// more often than the frame rate; gone in text mode.
void refresh_screen(int64_t now) {
  if (!vga_is_graphics()) {
    if (terminal.picture_up || !terminal.kept.empty()) leave_picture();
    return;
  }
  if (!terminal.picture_up) enter_picture();
  if (resumed) {
    resumed = 0;
    terminal_forget(terminal.canvas);
    terminal.dirty = true;
  }
  if (size_changed) {
    size_changed = 0;
    terminal.dirty = true;
  }
  if (vga.generation != terminal.drawn_generation) terminal.dirty = true;
  if (terminal.dirty && now - terminal.last_frame_ns >= frame_interval_ns) draw_frame(now);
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
  pollfd ready[2] = {{terminal.input_fd, POLLIN, 0}, {terminal.wake_pipe[0], POLLIN, 0}};
  if (poll(ready, 2, timeout_ms) <= 0) return false;
  if (ready[1].revents & POLLIN) {
    char drain[64];
    while (read(terminal.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
  char bytes[256];
  const ssize_t count = read(terminal.input_fd, bytes, sizeof bytes);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (count <= 0) {
    // The terminal is gone: the program gets Esc until it ends through its own exits.
    terminal.input_fd = -1;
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
  if (drawing_asked_for) {
    terminal.drawing = *drawing_asked_for;
    return;
  }
  const char* term = std::getenv("TERM");
  const bool multiplexed =
      std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr ||
      (term && (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0));
  if (multiplexed || terminal.input_fd < 0 || !terminal_mode_raw) return;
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
  terminal = {};
  if (!isatty(output_fd)) return "ORNU_DISPLAY=terminal: standard output is not a terminal";
  for (int fd = 0; fd < 3; ++fd) terminal.stream_is_tty[fd] = isatty(fd);

  terminal.input_fd = STDIN_FILENO;
  int input_error = 0;
  if (!terminal.stream_is_tty[STDIN_FILENO]) {
    terminal.input_fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    terminal.input_owned = terminal.input_fd >= 0;
    if (terminal.input_fd < 0) input_error = errno;
  }
  if (terminal.input_fd >= 0 && tcgetattr(terminal.input_fd, &terminal.saved_mode) != 0) {
    input_error = errno;
    if (terminal.input_owned) close(terminal.input_fd);
    terminal.input_fd = -1;
    terminal.input_owned = false;
  }
  // Without a keyboard only a key timeline can end the run.
  if (terminal.input_fd < 0 && !keyboard_has_timeline()) {
    return std::string("ORNU_DISPLAY=terminal: no terminal to read keys from (/dev/tty: ") +
           std::strerror(input_error) + ")";
  }
  if (pipe2(terminal.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    terminal.wake_pipe[0] = terminal.wake_pipe[1] = -1;
  }

  const char* colorterm = std::getenv("COLORTERM");
  terminal.truecolor = colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                     std::strcmp(colorterm, "24bit") == 0);

  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(terminal_close) == 0;

  SignalsHeld held;
  install_signal_handlers();
  if (terminal.input_fd >= 0) {
    termios& raw = terminal.raw_mode;
    raw = terminal.saved_mode;
    raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(terminal.input_fd, TCSANOW, &raw) == 0) terminal_mode_raw = 1;
  }
  write_sequence(keypad_application_sequence);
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
    if (terminal.picture_up && terminal.dirty) {
      until = std::min(until, terminal.last_frame_ns + frame_interval_ns);
    }
    if (terminal_keys_waiting(terminal.keys)) {
      until = std::min(until, terminal.last_input_ns + terminal_esc_timeout_ms * ns_per_ms);
    }
    timeout_ms = static_cast<int>(std::max<int64_t>(1, (until - now + ns_per_ms - 1) / ns_per_ms));
  }
}

void terminal_console(int fd, const char* bytes, size_t count) {
  const bool to_terminal = fd >= 0 && fd < 3 && terminal.stream_is_tty[fd];
  if (terminal.is_open && to_terminal && vga_is_graphics()) {
    keep_text(fd, bytes, count);
    return;
  }
  if (terminal.is_open && to_terminal && (terminal.picture_up || !terminal.kept.empty())) {
    leave_picture();
  }
  write_all(fd, bytes, count);
}

void terminal_close() {
  if (!terminal.is_open) return;
  leave_picture();
  SignalsHeld held;
  write_sequence(keypad_normal_sequence);
  if (terminal_mode_raw) {
    // Keys the program did not read go with it, not to the shell.
    tcsetattr(terminal.input_fd, TCSAFLUSH, &terminal.saved_mode);
    terminal_mode_raw = 0;
  }
  remove_signal_handlers();
  if (terminal.input_owned) close(terminal.input_fd);
  for (int& fd : terminal.wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  terminal.input_fd = -1;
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
  drawing_asked_for = drawing;
}
