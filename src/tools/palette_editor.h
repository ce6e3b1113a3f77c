// The palette editor: the shown palette as a grid of swatches, colours copied between
// entries, and the write-back into the BMP file.
#pragma once

#include <cstdint>

// Runs over the picture on screen and returns when the user leaves it.
void palette_editor();

// One palette entry: red, green, blue, 6 bits each as the DAC takes them.
struct PaletteColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const PaletteColor&) const = default;
};

// The frame colours, found each time the editor starts: the first entry with the smallest
// and the first with the largest red + green + blue.
extern uint16_t darkest_entry;
extern uint16_t brightest_entry;
void find_frame_colors();
// The frame colours and the grid's place as at program start.
void reset_palette_editor();

// One swatch at its top-left corner (x, y): the 16 x 10 box in colour `entry`, and its frame,
// raised (top and left in the brightest entry, bottom and right in the darkest) or sunken.
void fill_entry_box(uint16_t x, uint16_t y, uint16_t entry);
void draw_entry_frame(uint16_t x, uint16_t y, bool raised);

PaletteColor get_palette_entry(uint16_t entry);
void set_palette_entry(uint16_t entry, PaletteColor color);

// --- Steps of the editor, exposed for the tests -------------------------------------------

// Entries first to last, both included.
struct EntryRange {
  uint16_t first;
  uint16_t last;
};
// The entries a flash with Alt recolours: from 16 before `entry` to 14 after it, within
// 0..254, so entry 255 never belongs to one.
EntryRange neighbourhood_of(uint16_t entry);

// The 256 swatches with raised frames at the screen's top right corner, in the frame colours
// found afresh.
void draw_palette_grid();
// Blinks the frame of `entry` on the tick counter and flashes its colour while Shift is
// held, until a key waits; the flash colours are left in place.
void blink_until_key(uint16_t entry);
