// DOS file names on a Linux file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/internal.h"

// The host path for a DOS name: `\` is a separator and every component is matched in any
// case against what exists, an exact match first. When `creating`, a last component that
// matches nothing is upper-cased, as a DOS file system stores it.
std::string resolve_dos_path(const std::string& dos_name, bool creating);

// Free space DOS reports instead of the host's (tests); unset: the host's.
void dos_set_free_bytes(std::optional<uint64_t> bytes);
