/*
 * Finds a character by stepping backwards over UTF-8 continuation bytes.
 */
#include "shared/names.h"

namespace {

bool continues_sequence(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::optional<ByteSpan> character_from_end(std::string_view name, size_t count) {
  size_t end = name.size();
  for (size_t k = 1; k <= count; ++k) {
    if (end == 0) return std::nullopt;
    // For bytes 61 D0 96 and count 1, start moves from 2 to 1, giving {1, 3}.
    size_t start = end - 1;
    while (start > 0 && continues_sequence(name[start])) --start;
    if (k == count) return ByteSpan{start, end};
    end = start;
  }
  // Reached only for a count of 0.
  return std::nullopt;
}
