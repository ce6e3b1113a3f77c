// The names in the directories that DOS names are matched in, in any case. Each directory
// is read once and kept in the order of its names in lower case; the program's own changes
// are noted in it, and a directory that changed otherwise (its modification time moved) is
// read again. So a name that matches nothing exactly costs no scan of a directory that the
// program fills itself, as the GIF split does with thousands of files.
#pragma once

#include <optional>
#include <string>

#include "platform/internal.h"

// The entry of `dir` ("" is the current directory) that equals `name` ignoring the case of
// a..z; the first in sorted order when several do, so that the choice does not depend on
// the order of the directory.
std::optional<std::string> dir_cache_match(const std::string& dir, const std::string& name);

// The program has just made `path` appear (`present`) or go.
void dir_cache_note(const std::string& path, bool present);
