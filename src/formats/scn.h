// The SCN viewer: a grey scanner image of one byte a pixel, shown at the scales 1, 1/2, 1/4
// and 1/8 with the grey ramp, with the palette editor and the region filters on its keys.
#pragma once

// Shows the SCN file open as input_file, its header read, until a key other than p, e and
// z ends the program, with exit code 1 as the viewer always ends.
[[noreturn]] void scn_view();
