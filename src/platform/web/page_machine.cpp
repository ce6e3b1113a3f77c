// What the page's build has in place of the parts of the machine it leaves out: the page is
// its only presenter.
#include "platform/present/presenter.h"
#include "platform/present/terminal.h"
#include "platform/web/page_presenter.h"

// Every display the settings name shows on the page; only the clock follows the choice:
// `none`, the virtual clock of runs without a person, `window`, the real one.
const Presenter* find_presenter(DisplayKind kind, std::string& why_not) {
  if (kind == DisplayKind::terminal) {
    why_not = "ORNU_DISPLAY=terminal: a page has no terminal";
    return nullptr;
  }
  return &page_presenter();
}

DisplayKind default_display_kind() {
  return DisplayKind::window;
}

void terminal_presenter_use(std::optional<TerminalDrawing>) {}
