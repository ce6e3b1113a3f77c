// The GIF split and cut-off writer. The reader calls it at fixed points of its walk, and
// each point copies exactly the bytes that the reader has just read, in the modes the
// point belongs to: split files z00z.gif, z01z.gif, ... of one image each (/p), or one copy
// of the file without its comment and foreign application extensions (/o, /onn).
#pragma once

#include <cstddef>
#include <cstdint>

// Numbers the split files.
extern uint16_t split_counter;
// The first split file is z00z.gif again. The number goes on across the runs of one
// command, so the command resets it, not each run.
void reset_split_counter();

// Names the next output file in out_name and opens it as output_file. A name that leads to
// an input file of the command or to something that is not a regular file is refused, and
// so is a split file after z65535z.gif; a file that cannot be created ends the program with
// "Output error" and the video mode unchanged.
void gif_open_output();

// The write points, in the order the reader meets them. Each does nothing outside its mode.
void gif_start_output();        // write mode: opens the first file
void gif_write_header();        // write mode: gif_header
void gif_write_global_table();  // write mode: the announced bytes of global_table_copy
void gif_write_graphic_control(const uint8_t* record, size_t count);  // cut-off mode
// Cut-off mode, an application extension to keep: its record as read, then every following
// sub-block up to and including the zero size byte, copied from the input.
void gif_copy_application(const uint8_t* record, size_t count);
void gif_write_descriptor();                                     // write mode: gif_descriptor
void gif_write_local_table(const uint8_t* table, size_t count);  // write mode
// Write mode: the image data from `data_start` to `data_end` of the input, copied again from
// the file, which is left at `data_end`. Split mode then ends the file and opens the next one
// with the header and the global table.
void gif_write_image(long data_start, long data_end);
void gif_write_trailer();  // cut-off mode: the end of the show
void gif_end_output();     // write mode: closes output_file
