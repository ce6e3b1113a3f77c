// The picture on the terminal the program runs in: half-block cells on the alternate
// screen, keys from the terminal's raw input.
#pragma once

#include "platform/internal.h"
#include "platform/present/presenter.h"

// Standard output must be a terminal; find_presenter checks before it hands this out.
const Presenter& terminal_presenter();
