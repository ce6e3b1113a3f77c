// Single keys from the terminal on standard input, for the window presenter while it has
// no window (text mode before the first picture, the usage screen's key): the terminal in
// non-canonical mode without echo, so that a key counts without Enter.
#pragma once

#include "platform/internal.h"

// False when standard input is no terminal; then lines are all it gives.
bool tty_keys_start();
// The terminal as it was; also done at exit and on the termination signals.
void tty_keys_stop();
