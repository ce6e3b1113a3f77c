// The Targa reader: .TGA and .RLE files read alike, colour-mapped and grey 8-bit images and
// true-colour images of 15/16, 24 and 32 bits, raw or in run-length packets, the
// true-colour ones shown with a palette made from their own colours or dithered.
#pragma once

#include <cstdint>

#include "convert/tga_pixel.h"

// Shows the Targa file open as input_file, its header read, and ends the program: exit code
// 0 after the key wait, 1 for an unsupported header or /x.
[[noreturn]] void show_tga();

// The kind of image that tga_header describes, the reader's state set for it; false for a
// kind the reader does not show.
bool classify_tga();
// Moves input_file to the first stored pixel, where each pass starts, with no packet begun.
void seek_tga_pixels();

// The pixel stream, which the counting pass of the palette creation also reads.
// Makes the next pixel of the image current, packets carried over rows; each pass starts
// from the first packet.
void next_tga_pixel();
// The next row of the image at once, as tga_header.width calls of next_tga_pixel would give
// it, the last pixel current. In the counting pass it asks for the keys of its part on the
// screen, from which the drawing pass then draws without reading the file again.
TgaRow next_tga_row();
// Once the input is used up, every further pixel is the current read buffers: takes `count`
// pixels at once, as that many calls of next_tga_pixel would, and returns true. Otherwise
// takes none and returns false.
bool pass_same_tga_pixels(uint64_t count);

// Puts the reader's state back to its value at program start.
void reset_tga();
