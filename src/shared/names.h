// Characters of file names. Linux names are UTF-8, so a name derived by replacing or
// dropping a character must take all of its bytes, or the new name is no valid text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct ByteSpan {
  size_t start;
  size_t end;  // one past the character's last byte
};

// The bytes of the `count`-th character from the end of `name` (1: the last one). A byte that
// does not continue a UTF-8 sequence starts a character, so a name that is not UTF-8 still
// splits into characters, each holding at least one byte. Nothing when `name` has fewer.
std::optional<ByteSpan> character_from_end(std::string_view name, size_t count);
