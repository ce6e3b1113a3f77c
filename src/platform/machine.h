// Puts the emulated PC together from its settings and ties the services to the presenter.
#pragma once

#include <optional>
#include <string>

#include "platform/internal.h"
#include "platform/present/presenter.h"
#include "platform/settings.h"

// Starts every part of the machine afresh; on a setting it cannot use, returns a one-line
// error. A `presenter` given takes the place of the one the settings choose, with the
// virtual clock and the console's bytes as the program writes them.
std::optional<std::string> machine_start(const Settings& settings,
                                         const Presenter* presenter = nullptr);

// The program waits for a key: flush the console, shoot the picture, present it, and call
// the host's hook when one is set (tests use it to act while the program waits).
void machine_before_key_read();
void machine_set_key_read_hook(void (*hook)());
// Lets the presenter show what changed and deliver keys, waiting up to `wait_ms` for them.
void machine_poll(int wait_ms);
// A key test or tick read found nothing new: a real display may sleep briefly here, unless
// the picture changed since the last such call.
void machine_idle();
// The presenter in use (none until the machine starts).
const Presenter& active_presenter();
// Closes the presenter and writes the last shot; safe to call more than once.
void machine_stop();
