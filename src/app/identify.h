// Identification of the input file: its kind from the name, the open stream, its length and
// the kind's header record.
#pragma once

#include <array>
#include <cstdint>

#include "shared/files.h"

struct ExtensionEntry {
  const char* extension;
  uint16_t kind;
};
// Searched in this order; the first extension found anywhere in the name decides.
extern const std::array<ExtensionEntry, 6> extension_table;

// Upper-cases `name` in place, finds the kind, opens the file, measures it and reads and
// checks the kind's header. Every failure ends the program with exit code 1.
void identify_input(char* name);
