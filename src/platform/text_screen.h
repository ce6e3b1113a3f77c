// Mode 3's screen as a colour text adapter keeps it: 80x25 cells of a character and its
// attribute in video memory, filled by the BIOS teletype while console output comes in text
// mode, and drawn with the BIOS's font in 8x16 cells, 640x400 pixels, for the presenters
// that show the text screen (it is never shot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/internal.h"

constexpr int text_screen_columns = 80, text_screen_rows = 25;
constexpr int text_screen_width = 640, text_screen_height = 400;

// Every cell blank (a space in light grey on black), as the BIOS leaves mode 3.
void text_screen_clear();
// Console bytes at the cursor in text mode: control characters as the teletype takes them,
// the rest as light grey characters; the screen scrolls up below the last row.
void text_screen_write(const char* bytes, size_t count);
// The screen through the attribute palette and the DAC, 3 bytes a pixel, the cursor (an
// underline at the bottom of its cell) drawn when `cursor_on`.
void text_screen_render_rgb(std::vector<uint8_t>& rgb, bool cursor_on);
// Changes whenever a cell or the cursor changes.
uint64_t text_screen_generation();
