// The picture on the terminal the program runs in, on the alternate screen: pixels where
// the terminal takes them (the kitty graphics protocol, sixel), else half-block cells;
// keys from the terminal's raw input.
#pragma once

#include <optional>

#include "platform/internal.h"
#include "platform/present/presenter.h"
#include "platform/settings.h"

// Standard output must be a terminal; find_presenter checks before it hands this out.
const Presenter& terminal_presenter();
// The drawing ORNU_TERMINAL asks for; unset: the terminal is asked what it can do.
void terminal_presenter_use(std::optional<TerminalDrawing> drawing);
