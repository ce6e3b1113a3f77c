/*
 * Gives a run its start values in two ways: some modules are reset through their own function, the
 * globals of others are assigned here directly. A new global in a directly assigned group
 * therefore needs its own line here.
 */
#include "app/run_state.h"

#include "convert/dither.h"
#include "convert/palette_creation.h"
#include "convert/sources.h"
#include "convert/tga_pixel.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "formats/bmp.h"
#include "formats/gif_bytes.h"
#include "formats/gif_lzw.h"
#include "formats/gif_records.h"
#include "formats/gif_view.h"
#include "formats/gif_writer.h"
#include "formats/tga.h"
#include "run/bmp_records.h"
#include "run/files.h"
#include "run/headers.h"
#include "run/keys.h"
#include "run/options.h"
#include "run/palette.h"
#include "run/scn.h"
#include "tools/palette_editor.h"

void reset_run_state() {
  reset_options();
  reset_files();
  reset_headers();
  reset_bmp_records();
  palette = {};
  last_key = 0;

  next_pixel = next_pixel_4bit;
  row_ptr = nullptr;
  row_bit = 1;
  error_red = error_green = error_blue = 0;
  dither_index_table = nullptr;
  tga_pixel_kind = 0;
  tga_pixel_word = 0;
  tga_pixel_bgr = {};
  pixel_value = 0;
  // Both routine pointers are null after this, so they have to be set again before anything calls
  // through them.
  next_tga_pixel_routine = nullptr;
  pass_same_tga_pixels_routine = nullptr;
  reset_palette_creation();

  reset_vesa();
  put_pixel = put_pixel_any;
  current_bank = 255;

  bmp_info_ext = {};
  bmp_hold = nullptr;
  gif_row = 0;
  reset_gif_lzw();
  gif_header = {};
  gif_descriptor = {};
  global_table_copy = {};
  // Only the first byte is cleared, which is enough to make the name an empty C string.
  out_name[0] = '\0';
  gif_mode_set = 0;
  // Zeroed here too, so the count starts over with each call.
  split_counter = 0;
  reset_tga();

  reset_scn();
  darkest_entry = 0;
  brightest_entry = 0;
}
