#include "tools/palette_editor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "display/palette.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "platform/pc.h"
#include "shared/keys.h"
#include "shared/options.h"
#include "shared/palette.h"
#include "tools/palette_writeback.h"

uint16_t darkest_entry = 0;
uint16_t brightest_entry = 0;

namespace {

// 16 x 16 swatches, each a 16 x 10 box with a frame on its right and bottom edges that the
// next swatch does not cover: 17 x 11 pixels apart, 272 x 176 in all.
constexpr uint16_t grid_columns = 16;
constexpr uint16_t grid_rows = 16;
constexpr uint16_t box_width = 16;
constexpr uint16_t box_height = 10;
constexpr uint16_t swatch_pitch_x = box_width + 1;
constexpr uint16_t swatch_pitch_y = box_height + 1;
constexpr uint16_t grid_width = grid_columns * swatch_pitch_x;

// A blink phase lasts while the tick count is at most this far above the noted one: 11 ticks,
// about 0.6 s.
constexpr uint32_t blink_phase_ticks = 10;

// Shift state bits.
constexpr uint8_t either_shift = 0x03;
constexpr uint8_t alt_held = 0x08;

constexpr uint16_t last_neighbour = 254;
constexpr uint16_t neighbours_before = 16;
constexpr uint16_t neighbours_after = 14;
constexpr size_t max_neighbours = neighbours_before + 1 + neighbours_after;

uint16_t grid_left = 0;

struct Cursor {
  uint16_t row = 0;
  uint16_t column = 0;
  uint16_t entry() const { return uint16_t(grid_columns * row + column); }
};

uint16_t swatch_x(uint16_t entry) {
  return uint16_t(grid_left + swatch_pitch_x * (entry % grid_columns));
}
uint16_t swatch_y(uint16_t entry) {
  return uint16_t(swatch_pitch_y * (entry / grid_columns));
}

void draw_cursor_frame(uint16_t entry, bool raised) {
  draw_entry_frame(swatch_x(entry), swatch_y(entry), raised);
}

// Makes the screen show `palette`. In mode 12h the 16 colours show the DAC registers that the
// attribute registers pick (0..5, 14h, 7, 38h..3Fh after the BIOS mode set), so load_dac alone
// would put entries 20 and 56..63 behind colours 6 and 8..15 and recolour the picture at the
// first key; set_ega_dac routes entries 0..15 to them again, as the picture was drawn. Under
// /e the mode keeps the BIOS EGA colours the picture was drawn in, so the DAC is left alone
// there; the edits still reach `palette` and the write-back.
void show_palette() {
  if (picture_in_mode_12h() && opt_ega) return;
  load_dac();
  if (picture_in_mode_12h()) set_ega_dac();
}

uint16_t color_sum(uint16_t entry) {
  return uint16_t(palette[3 * entry] + palette[3 * entry + 1] + palette[3 * entry + 2]);
}

// The colours a key cycle saves before the cursor may flash, and restores before a key acts.
struct SavedColors {
  PaletteColor cursor;
  std::array<PaletteColor, max_neighbours> neighbours;
};

SavedColors save_colors(uint16_t entry) {
  SavedColors saved = {};
  saved.cursor = get_palette_entry(entry);
  const EntryRange around = neighbourhood_of(entry);
  for (uint16_t k = around.first; k <= around.last; ++k) {
    saved.neighbours[k - around.first] = get_palette_entry(k);
  }
  return saved;
}

void restore_colors(uint16_t entry, const SavedColors& saved) {
  const EntryRange around = neighbourhood_of(entry);
  for (uint16_t k = around.first; k <= around.last; ++k) {
    set_palette_entry(k, saved.neighbours[k - around.first]);
  }
  set_palette_entry(entry, saved.cursor);
}

// While a Shift key is held, the cursor entry (with Alt, its neighbourhood) takes the
// current colour of the brightest entry in phase 1 and of the darkest in phase 0, so that
// the places in the picture that use it blink.
void flash(uint16_t entry, uint16_t phase) {
  const uint8_t shift = bios_shift_state();
  if ((shift & either_shift) == 0) return;
  const PaletteColor color = get_palette_entry(phase == 1 ? brightest_entry : darkest_entry);
  if ((shift & alt_held) != 0) {
    const EntryRange around = neighbourhood_of(entry);
    for (uint16_t k = around.first; k <= around.last; ++k) set_palette_entry(k, color);
  } else {
    set_palette_entry(entry, color);
  }
  show_palette();
}

enum class KeyAction : uint8_t {
  leave,
  row_up,
  row_down,
  column_left,
  column_right,
  take_color,
  put_color,
  write_back,
  home,
};

struct KeyBinding {
  uint16_t key;  // keyboard BIOS word, compared whole
  KeyAction action;
};

// Every other key does nothing; upper-case letters have their own words and are among them.
constexpr auto key_table = std::to_array<KeyBinding>({
    {key::esc, KeyAction::leave},
    {key::up, KeyAction::row_up},
    {key::down, KeyAction::row_down},
    {key::end, KeyAction::row_down},
    {key::left, KeyAction::column_left},
    {key::page_up, KeyAction::column_left},
    {key::right, KeyAction::column_right},
    {key::g, KeyAction::take_color},
    {key::p, KeyAction::put_color},
    {key::s, KeyAction::write_back},
    {key::enter, KeyAction::home},
    {key::home, KeyAction::home},
    {key::f1, KeyAction::home},
    {key::f2, KeyAction::home},
    {key::f3, KeyAction::home},
    {key::f4, KeyAction::home},
    {key::f5, KeyAction::home},
    {key::f6, KeyAction::home},
    {key::f7, KeyAction::home},
    {key::f9, KeyAction::home},
    {key::f10, KeyAction::home},
    {key::alt_t, KeyAction::home},
    {key::ctrl_s, KeyAction::home},
    {key::alt_d, KeyAction::home},
    {key::alt_x, KeyAction::home},
    {key::alt_v, KeyAction::home},
    {key::ctrl_n, KeyAction::home},
});

const KeyBinding* binding_for(uint16_t key) {
  const auto found = std::find_if(key_table.begin(), key_table.end(),
                                  [key](const KeyBinding& b) { return b.key == key; });
  return found != key_table.end() ? &*found : nullptr;
}

// Moves wrap inside the row or the column.
uint16_t step_back(uint16_t value, uint16_t count) {
  return uint16_t((value + count - 1) % count);
}
uint16_t step_on(uint16_t value, uint16_t count) {
  return uint16_t((value + 1) % count);
}

}  // namespace

