// The one general output stream, shared by the tools and the GIF writer: the GIF split and
// cut-off files, the /F copy and the /L listing.
#pragma once

#include <cstdio>

// nullptr until a tool opens it; may be the console's standard output when a tool's file
// cannot be created.
extern FILE* output_file;

// Closes `output_file` unless it is not open or is the standard output, which the run keeps.
void close_output_file();
