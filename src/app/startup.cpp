#include "app/startup.h"

#include <cstdio>

#include "app/hold.h"
#include "app/identify.h"
#include "app/option_word.h"
#include "app/program_state.h"
#include "app/usage.h"
#include "convert/tga_pixel.h"
#include "display/vesa.h"
#include "formats/bmp.h"
#include "formats/gif_view.h"
#include "formats/gif_writer.h"
#include "formats/pcx.h"
#include "formats/scn.h"
#include "formats/tga.h"
#include "platform/pc.h"

void ornu_begin_command() {
  reset_split_counter();
}

int ornu_main(int argc, char** argv) {
  reset_program_state();
  // The counting pass of the palette creation reads the Targa reader's pixels: a call
  // upward, so it goes through routine pointers set here.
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

  // The PCX, SCN and Targa readers and the hold end the run themselves; the GIF reader alone
  // comes back here when its show is over.
  switch (file_kind) {
    case kind_pcx:
      pcx_view();
      break;
    case kind_scn:
      scn_view();
      break;
    case kind_tga:
    case kind_rle:
      show_tga();
      break;
    case kind_bmp:
      show_bmp();
      hold_display();
      break;
    case kind_gif:
      gif_view(input_name);
      break;
  }
  return 0;
}
