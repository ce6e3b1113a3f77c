// How the adapter's picture reaches a person. One presenter runs per process.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/internal.h"
#include "platform/settings.h"

struct Presenter {
  // Prepares the presenter; returns an error line when it cannot run here.
  std::optional<std::string> (*open)();
  // The picture may have changed: show it if the frame rate allows. `wait_ms` > 0: the
  // program waits, so also deliver input, blocking up to that long for it.
  void (*poll)(int wait_ms);
  // Console text in the host's encoding, for standard output (1) or the error stream (2).
  void (*console)(int fd, const char* bytes, size_t count);
  // Restores everything the presenter changed; called once on every way out.
  void (*close)();
  // Another run of the program begins in this process (the next input file), named by
  // `title`; the picture of the run before stays up until this one shows its own. nullptr:
  // nothing to do.
  void (*begin_run)(const char* title) = nullptr;
};

const Presenter& none_presenter();
// The presenter for `kind`, or nullptr with the reason when this build has none.
const Presenter* find_presenter(DisplayKind kind, std::string& why_not);
// The default choice: a window where a display server answers, a terminal on a tty.
DisplayKind default_display_kind();
