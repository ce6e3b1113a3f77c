// The SCN region filters: a rectangle moved over the picture on screen, drawn by inverting
// pixels, and three filters that change the file's pixels under it in place.
#pragma once

#include <cstddef>
#include <cstdint>

// The rectangle in screen coordinates, corners (x1, y1) and (x2, y2).
struct Region {
  int16_t x1, y1, x2, y2;
};

extern Region region;
extern int16_t active_corner;  // 1: the arrows move (x2, y2); 0: they move (x1, y1)
extern int16_t region_step;    // pixels an arrow moves, 1..10
// The rectangle, its active corner and the step as at program start.
void reset_region_filters();

// The editor on the key e of the SCN viewer: returns when left, after a filter or without.
// A filter that cannot read or write the file ends the program: text mode, one line on the
// error stream, exit code 1.
void region_edit();
// Inverts the outline of `region`, all but its bottom-right pixel; drawn twice it is gone.
// Corners out of order are swapped first, each swap toggling the active corner.
void region_draw(int16_t& corner);
// Runs filter 0 (brighten), 1 (2x2 average) or 2 (pair levelling) on the file's rows under
// `region`, shifted into file coordinates by the scale and clipped to the image.
void region_filter(int16_t kind);

// The filters on a chunk of `rows` rows of `length` bytes each, one after another.
void brighten(uint8_t* bytes, size_t count);
void average_2x2(uint8_t* bytes, size_t rows, size_t length);
void level_pairs(uint8_t* bytes, size_t rows, size_t length);
