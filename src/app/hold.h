// The display hold after a BMP picture: a key, or /T and /TS on the BIOS tick counter; then
// the palette editor on p, text mode unless /TS, the repeated image of /M and the end.
#pragma once

#include <cstdint>

// Waits as `hold_seconds` says and returns `last_key`. Without /T the key is read and so
// removed; a key that ends a timed hold stays in the keyboard buffer.
uint16_t hold_wait();

// The whole hold, called once the picture is drawn. Ends the run with exit code 0 (or 1 when
// the repeated-image writer fails).
[[noreturn]] void hold_display();
