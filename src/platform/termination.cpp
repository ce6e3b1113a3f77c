#include "platform/termination.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The tools write one file at a time and a shot may be written beside it; the rest spare.
constexpr int file_slots = 8;
constexpr int undo_slots = 4;

// What the handler reads: fixed storage, changed with the signals held.
struct Termination {
  bool installed = false;
  volatile sig_atomic_t file_in_use[file_slots] = {};
  char file_path[file_slots][PATH_MAX] = {};
  void (*volatile undo[undo_slots])() = {};
};
Termination termination = {};

void on_termination(int sig) {
  for (int k = 0; k < file_slots; ++k) {
    if (termination.file_in_use[k]) unlink(termination.file_path[k]);
  }
  for (void (*undo)() : termination.undo) {
    if (undo != nullptr) undo();
  }
  signal(sig, SIG_DFL);
  // Delivered with the default action as soon as the handler returns.
  raise(sig);
}

// Holds the termination signals back while the list of undoings changes.
class TerminationHeld {
 public:
  TerminationHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : termination_signals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~TerminationHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

 private:
  sigset_t before_;
};

void install_handlers() {
  if (termination.installed) return;
  termination.installed = true;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  for (int sig : termination_signals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_termination;
  for (int sig : termination_signals) {
    struct sigaction before = {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

void termination_add_undo(void (*undo)()) {
  install_handlers();
  TerminationHeld held;
  for (auto& slot : termination.undo) {
    if (slot == undo) return;
  }
  for (auto& slot : termination.undo) {
    if (slot == nullptr) {
      slot = undo;
      return;
    }
  }
}

void termination_remove_undo(void (*undo)()) {
  TerminationHeld held;
  for (auto& slot : termination.undo) {
    if (slot == undo) slot = nullptr;
  }
}

int termination_add_file(const char* path) {
  install_handlers();
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int k = 0; k < file_slots; ++k) {
    if (termination.file_in_use[k]) continue;
    std::memcpy(termination.file_path[k], path, length + 1);
    // The path is whole before the handler may read it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    termination.file_in_use[k] = 1;
    return k;
  }
  return -1;
}

void termination_remove_file(int slot) {
  if (slot >= 0 && slot < file_slots) termination.file_in_use[slot] = 0;
}
