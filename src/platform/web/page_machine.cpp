// What the page's build has in place of the parts of the machine it leaves out: the page is
// its only presenter, and it takes no PNG shots (the canvas shows every picture).
#include "platform/present/presenter.h"
#include "platform/present/shots.h"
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

std::optional<std::string> shots_start(const std::string& dir) {
  if (dir.empty()) return std::nullopt;
  return "ORNU_SHOTS=" + dir + ": the page takes no shots";
}

void shot_take() {}

const std::string& shots_failure() {
  static const std::string none;
  return none;
}
