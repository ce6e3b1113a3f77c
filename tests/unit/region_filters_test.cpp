// The three SCN filters on a chunk of rows in memory.
#include "tools/region_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RegionFilters, BrightenIsSixteenTwelfthsCappedAt255) {
  std::vector<uint8_t> bytes;
  for (int v = 0; v < 256; ++v) bytes.push_back(uint8_t(v));
  brighten(bytes.data(), bytes.size());
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(bytes[100], 133);
  EXPECT_EQ(bytes[191], 254);
  for (int v = 192; v < 256; ++v) EXPECT_EQ(bytes[v], 255) << v;
}

TEST(RegionFilters, TheAverageTakesUnfilteredTermsAheadAndLeavesTheLastRow) {
  // Two rows of three: b[p] becomes the mean of b[p], b[p + 1], b[p + 3], b[p + 4]; the last
  // position's fourth term, past the chunk, is its own value.
  std::vector<uint8_t> bytes = {0, 40, 80, 120, 160, 200};
  average_2x2(bytes.data(), 2, 3);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{(0 + 40 + 120 + 160) / 4, (40 + 80 + 160 + 200) / 4,
                                         (80 + 120 + 200 + 80) / 4, 120, 160, 200}));
}

TEST(RegionFilters, PairsWithinOneAreLevelledAcrossRowEnds) {
  std::vector<uint8_t> bytes = {5, 6, 9, 20, 21, 21, 50, 50, 50};
  level_pairs(bytes.data(), 3, 3);
  // Pairs (0, 1) and (3, 4) level, (2, 3) does not, (5, 6) does not; the last row stays.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{6, 6, 9, 21, 21, 21, 50, 50, 50}));
}

TEST(RegionFilters, OneRowIsLeftAsItIsByTheAverageAndTheLevelling) {
  const std::vector<uint8_t> row = {1, 2, 3, 4, 200};
  std::vector<uint8_t> averaged = row, levelled = row;
  average_2x2(averaged.data(), 1, row.size());
  level_pairs(levelled.data(), 1, row.size());
  EXPECT_EQ(averaged, row);
  EXPECT_EQ(levelled, row);
}

}  // namespace
