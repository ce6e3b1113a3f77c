// Everything the terminal presenter changes about the tty, in one place with the handlers
// that undo it, so that each change and its undoing are read side by side and the state the
// handlers read is owned by this file alone.
#include "platform/present/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/keyboard.h"
#include "platform/present/terminal_pixels.h"
#include "platform/termination.h"

namespace {

// xterm's private modes: 1049 the alternate screen (saving the cursor), 25 the cursor;
// ESC = and ESC > the application keypad, which lets grey + and - be told from the main
// block's.
constexpr char enter_picture_sequence[] = "\x1b[?1049h\x1b[?25l";
constexpr char leave_picture_sequence[] = "\x1b[0m\x1b[?1049l\x1b[?25h";
// Ends synchronized output (2026), which a frame written when a signal came may have begun.
constexpr char end_frame_sequence[] = "\x1b[?2026l";
constexpr char keypad_application_sequence[] = "\x1b=";
constexpr char keypad_normal_sequence[] = "\x1b>";

constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Console text of one stream, kept while a picture is up.
struct KeptText {
  int fd;
  std::string bytes;
};

struct TerminalSession {
  int input_fd = -1;
  bool input_owned = false;  // /dev/tty, opened because standard input is not the terminal
  termios saved_mode{};
  termios raw_mode{};
  int wake_pipe[2] = {-1, -1};  // signal handlers write to it to end a wait
  bool picture_up = false;

  // What the console wrote while a picture was up: the BIOS drew it into the picture, and
  // the terminal gets it when the picture goes.
  std::vector<KeptText> kept;

  // What the signal handlers read; set with the termination signals blocked.
  volatile sig_atomic_t alternate_screen_on = 0;
  volatile sig_atomic_t kitty_image_shown = 0;
  volatile sig_atomic_t mode_raw = 0;
  volatile sig_atomic_t kept_text_changing = 0;
  // What they tell the presenter.
  volatile sig_atomic_t size_changed = 0;
  volatile sig_atomic_t resumed = 0;

  struct sigaction previous_crash[std::size(crash_signals)] = {};
  struct sigaction previous_winch = {}, previous_stop = {};
};
TerminalSession session = {};

template <size_t N>
void write_sequence(const char (&sequence)[N]) {
  terminal_write_all(terminal_output_fd, sequence, N - 1);
}

void wake() {
  const int saved_errno = errno;
  if (session.wake_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = write(session.wake_pipe[1], "", 1);
  }
  errno = saved_errno;
}

void write_kept_unguarded() {
  for (const KeptText& text : session.kept)
    terminal_write_all(text.fd, text.bytes.data(), text.bytes.size());
}

void write_kept_text() {
  SignalsHeld held;
  write_kept_unguarded();
  session.kept_text_changing = 1;
  session.kept.clear();
  session.kept_text_changing = 0;
}

// --- Restoring, also from signal handlers --------------------------------------------------

// Async-signal-safe: only writes, tcsetattr and flags. `write_kept`: the process is ending,
// so the console text kept off the picture goes to the normal screen now or never.
void restore_from_signal(bool write_kept) {
  // A terminal that holds its display for synchronized output would freeze until its own
  // timeout.
  if (session.alternate_screen_on) write_sequence(end_frame_sequence);
  if (session.kitty_image_shown) {
    write_sequence(kitty_delete_sequence);
    session.kitty_image_shown = 0;
  }
  if (session.alternate_screen_on) {
    write_sequence(leave_picture_sequence);
    session.alternate_screen_on = 0;
  }
  // Text being appended may be half written; a crash in the middle of it loses that text.
  if (write_kept && !session.kept_text_changing) write_kept_unguarded();
  write_sequence(keypad_normal_sequence);
  if (session.mode_raw) {
    tcsetattr(session.input_fd, TCSANOW, &session.saved_mode);
    session.mode_raw = 0;
  }
}

// Run by the termination signals' handler, which then ends the process.
void restore_at_termination() {
  restore_from_signal(true);
}

// The crash goes on to whoever handled it before (the default action, or a sanitizer's
// report). A fault happens again on return, where it happened; a signal that was sent
// (abort, kill) is sent again.
void on_crash(int sig, siginfo_t* info, void*) {
  restore_from_signal(true);
  for (size_t i = 0; i < std::size(crash_signals); ++i) {
    if (crash_signals[i] != sig) continue;
    if (session.previous_crash[i].sa_handler == SIG_IGN) {
      signal(sig, SIG_DFL);
    } else {
      sigaction(sig, &session.previous_crash[i], nullptr);
    }
  }
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void on_resize(int) {
  session.size_changed = 1;
  wake();
}

// Ctrl+Z: give the shell its terminal back, stop, and take the terminal again on `fg`.
void on_stop(int) {
  const int saved_errno = errno;
  const bool picture_was_up = session.alternate_screen_on;
  const bool was_raw = session.mode_raw;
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
    tcsetattr(session.input_fd, TCSANOW, &session.raw_mode);
    session.mode_raw = 1;
  }
  write_sequence(keypad_application_sequence);
  if (picture_was_up) {
    write_sequence(enter_picture_sequence);
    session.alternate_screen_on = 1;
  }
  session.resumed = 1;
  wake();
  errno = saved_errno;
}

void install_signal_handlers() {
  termination_add_undo(restore_at_termination);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction crash = {};
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO;
  crash.sa_sigaction = on_crash;
  for (size_t i = 0; i < std::size(crash_signals); ++i) {
    sigaction(crash_signals[i], &crash, &session.previous_crash[i]);
  }
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, &session.previous_winch);
  action.sa_handler = on_stop;
  sigaction(SIGTSTP, &action, &session.previous_stop);
}