void find_frame_colors() {
  darkest_entry = 0;
  brightest_entry = 0;
  // Only a strictly smaller or larger sum replaces the candidate: ties keep the first entry.
  for (uint16_t entry = 1; entry < 256; ++entry) {
    if (color_sum(entry) < color_sum(darkest_entry)) darkest_entry = entry;
    if (color_sum(entry) > color_sum(brightest_entry)) brightest_entry = entry;
  }
}

void fill_entry_box(uint16_t x, uint16_t y, uint16_t entry) {
  for (uint16_t dy = 0; dy < box_height; ++dy) {
    for (uint16_t dx = 0; dx < box_width; ++dx) {
      put_pixel_any(uint16_t(x + dx), uint16_t(y + dy), entry);
    }
  }
}

void draw_entry_frame(uint16_t x, uint16_t y, bool raised) {
  const uint16_t top_left = raised ? brightest_entry : darkest_entry;
  const uint16_t bottom_right = raised ? darkest_entry : brightest_entry;
  for (uint16_t dx = 0; dx < box_width; ++dx) {
    put_pixel_any(uint16_t(x + dx), y, top_left);
    put_pixel_any(uint16_t(x + dx), uint16_t(y + box_height), bottom_right);
  }
  for (uint16_t dy = 0; dy < box_height; ++dy) {
    put_pixel_any(x, uint16_t(y + dy), top_left);
    put_pixel_any(uint16_t(x + box_width), uint16_t(y + dy), bottom_right);
  }
}

PaletteColor get_palette_entry(uint16_t entry) {
  return {palette[3 * entry], palette[3 * entry + 1], palette[3 * entry + 2]};
}

void set_palette_entry(uint16_t entry, PaletteColor color) {
  palette[3 * entry] = color.red;
  palette[3 * entry + 1] = color.green;
  palette[3 * entry + 2] = color.blue;
}

EntryRange neighbourhood_of(uint16_t entry) {
  const uint16_t first = entry > neighbours_before ? uint16_t(entry - neighbours_before) : 0;
  const uint16_t last = std::min<uint16_t>(uint16_t(entry + neighbours_after), last_neighbour);
  return {first, last};
}

void draw_palette_grid() {
  grid_left = uint16_t(screen_width - grid_width);
  find_frame_colors();
  for (uint16_t column = 0; column < grid_columns; ++column) {
    for (uint16_t row = 0; row < grid_rows; ++row) {
      const auto entry = uint16_t(grid_columns * row + column);
      fill_entry_box(swatch_x(entry), swatch_y(entry), entry);
      draw_entry_frame(swatch_x(entry), swatch_y(entry), true);
    }
  }
}

void blink_until_key(uint16_t entry) {
  uint32_t noted_ticks = bios_ticks();
  uint16_t phase = 0;
  draw_cursor_frame(entry, false);
  while (bios_key_test() == 0) {
    const uint32_t now = bios_ticks();
    // A plain comparison, as the BIOS counter is read: across midnight the blinking pauses
    // until the next key.
    if (now <= noted_ticks + blink_phase_ticks) continue;
    noted_ticks = now;
    phase = uint16_t(1 - phase);
    draw_cursor_frame(entry, phase == 1);
    flash(entry, phase);
  }
}

void palette_editor() {
  draw_palette_grid();
  Cursor cursor;
  // Before the first g, p puts the colour entry 0 had when the editor started: as if g had
  // been pressed where the cursor starts. So p only ever copies a colour the palette held,
  // and a p pressed at once changes nothing.
  PaletteColor held_color = get_palette_entry(0);

  for (;;) {
    const uint16_t entry = cursor.entry();
    const SavedColors saved = save_colors(entry);
    blink_until_key(entry);
    // Flash colours never outlive the cycle: the key acts on the true colours.
    restore_colors(entry, saved);
    show_palette();
    draw_cursor_frame(entry, true);

    last_key = bios_key_read();
    const KeyBinding* binding = binding_for(last_key);
    if (binding == nullptr) continue;
    switch (binding->action) {
      case KeyAction::leave:
        return;
      case KeyAction::row_up:
        cursor.row = step_back(cursor.row, grid_rows);
        break;
      case KeyAction::row_down:
        cursor.row = step_on(cursor.row, grid_rows);
        break;
      case KeyAction::column_left:
        cursor.column = step_back(cursor.column, grid_columns);
        break;
      case KeyAction::column_right:
        cursor.column = step_on(cursor.column, grid_columns);
        break;
      case KeyAction::take_color:
        held_color = get_palette_entry(entry);
        break;
      case KeyAction::put_color:
        set_palette_entry(entry, held_color);
        show_palette();
        break;
      case KeyAction::write_back:
        write_back_palette();
        break;
      case KeyAction::home:
        cursor = {};
        break;
    }
  }
}

void reset_palette_editor() {
  darkest_entry = 0;
  brightest_entry = 0;
  grid_left = 0;
}
