/*
 * Turns a display kind into its presenter, or into a null pointer with the reason in `why_not`;
 * the default kind is found by trying the window, then the terminal, and falls back to none when
 * neither passes its check.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/present/presenter.h"
#if ORNU_WITH_SDL
#include "platform/present/window.h"
#endif
#include "platform/present/terminal.h"

const Presenter* find_presenter(DisplayKind kind, std::string& why_not) {
  switch (kind) {
    case DisplayKind::none:
      return &none_presenter();
    case DisplayKind::window:
#if ORNU_WITH_SDL
      if (window_display_reachable(why_not)) return &window_presenter();
#else
      why_not = "ORNU_DISPLAY=window: this build has no window presenter (built without SDL2)";
#endif
      return nullptr;
    case DisplayKind::terminal:
      // The picture is drawn on standard output; a pipe or a file would get escape codes.
      if (isatty(STDOUT_FILENO)) return &terminal_presenter();
      why_not = "ORNU_DISPLAY=terminal: standard output is not a terminal to draw on";
      return nullptr;
  }
  // Reached when `kind` matches no case; `why_not` is then left as it was.
  return nullptr;
}

DisplayKind default_display_kind() {
#if ORNU_WITH_SDL
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string why_not;
  // A variable set to an empty string counts as unset, and the reason for an unreachable window is
  // dropped.
  if (((x11 && *x11) || (wayland && *wayland)) && window_display_reachable(why_not)) {
    return DisplayKind::window;
  }
#endif
  if (isatty(1)) {
    std::string why_not;
    if (find_presenter(DisplayKind::terminal, why_not)) return DisplayKind::terminal;
  }
  return DisplayKind::none;
}
