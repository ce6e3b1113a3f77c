// The compile-time conversion of UTF-8 texts into code page 866 bytes.
#include "shared/cp866.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ends of the three Cyrillic runs, Ё and ё, and ASCII around them.
static_assert(cp866_length<"АЯапряЁё">() == 8);
static_assert(cp866_length<"a-Б\t\n">() == 5);

TEST(Cp866, PlacesEveryLetterAndKeepsAscii) {
  EXPECT_EQ(std::string(cp866<"АЯапряЁё">()), "\x80\x9F\xA0\xAF\xE0\xEF\xF0\xF1");
  EXPECT_EQ(std::string(cp866<"Вызов: Ornu [/Options]\n">()),
            "\x82\xEB\xA7\xAE\xA2: Ornu [/Options]\n");
  // A Latin p inside a Russian word stays Latin.
  EXPECT_EQ(std::string(cp866<"Pежимы">()), "P\xA5\xA6\xA8\xAC\xEB");
}

}  // namespace
