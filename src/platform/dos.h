// DOS file names on a Linux file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/internal.h"

// The host path for a DOS name: `\` is a separator and every component is matched in any
// case against what exists, an exact match first. A component that matches nothing keeps
// its spelling, so a new file is named as it is given.
std::string resolve_dos_path(const std::string& dos_name);

// A name as typed on the command line. The program upper-cases its input name, as DOS
// would; where components of a name it opens match this one's in any case, they are taken
// as typed first, so that of Pic.bmp and pic.bmp the one typed opens, and the files the
// program derives from it go beside it.
void dos_note_typed_name(const std::string& name);

// Whether a DOS name leads to a regular file, links followed.
bool dos_name_is_regular_file(const std::string& dos_name);

// An input file of the command line, noted before any run writes: no output may replace it.
void dos_note_input_file(const std::string& name);
// Closes, without making them appear, the files opened with "w" that a run left open.
void dos_discard_open_outputs();

// Free space DOS reports instead of the host's (tests); unset: the host's.
void dos_set_free_bytes(std::optional<uint64_t> bytes);
