#include "app/startup.h"

#include <cstdio>

#include "app/hold.h"
#include "app/identify.h"
#include "app/option_word.h"
#include "app/run_state.h"
#include "app/usage.h"
#include "convert/tga_pixel.h"
#include "display/vesa.h"
#include "formats/bmp.h"
#include "formats/gif_view.h"
#include "formats/pcx.h"
#include "formats/scn.h"
#include "formats/tga.h"
#include "platform/pc.h"

int ornu_main(int argc, char** argv) {
  reset_run_state();
  // Where control runs upward, the lower module calls through a routine pointer: the BMP
  // reader hands over to the hold, the palette creation reads the Targa reader's pixels.
  bmp_hold = hold_display;
  next_tga_pixel_routine = next_tga_pixel;
  pass_same_tga_pixels_routine = pass_same_tga_pixels;
  if (argc < 2) {
    print_usage();
    dos_exit(1);
  }
  select_option_word(argc, argv);
  // The letters come first, so /e and /b are in force when the set-up runs.
  if (apply_letter_switches()) vesa_setup();
  apply_positional_options();
  identify_input(argv[1]);

  switch (file_kind) {
    case kind_pcx:
      pcx_view();
    case kind_scn:
      scn_view();
    case kind_tga:
    case kind_rle:
      show_tga();
    case kind_bmp:
      show_bmp();
      break;
    case kind_gif:
      gif_view(input_name);
      break;
  }
  // The GIF reader alone comes back here when its run is over.
  return 0;
}
