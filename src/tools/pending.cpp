// Stand-ins for the palette editor and the BMP derivatives until they are built, so that the
// BMP path links and runs.

#include "platform/pc.h"
#include "tools/bmp_tools.h"
#include "tools/palette_editor.h"

void palette_editor() {}

void low_bit_copy() {
  std::fputs("/F is not available yet.\n", dos_stderr);
  dos_exit(1);
}

void open_listing() {}
void write_listing_header() {}
void check_free_space() {}
void write_repeated_image() {}
