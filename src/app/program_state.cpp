/*
 * Restores the program's start values by calling the reset function of one module after another;
 * it assigns nothing itself. ornu_main calls it before it reads the command line and before it
 * sets the two Targa routine pointers, so what the run sets up is not wiped again.
 */
#include "app/program_state.h"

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
#include "shared/bmp_records.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/keys.h"
#include "shared/options.h"
#include "shared/palette.h"
#include "shared/scn.h"
#include "tools/palette_editor.h"
#include "tools/region_filters.h"

// Layer by layer, from the shared state up to the tools.
void reset_program_state() {
  reset_options();
  reset_files();
  reset_headers();
  reset_bmp_records();
  reset_palette();
  reset_keys();
  reset_scn();

  reset_vesa();
  reset_pixel_writers();

  reset_sources();
  reset_dither();
  reset_tga_pixel();
  reset_palette_creation();

  // reset_split_counter is not among these calls: ornu_begin_command restarts that counter once
  // per command, so the numbers of split files go on from one input file to the next.
  reset_bmp();
  reset_gif_bytes();
  reset_gif_lzw();
  reset_gif_records();
  reset_gif_view();
  reset_tga();

  reset_palette_editor();
  reset_region_filters();
}
