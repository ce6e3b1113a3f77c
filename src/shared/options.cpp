/*
 * Defines the option values with their defaults. reset_options repeats each initializer by hand,
 * so a changed default must be edited in both places.
 */
#include "shared/options.h"

bool opt_fast_palette = true;
bool opt_dither = false;
bool opt_ega = false;
bool opt_explore = false;
bool opt_gif_write = false;
bool opt_gif_cutoff = false;
bool opt_debug = false;
uint8_t palette_keep_mask = 0xFF;

int16_t repeat_count = 0;
int16_t hold_seconds = -1;
bool keep_picture = false;
// Opposite sense to palette_keep_mask: set bits here are cleared from the pixel bytes, so 0
// changes nothing.
uint16_t opt_clear_mask = 0;
bool opt_info_file = false;

const char* option_word = nullptr;
char positional_option = 0;
const char* listing_name = nullptr;

void reset_options() {
  opt_fast_palette = true;
  opt_dither = false;
  opt_ega = false;
  opt_explore = false;
  opt_gif_write = false;
  opt_gif_cutoff = false;
  opt_debug = false;
  palette_keep_mask = 0xFF;
  repeat_count = 0;
  hold_seconds = -1;
  keep_picture = false;
  opt_clear_mask = 0;
  opt_info_file = false;
  option_word = nullptr;
  positional_option = 0;
  listing_name = nullptr;
}
