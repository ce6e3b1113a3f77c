/*
 * Switches standard input to single-key reads and puts the saved mode back through one shared
 * function, whether by a stop, a normal exit or a termination signal.
 */
#include "platform/present/tty_keys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

namespace {

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

termios saved_mode = {};
volatile sig_atomic_t mode_changed = 0;
struct sigaction previous[std::size(termination_signals)];
bool handlers_set = false;
bool exit_hook_set = false;

// Async-signal-safe.
void restore_mode() {
  if (mode_changed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_changed = 0;
  }
}

void on_termination(int sig) {
  restore_mode();
  // The signal is blocked while its handler runs, so the raised one arrives on return and ends the
  // process by default action.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool tty_keys_start() {
  // A second start would otherwise save the single-key mode as the one to restore.
  if (mode_changed) return true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
  // ISIG stays: Ctrl+C and Ctrl+\ end the program as they always do.
  termios single_keys = saved_mode;
  single_keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
  single_keys.c_cc[VMIN] = 1;
  single_keys.c_cc[VTIME] = 0;
  struct sigaction handler = {};
  handler.sa_handler = on_termination;
  sigemptyset(&handler.sa_mask);
  for (size_t k = 0; k < std::size(termination_signals); ++k) {
    sigaction(termination_signals[k], &handler, &previous[k]);
  }
  handlers_set = true;
  // atexit hooks cannot be withdrawn, so repeated starts share one.
  if (!exit_hook_set) {
    std::atexit(restore_mode);
    exit_hook_set = true;
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &single_keys) != 0) {
    tty_keys_stop();
    return false;
  }
  mode_changed = 1;
  return true;
}

void tty_keys_stop() {
  restore_mode();
  // Without a start, `previous` is all zero and would reset others' handlers to the default.
  if (!handlers_set) return;
  for (size_t k = 0; k < std::size(termination_signals); ++k) {
    sigaction(termination_signals[k], &previous[k], nullptr);
  }
  handlers_set = false;
}
