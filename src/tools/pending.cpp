// Stand-in for the palette editor until it is built, so that the BMP path links and runs.

#include "tools/palette_editor.h"

void palette_editor() {}
