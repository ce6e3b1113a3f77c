// The PCX reader: one plane of 8 bits per pixel, 320x200, 256 colours, shown in mode 13h.
#pragma once

// Shows the PCX file open as input_file, its header read: the header lines, a key, the
// picture, a key. Ends the program: exit code 0, or 1 when a buffer cannot be allocated.
[[noreturn]] void pcx_view();
