#include <unistd.h>

#include <cstdlib>

#include "platform/present/presenter.h"

const Presenter* find_presenter(DisplayKind kind, std::string& why_not) {
  switch (kind) {
    case DisplayKind::none:
      return &none_presenter();
    case DisplayKind::window:
      why_not = "ORNU_DISPLAY=window: this build has no window presenter yet";
      return nullptr;
    case DisplayKind::terminal:
      why_not = "ORNU_DISPLAY=terminal: this build has no terminal presenter yet";
      return nullptr;
  }
  return nullptr;
}

DisplayKind default_display_kind() { return DisplayKind::none; }
