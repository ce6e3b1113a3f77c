// What the BMP reader records of its file for the tools that run after it: where the palette
// stands, for the palette write-back, and the record's bytes behind a 12-byte info header,
// for the derivatives that copy the header.
#pragma once

#include <array>
#include <cstdint>

// Recorded for the palette write-back, which needs them all non-zero.
extern int32_t saved_file_size;          // the file length when the reader starts
extern int32_t bmp_palette_pos;          // file offset of the first palette entry
extern int16_t bmp_palette_count;        // entries read, 0 to 256
extern uint16_t bmp_palette_entry_size;  // 4, or 3 after a 12-byte info header

// A 12-byte info header ends at file offset 26, so the 30-byte header record also covers the
// file's bytes 26 to 29 (the start of the palette or of the pixels). `bmp_header` holds the
// header's own fields; these are those four bytes, for a writer that copies the record.
extern std::array<uint8_t, 4> bmp_core_tail;

// Puts every value above back to its value at program start.
void reset_bmp_records();
