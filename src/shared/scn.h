// What the SCN viewer shares with the region filters below it.
#pragma once

#include <cstdint>

constexpr int32_t scn_data_offset = 12;  // the pixels follow the 12-byte header

// The scale shift s of the picture on screen, 0..3: file pixel (x, y) shows at
// (x >> s, y >> s).
extern int16_t scn_scale;
// The file could be opened for reading only: it can be shown, not filtered.
extern bool scn_read_only;

// Puts both back to their values at program start.
void reset_scn();