void remove_signal_handlers() {
  termination_remove_undo(restore_at_termination);
  for (size_t i = 0; i < std::size(crash_signals); ++i) {
    sigaction(crash_signals[i], &session.previous_crash[i], nullptr);
  }
  sigaction(SIGWINCH, &session.previous_winch, nullptr);
  sigaction(SIGTSTP, &session.previous_stop, nullptr);
}

// --- Input ----------------------------------------------------------------------------------

// Standard input when it is the terminal, else /dev/tty; returns the error of the one that
// failed, 0 when there is one to read.
int open_input() {
  session.input_fd = STDIN_FILENO;
  int input_error = 0;
  if (!isatty(STDIN_FILENO)) {
    session.input_fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    session.input_owned = session.input_fd >= 0;
    if (session.input_fd < 0) input_error = errno;
  }
  if (session.input_fd >= 0 && tcgetattr(session.input_fd, &session.saved_mode) != 0) {
    input_error = errno;
    if (session.input_owned) close(session.input_fd);
    session.input_fd = -1;
    session.input_owned = false;
  }
  return input_error;
}

void enter_raw_mode() {
  if (session.input_fd < 0) return;
  termios& raw = session.raw_mode;
  raw = session.saved_mode;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(session.input_fd, TCSANOW, &raw) == 0) session.mode_raw = 1;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void terminal_write_all(int fd, const char* bytes, size_t count) {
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

std::optional<std::string> terminal_session_open() {
  session = {};
  if (!isatty(terminal_output_fd)) {
    return "ORNU_DISPLAY=terminal: standard output is not a terminal";
  }
  const int input_error = open_input();
  // Without a keyboard only a key timeline can end the run.
  if (session.input_fd < 0 && !keyboard_has_timeline()) {
    return std::string("ORNU_DISPLAY=terminal: no terminal to read keys from (/dev/tty: ") +
           std::strerror(input_error) + ")";
  }
  if (pipe2(session.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    session.wake_pipe[0] = session.wake_pipe[1] = -1;
  }
  return std::nullopt;
}

void terminal_session_start() {
  install_signal_handlers();
  enter_raw_mode();
  write_sequence(keypad_application_sequence);
}

void terminal_session_close() {
  SignalsHeld held;
  write_sequence(keypad_normal_sequence);
  if (session.mode_raw) {
    // Keys the program did not read go with it, not to the shell.
    tcsetattr(session.input_fd, TCSAFLUSH, &session.saved_mode);
    session.mode_raw = 0;
  }
  remove_signal_handlers();
  if (session.input_owned) close(session.input_fd);
  for (int& fd : session.wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  session.input_fd = -1;
}

bool terminal_session_raw() {
  return session.input_fd >= 0 && session.mode_raw;
}

int terminal_session_read(int timeout_ms, char* bytes, size_t capacity) {
  pollfd ready[2] = {{session.input_fd, POLLIN, 0}, {session.wake_pipe[0], POLLIN, 0}};
  if (poll(ready, 2, timeout_ms) <= 0) return 0;
  if (ready[1].revents & POLLIN) {
    char drain[64];
    while (read(session.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
  const ssize_t count = read(session.input_fd, bytes, capacity);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  if (count <= 0) {
    session.input_fd = -1;
    return -1;
  }
  return static_cast<int>(count);
}

bool terminal_session_take_resize() {
  if (!session.size_changed) return false;
  session.size_changed = 0;
  return true;
}

bool terminal_session_take_resume() {
  if (!session.resumed) return false;
  session.resumed = 0;
  return true;
}

void terminal_session_enter_picture() {
  SignalsHeld held;
  write_sequence(enter_picture_sequence);
  session.alternate_screen_on = 1;
  session.picture_up = true;
}

bool terminal_session_picture_up() {
  return session.picture_up;
}

void terminal_session_note_kitty_image() {
  session.kitty_image_shown = 1;
}

void terminal_session_leave_picture() {
  {
    SignalsHeld held;
    if (session.picture_up) {
      if (session.kitty_image_shown) {
        write_sequence(kitty_delete_sequence);
        session.kitty_image_shown = 0;
      }
      write_sequence(leave_picture_sequence);
      session.alternate_screen_on = 0;
      session.picture_up = false;
    }
  }
  write_kept_text();
}

void terminal_session_keep_text(int fd, const char* bytes, size_t count) {
  SignalsHeld held;
  session.kept_text_changing = 1;
  if (session.kept.empty() || session.kept.back().fd != fd) session.kept.push_back({fd, {}});
  session.kept.back().bytes.append(bytes, count);
  session.kept_text_changing = 0;
}

bool terminal_session_has_kept_text() {
  return !session.kept.empty();
}
