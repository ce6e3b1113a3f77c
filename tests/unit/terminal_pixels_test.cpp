#include "platform/present/terminal_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "platform/present/terminal_answers.h"

namespace {

TEST(TerminalPixels, TheLargestWholeFactorCentredWithTheLastRowFree) {
  struct Case {
    int width, height, columns, rows, cell_width, cell_height;
    PixelLayout expected;
  };
  const Case cases[] = {
      // 1400 x 980 pixels of room: 640x480 twice, 320x200 at 4:3 (320x240) four times.
      {640, 480, 140, 50, 10, 20, {1280, 960, 6, 0}},
      {320, 200, 140, 50, 10, 20, {1280, 960, 6, 0}},
      // 800 x 500: once, or 320x240 twice; the rest of the cells around it.
      {640, 480, 100, 26, 8, 20, {640, 480, 10, 0}},
      {320, 200, 100, 26, 8, 20, {640, 480, 10, 0}},
      // Too small for one: shrunk by the smallest divisor that fits.
      {640, 480, 80, 24, 8, 16, {320, 240, 20, 4}},
      {640, 480, 20, 10, 8, 16, {160, 120, 0, 0}},
      // A terminal of any claimed size gets at most about a 4K screen's worth.
      {640, 480, 65535, 65535, 999, 999, {3840, 2880, 32765, 32765}},
      {320, 200, 65535, 65535, 999, 999, {3840, 2880, 32765, 32765}},
      // Nothing to place, or nowhere to place it.
      {0, 0, 80, 24, 8, 16, {}},
      {640, 480, 80, 1, 8, 16, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        terminal_pixel_layout(c.width, c.height, c.columns, c.rows, c.cell_width, c.cell_height),
        c.expected)
        << c.width << "x" << c.height << " on " << c.columns << "x" << c.rows;
  }
}

TEST(TerminalPixels, KittyChunksOf4096Base64BytesTheFirstWithTheImage) {
  std::vector<uint8_t> noise(200 * 150 * 3);
  uint32_t seed = 1;
  for (auto& byte : noise) byte = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  std::string out;
  PixelScratch scratch;
  // More than 256 colours: an RGB PNG.
  kitty_frame(noise, 200, 150, {200, 150, 3, 2}, scratch, out);
  EXPECT_EQ(out.rfind("\x1b[3;4H\x1b_Ga=T,f=100,i=1,p=1,q=2,C=1,s=200,v=150,m=1;", 0), 0u);
  const std::regex chunk("\x1b_G([^;]*);([^\x1b]*)\x1b\\\\");
  std::vector<std::string> payloads, controls;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), chunk); it != std::sregex_iterator();
       ++it) {
    controls.push_back((*it)[1]);
    payloads.push_back((*it)[2]);
  }
  ASSERT_GT(payloads.size(), 2u);
  for (size_t k = 0; k + 1 < payloads.size(); ++k) {
    EXPECT_EQ(payloads[k].size(), 4096u) << k;
    if (k > 0) {
      EXPECT_EQ(controls[k], "m=1") << k;
    }
  }
  EXPECT_EQ(controls.back(), "m=0");
  EXPECT_LE(payloads.back().size(), 4096u);
  EXPECT_EQ(payloads.back().size() % 4, 0u);
}

TEST(TerminalAnswers, ReadOutOfTheInputWhateverTheReadsAndKeysBetween) {
  const std::string input =
      "a\x1b_Gi=31;OK\x1b\\b\x1b[A\x1b[6;20;10t\x1b[?62;4;22cx\x1b_Gi=31;OK\x1b\\";
  for (size_t step : {size_t(1), size_t(3), input.size()}) {
    TerminalAnswers answers;
    for (size_t at = 0; at < input.size(); at += step) {
      terminal_answers_feed(answers, std::string_view(input).substr(at, step));
    }
    EXPECT_TRUE(answers.kitty) << step;
    EXPECT_TRUE(answers.sixel) << step;
    EXPECT_TRUE(answers.answered) << step;
    EXPECT_EQ(answers.cell_width, 10) << step;
    EXPECT_EQ(answers.cell_height, 20) << step;
    // Once the last answer is in, everything is typed.
    EXPECT_EQ(answers.typed, "ab\x1b[Ax\x1b_Gi=31;OK\x1b\\") << step;
  }
}

TEST(TerminalAnswers, OthersAndALoneEscape) {
  TerminalAnswers answers;
  terminal_answers_feed(answers, "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?1;2c");
  EXPECT_FALSE(answers.kitty);
  EXPECT_FALSE(answers.sixel);
  EXPECT_TRUE(answers.answered);

  TerminalAnswers waiting;
  terminal_answers_feed(waiting, "q\x1b");
  EXPECT_EQ(waiting.typed, "q");
  terminal_answers_flush(waiting);
  EXPECT_EQ(waiting.typed, "q\x1b");
  EXPECT_FALSE(waiting.answered);
}

}  // namespace
