// Palette creation for true-colour Targa images: the colours of the image counted as 12-bit
// keys, then a 256-colour `palette` and a table from every key to its palette index, made
// by the fast method (a regular share of the colours dropped) or the slow one (the two
// closest colours merged again and again, with its progress on the mode 13h screen).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

constexpr size_t color_keys = 4096;

// A 12-bit key: the upper four bits of red (bits 8-11), green (4-7) and blue (0-3).
//
// Per key, its word: FFFFh free; its own key while used and live; 4000h + its key once it
// has absorbed another slot; 8000h + the key it was merged into; after the palette is made,
// its palette index.
extern std::array<uint16_t, color_keys> color_slots;
// Per key, red, green, blue (6-bit) of the last pixel in file order that had the key.
extern std::array<uint8_t, 3 * color_keys> color_store;
extern uint16_t colors_used;      // used keys after the counting pass
extern uint16_t colors_to_merge;  // colors_used - 256 when above 256, else 0
extern uint16_t merge_limit;      // slow method: pairs closer than this are taken at once
extern uint16_t keep_step;        // fast method: one used slot in keep_step is dropped

// How many `palette` entries the method filled, and which slots it gave a palette index
// (the others keep a word that is not one until map_stray_keys).
extern uint16_t palette_entries_filled;
extern std::bitset<color_keys> slot_indexed;

// The counting pass, from the first stored pixel on: prints "Creating palette...", reads
// every pixel, row by row, through the reader's routines and leaves the tables and the two
// counts.
void count_colors();

// 1 red, 2 green, 3 blue: the largest component, green winning its ties and red a tie
// with blue.
uint16_t dominant_channel(uint8_t red, uint8_t green, uint8_t blue);
// |Ra - Rb| + |Ga - Gb| + |Ba - Bb| of the stored colours of two keys, 0..189. Inline: the
// slow method's search takes it for every partner it looks at.
inline uint16_t color_distance(uint16_t a, uint16_t b) {
  const uint8_t* ca = &color_store[3 * size_t{a}];
  const uint8_t* cb = &color_store[3 * size_t{b}];
  const auto difference = [](int x, int y) { return x > y ? x - y : y - x; };
  return uint16_t(difference(ca[0], cb[0]) + difference(ca[1], cb[1]) + difference(ca[2], cb[2]));
}

void fast_palette();
void slow_palette();
// Every used key whose word is not a palette index the method gave it (more than 512 keys
// with the fast method, the slow method stopped early) gets the filled palette entry
// nearest to its own stored colour, by color_distance's measure; the lowest index wins a
// tie. Then no pixel shows a colour from outside the palette.
void map_stray_keys();

// What the slow method does after each merge: by default the progress display, the two
// colours just merged and the counters at the top of the mode 13h screen.
extern void (*merge_progress)(uint16_t kept, uint16_t merged);
void show_merge_progress(uint16_t kept, uint16_t merged);
// DAC 0..2 get black and the two keys' colours; swatches of colours 1 and 2 at (0, 0) and
// (25, 0).
void show_merge_pair(uint16_t kept, uint16_t merged);
// 20 rows of 20 bytes of `color` in mode 13h video memory from offset y * 320 + x.
void fill_swatch(uint16_t x, uint16_t y, uint8_t color);

// Puts every value above back to its value at program start.
void reset_palette_creation();
