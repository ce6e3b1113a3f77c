// The video mode for a picture's bit depth.
#pragma once

#include <cstdint>

// Sets the mode, the screen limits and the DAC for `depth`, and for the hi-colour modes
// the pixel routines. Call after select_pixel_routines with the same depth.
void set_mode_for_depth(uint16_t depth);
