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
// A key test found no key. A loop of nothing but such tests, the picture unchanged, waits
// for the next tick or an event now and then instead of spinning.
void machine_idle_key_test();
// A tick read found the counter where the reads before it did: the program waits for it,
// so the machine sleeps until the next tick or an event (the presenter keeps showing
// frames and taking keys).
void machine_wait_for_tick();
// The presenter in use (none until the machine starts).
const Presenter& active_presenter();
// Closes the presenter and writes the last shot; safe to call more than once.
void machine_stop();
// Runs of the program one after another on this machine, one for each input file. A run
// that is not the last ends with everything shown and shot, and the presenter stays.
void machine_begin_run(const char* title, bool last);
void machine_end_run();
// Why the machine cannot go on, as one line (a shot could not be written); empty while it
// can. The run it happened in ends with exit code 1, and no other run follows.
const std::string& machine_failure();
