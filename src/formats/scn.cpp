#include "formats/scn.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "convert/sources.h"
#include "display/mode.h"
#include "display/mode_set.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "display/video_modes.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/keys.h"
#include "shared/scn.h"
#include "tools/palette_editor.h"
#include "tools/region_filters.h"

namespace {

constexpr size_t max_width = 4096;
constexpr int16_t scale_count = 4;

// One row; bytes a short read does not reach keep the row before, as they would in DOS.
std::array<uint8_t, max_width> row_buffer = {};

// Of the 2^s file pixels that share a screen pixel the last one written stays, so only that
// one is drawn.
void draw_row(uint16_t y, uint16_t columns) {
  row_ptr = row_buffer.data();
  row_bit = 1;
  const auto group = uint16_t(1u << scn_scale);
  for (uint16_t x = 0; x < columns; ++x) {
    const uint16_t value = next_pixel();
    if (x % group == group - 1 || x == columns - 1) {
      put_pixel(uint16_t(x >> scn_scale), uint16_t(y >> scn_scale), value);
    }
  }
}

// Rows while the count before each decrement, shifted by the scale, is above 0: height -
// 2^s + 1 of them, none for a height of 32768 and more, which counts as negative. Rows and
// columns that fall below or right of the screen are passed over unread and undrawn: the
// writer would drop every one of their pixels.
void draw_picture() {
  const uint16_t width = scn_header.width;
  const auto columns = uint16_t(std::min<uint32_t>(width, uint32_t{screen_width} << scn_scale));
  auto rows = int16_t(scn_header.height);
  for (uint16_t y = 0;; ++y) {
    const int16_t count = rows;
    rows = int16_t(rows - 1);
    if ((count >> scn_scale) <= 0) return;
    if ((y >> scn_scale) >= screen_height) return;
    const size_t ignored = std::fread(row_buffer.data(), 1, width, input_file);
    (void)ignored;
    // Every row is read, but of the 2^s rows that share a screen row only the last is drawn.
    const bool last_of_row = ((y + 1) & ((1u << scn_scale) - 1)) == 0 || (rows >> scn_scale) <= 0 ||
                             ((y + 1) >> scn_scale) >= screen_height;
    if (last_of_row) draw_row(y, columns);
  }
}

void redraw() {
  std::fseek(input_file, scn_data_offset, SEEK_SET);
  draw_picture();
}

}  // namespace

void scn_view() {
  // The palette editor's writer finds the 256-colour layout from this depth.
  bmp_header.bit_count = 8;
  make_grey_ramp();
  select_pixel_routines(8);
  set_mode_for_depth(8);
  scn_scale = 0;
  redraw();
  for (;;) {
    last_key = bios_key_read();
    switch (last_key) {
      case key::p:
        palette_editor();
        break;
      case key::e:
        region_edit();
        break;
      case key::z:
        scn_scale = int16_t((scn_scale + 1) % scale_count);
        break;
      default:
        bios_set_mode(video_mode::text);
        close_input_file();
        dos_exit(1);
    }
    redraw();
  }
}
