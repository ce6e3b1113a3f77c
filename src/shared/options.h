// The switches and values of the option word. Start-up sets them from the word; a few change
// later in the run: /M's repeat count falls to 1 when the disk is too small, and
// `opt_info_file` is set once the /L listing is open.
#pragma once

#include <cstdint>

// Letter switches.
extern bool opt_fast_palette;      // s clears it
extern bool opt_dither;            // d
extern bool opt_ega;               // e
extern bool opt_explore;           // x
extern bool opt_gif_write;         // p or o
extern bool opt_gif_cutoff;        // o
extern bool opt_debug;             // b
extern uint8_t palette_keep_mask;  // o followed by a count of cleared low bits

// Positional values.
extern int16_t repeat_count;     // /Mxx, 0: no repeated image
extern int16_t hold_seconds;     // /Tnnn or /TSnnn, -1: wait for a key
extern bool keep_picture;        // /TSnnn
extern uint16_t opt_clear_mask;  // /Fxx, a bit mask
extern bool opt_info_file;       // set when the /L listing is opened

// The option word when a second argument beginning with "/" is given, else nullptr.
extern const char* option_word;
// The second character of the option word when it is one of M, T, F, L, else 0.
extern char positional_option;
// With /L: the listing file's name, the option word from its third character on.
extern const char* listing_name;

// Puts every value above back to its value at program start.
void reset_options();
