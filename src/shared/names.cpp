#include "shared/names.h"

#include <cstring>

#include "platform/pc.h"
#include "shared/files.h"

namespace {

bool continues_sequence(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::optional<ByteSpan> character_from_end(std::string_view name, size_t count) {
  size_t end = name.size();
  for (size_t k = 1; k <= count; ++k) {
    if (end == 0) return std::nullopt;
    size_t start = end - 1;
    while (start > 0 && continues_sequence(name[start])) --start;
    if (k == count) return ByteSpan{start, end};
    end = start;
  }
  return std::nullopt;
}

void follow_input_case(char* derived) {
  const char* on_disk = dos_disk_name(input_name);
  const char* last = std::strrchr(on_disk, '/');
  bool upper = false;
  for (const char* c = last != nullptr ? last + 1 : on_disk; *c != '\0'; ++c) {
    upper = upper || (*c >= 'A' && *c <= 'Z');
  }
  for (char* c = derived; *c != '\0'; ++c) {
    if (upper && *c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    if (!upper && *c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
  }
}
