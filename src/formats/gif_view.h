// The GIF stream reader: passes over the file, its blocks and images, the pause after each
// image, the endless replay, the /b listing and the key that ends the show.
#pragma once

#include <cstdint>

// 1 once an image has set the mode; a local colour table clears it.
extern uint16_t gif_mode_set;
// No mode set and no local table kept, as at program start.
void reset_gif_view();

// Shows the GIF file open as input_file until a key ends the show; `name` is the input
// name as identified. Returns in text mode with the files closed.
void gif_view(const char* name);
