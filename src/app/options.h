// The option word: letter switches found anywhere in it, and one positional option told by
// its first two characters. Set once at start-up, only read afterwards.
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

// Takes the option word from the command line (arguments after it are ignored).
void select_option_word(int argc, char** argv);
// Sets the letter switches from the option word. Returns whether the VESA set-up is to run:
// false when the word holds the letter v.
bool apply_letter_switches();
// Sets the positional values from the option word.
void apply_positional_options();

// Puts every value above back to its value at program start.
void reset_options();
