/*
 * Checks the scripted keyboard and the virtual clock together. A text timeline is parsed into
 * events, which then become due as the clock moves, and the BIOS and DOS style calls are what both
 * moves the clock and takes the keys. Clock and keyboard are global state, so a test that reads
 * them first calls start, and the order of its calls decides which tick each one sees.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/pc.h"

namespace {

void start(const char* keys, uint32_t ticks = 0) {
  clock_start(true, ticks);
  std::vector<TimelineEvent> timeline;
  ASSERT_FALSE(parse_timeline(keys, timeline));
  // With true, Esc follows once the timeline has run out.
  keyboard_start(std::move(timeline), true);
}

// The high byte tells keys apart, the low byte is the character: + and Grey+ both end in 2B, and
// Alt+T has 00 there.
TEST(KeyTimeline, TokensGiveTheBiosWordsTheProgramReliesOn) {
  const struct {
    const char* token;
    uint16_t word;
  } cases[] = {
      {"p", 0x1970},      {"P", 0x1950},     {"e", 0x1265},     {"z", 0x2C7A},
      {"s", 0x1F73},      {"g", 0x2267},     {"+", 0x0D2B},     {"Esc", 0x011B},
      {"Enter", 0x1C0D},  {"Tab", 0x0F09},   {"F1", 0x3B00},    {"F10", 0x4400},
      {"Up", 0x4800},     {"Down", 0x5000},  {"Left", 0x4B00},  {"Right", 0x4D00},
      {"Home", 0x4700},   {"End", 0x4F00},   {"PgUp", 0x4900},  {"Alt+T", 0x1400},
      {"Alt+d", 0x2000},  {"Alt+X", 0x2D00}, {"Alt+V", 0x2F00}, {"Ctrl+S", 0x1F13},
      {"Ctrl+N", 0x310E}, {"Grey+", 0x4E2B}, {"Grey-", 0x4A2D}, {"0x1234", 0x1234},
  };
  for (const auto& c : cases) {
    std::vector<TimelineEvent> events;
    ASSERT_FALSE(parse_timeline(c.token, events)) << c.token;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, c.word) << c.token;
  }
}

TEST(KeyTimeline, UnknownTokensAreNamed) {
  // 0x12 and 0x12345 fail where 0x1234 passes: a hex word needs four digits.
  for (const char* bad : {"wait:", "wait:x", "Alt+1", "F13", "0x12", "0x12345", "Foo"}) {
    std::vector<TimelineEvent> events;
    auto error = parse_timeline(std::string("p ") + bad, events);
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(*error, std::string("unknown key token '") + bad + "'");
  }
}

TEST(KeyTimeline, TheWordOfNoKeyIsRefused) {
  // A 0 in the buffer reads as no key waiting: it would never be taken.
  for (const char* zero : {"0x0000", "0X0000"}) {
    std::vector<TimelineEvent> events;
    auto error = parse_timeline(std::string("p ") + zero + " Esc", events);
    ASSERT_TRUE(error) << zero;
    EXPECT_NE(error->find(zero), std::string::npos) << *error;
    EXPECT_NE(error->find("is no key"), std::string::npos) << *error;
  }
  // One zero byte is fine; the word is refused when both are zero.
  std::vector<TimelineEvent> events;
  EXPECT_FALSE(parse_timeline("0x0001 0x0100", events));
}

TEST(VirtualClock, KeyTestAndTickReadAdvanceOneTick) {
  start("wait:5 p");
  EXPECT_EQ(bios_ticks(), 1u);
  EXPECT_EQ(bios_key_test(), 0);  // tick 2
  EXPECT_EQ(bios_ticks(), 3u);
  EXPECT_EQ(bios_key_test(), 0);       // tick 4
  EXPECT_EQ(bios_key_test(), 0x1970);  // tick 5: the wait is over
  EXPECT_EQ(bios_key_test(), 0x1970);  // a test leaves the key waiting
  EXPECT_EQ(bios_key_read(), 0x1970);
}

TEST(VirtualClock, KeyReadJumpsToTheNextEventAndThenGivesEsc) {
  start("a wait:90 b");
  EXPECT_EQ(bios_key_read(), 0x1E61);
  EXPECT_EQ(bios_key_read(), 0x3062);
  // The read jumps straight to the due tick and adds none of its own.
  EXPECT_EQ(clock_peek(), 90u);
  EXPECT_EQ(bios_key_read(), key_esc);
  EXPECT_EQ(bios_key_test(), key_esc);
}

TEST(VirtualClock, WrapsAtMidnight) {
  // Due three ticks on: 0x1800AF, 0, then 1, as the day has 0x1800B0 ticks.
  start("wait:3 x", 0x1800AE);
  EXPECT_EQ(bios_ticks(), 0x1800AFu);
  EXPECT_EQ(bios_ticks(), 0u);
  EXPECT_EQ(bios_key_read(), 0x2D78);
  EXPECT_EQ(clock_peek(), 1u);
  EXPECT_EQ(ticks_between(0x1800AF, 2), 3u);
}

TEST(Keyboard, ShiftStateFollowsTheTimeline) {
  // Waits add up: Alt rises at tick 2, Shift at tick 4.
  start("shift:down alt:down wait:2 alt:up wait:2 shift:up");
  EXPECT_EQ(bios_shift_state(), shift_bits::left_shift | shift_bits::alt);
  bios_ticks();
  bios_ticks();
  EXPECT_EQ(bios_shift_state(), shift_bits::left_shift);
  bios_ticks();
  bios_ticks();
  EXPECT_EQ(bios_shift_state(), 0);
}

TEST(Keyboard, DosReadCharGivesExtendedKeysInTwoHalves) {
  start("Up q");
  // Up is 0x4800: the zero low byte comes first, and the next call gives the high byte.
  EXPECT_EQ(dos_read_char(), 0);
  EXPECT_EQ(dos_read_char(), 0x48);
  EXPECT_EQ(dos_read_char(), 'q');
}

}  // namespace
