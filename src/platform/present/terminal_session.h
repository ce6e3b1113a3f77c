// The terminal presenter's hold on the tty: raw input, the alternate screen, the console
// text kept off the picture, and the signal handlers that give the terminal back on every
// way out but close (the termination signals, whose handler in platform/termination runs
// the restore before their default action; the crash signals, passed on to whoever handled
// them before; Ctrl+Z, after which `fg` takes the terminal again). The handlers only write,
// call tcsetattr and set flags, so what they read is changed with SignalsHeld.
#pragma once

#include <signal.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/internal.h"

constexpr int terminal_output_fd = 1;  // standard output

// Holds back the signals whose handlers look at the screen state while it changes.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Async-signal-safe. A terminal that takes nothing for seconds is given up on, so that a
// frozen one cannot keep the process from ending.
void terminal_write_all(int fd, const char* bytes, size_t count);

// Finds the terminal to read keys from: standard input, else /dev/tty. Returns an error line
// when standard output is no terminal, or when there are no keys to read and no key
// timeline either. Changes nothing of the terminal yet.
std::optional<std::string> terminal_session_open();
// Installs the handlers, puts the input in non-canonical mode without echo for the whole run,
// so that key reads in text mode get single keys too (ISIG stays on for Ctrl+C, Ctrl+\ and
// Ctrl+Z; IXON goes off for Ctrl+S and Ctrl+Q), and the keypad in application mode. Call
// with SignalsHeld.
void terminal_session_start();
// Everything as it was before the start; keys not read go with the process.
void terminal_session_close();

// Whether the input is in raw mode, where the terminal's answers can be read.
bool terminal_session_raw();
// Waits up to `timeout_ms` for input or a signal's wake-up and reads what came into `bytes`.
// Returns the count read, 0 when nothing came, -1 when the terminal is gone for good.
int terminal_session_read(int timeout_ms, char* bytes, size_t capacity);
// Whether a SIGWINCH or a return from Ctrl+Z came since the last call.
bool terminal_session_take_resize();
bool terminal_session_take_resume();

// The alternate screen with the cursor hidden.
void terminal_session_enter_picture();
bool terminal_session_picture_up();
// A kitty image is on the screen: deleted again when the picture goes.
void terminal_session_note_kitty_image();
// The normal screen as it was, then the console text kept meanwhile.
void terminal_session_leave_picture();

// Console text for `fd` that waits for the picture to go; written too if the process ends.
void terminal_session_keep_text(int fd, const char* bytes, size_t count);
bool terminal_session_has_kept_text();
