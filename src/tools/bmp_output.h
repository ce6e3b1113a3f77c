// What the BMP derivatives share: the header record as the input file stores it, and the
// refusal of an output that is the input file itself.
#pragma once

#include <array>
#include <cstdint>

#include "shared/files.h"
#include "shared/headers.h"

// The 30 bytes of `bmp_header` as the input file stores them, for a copy of the file's start:
// behind a 12-byte info header the record's last four bytes are the file's palette or pixels,
// which the header fields do not hold.
std::array<uint8_t, bmp_header_bytes> bmp_header_as_stored();

// Ends the run before a tool opens `output_name` for writing when the DOS name rules lead it
// to an input file of the command (creating it would destroy a file still to be read) or to
// something that is not a regular file. Returns otherwise.
void refuse_input_as_output(const char* output_name);

// Ends a tool's failed run: closes the input, drops the output stream, exit code 1.
[[noreturn]] void end_failed_tool();
