// Characters counted from the end of a file name, as the derived names need them.
#include "shared/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The character's bytes, or "-" when the name has too few.
std::string from_end(const std::string& name, size_t count) {
  const auto span = character_from_end(name, count);
  return span ? name.substr(span->start, span->end - span->start) : "-";
}

TEST(CharacterFromEnd, TakesWholeUtf8Sequences) {
  const struct {
    std::string name;
    size_t count;
    std::string character;
  } cases[] = {
      {"PIC.BMP", 5, "C"},
      {"PIC.BMP", 1, "P"},
      {"A.BMP", 5, "A"},
      {".BMP", 5, "-"},
      {"", 1, "-"},
      {"\xC3\x84\xC3\x96.BMP", 5, "\xC3\x96"},          // ÄÖ.BMP: Ö
      {"\xC3\x84\xC3\x96.BMP", 6, "\xC3\x84"},          // and Ä before it
      {"\xC3\x84\xC3\x96.BMP", 7, "-"},                 // six characters in eight bytes
      {"X.BMP\xE2\x82\xAC", 1, "\xE2\x82\xAC"},         // a three-byte last character
      {"\xF0\x9F\x98\x80.BMP", 5, "\xF0\x9F\x98\x80"},  // four bytes
      // Not UTF-8: a stray continuation byte stays with the character before it, one at the
      // start is a character of its own, and a lone lead byte is one.
      {"A\x84.BMP", 5, "A\x84"},
      {"\x84.BMP", 5, "\x84"},
      {"\xC3.BMP", 5, "\xC3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_end(c.name, c.count), c.character) << c.name << " " << c.count;
  }
}

}  // namespace
