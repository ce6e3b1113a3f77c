// The BMP derivatives, called by the BMP reader and the display hold at their points of the
// run: the low-bit clearing copy (/F), the information listing (/L) and the repeated-image
// BMP (/M).
#pragma once

// /F: writes the copy with the mask's bits cleared in every pixel byte, then ends the run.
[[noreturn]] void low_bit_copy();

// /L: opens the listing as `output_file` and sets `opt_info_file`.
void open_listing();
// /L: the header lines, after the palette lines that the BMP reader wrote.
void write_listing_header();

// /M, before the picture: may lower `repeat_count` to 1 or end the run.
void check_free_space();
// /M, after the hold: writes the BMP with the pixel data repeated `repeat_count` times.
void write_repeated_image();
