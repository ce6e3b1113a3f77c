#include <unistd.h>

#include <cstdlib>

#include "platform/present/presenter.h"
#include "platform/present/terminal.h"

const Presenter* find_presenter(DisplayKind kind, std::string& why_not) {
  switch (kind) {
    case DisplayKind::none:
      return &none_presenter();
    case DisplayKind::window:
      why_not = "ORNU_DISPLAY=window: this build has no window presenter yet";
      return nullptr;
    case DisplayKind::terminal:
      // The picture is drawn on standard output; a pipe or a file would get escape codes.
      if (isatty(STDOUT_FILENO)) return &terminal_presenter();
      why_not = "ORNU_DISPLAY=terminal: standard output is not a terminal to draw on";
      return nullptr;
  }
  return nullptr;
}

DisplayKind default_display_kind() { return DisplayKind::none; }
