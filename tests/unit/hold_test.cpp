// The display hold on the virtual clock: how long a timed hold lasts and which key ends it.
#include "app/hold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "shared/keys.h"
#include "shared/options.h"

namespace {

constexpr uint16_t key_p = 0x1970;
constexpr uint16_t key_a = 0x1E61;

class Hold : public testing::Test {
 protected:
  // A virtual clock from `start_ticks` and a keyboard fed by `keys`; without keys no key ever
  // comes, so only the time ends a hold.
  void start(int16_t seconds, uint32_t start_ticks, const std::string& keys = "") {
    hold_seconds = seconds;
    start_ticks_ = start_ticks;
    clock_start(true, start_ticks);
    std::vector<TimelineEvent> timeline;
    ASSERT_FALSE(parse_timeline(keys, timeline));
    keyboard_start(std::move(timeline), false);
  }
  uint32_t elapsed() const { return ticks_between(start_ticks_, clock_peek()); }
  void TearDown() override { reset_options(); }

  uint32_t start_ticks_ = 0;
};

TEST_F(Hold, TimedHoldWithoutKeyEndsOnceTheTicksHaveRisenPastSecondsTimes18) {
  const struct {
    int16_t seconds;
    uint32_t ticks;
  } cases[] = {
      {5, 90},
      {1, 18},
      {1820, 32760},
      // Above 1820 seconds the tick count no longer fits 16 bits and must still hold.
      {1821, 32778},
      {2000, 36000},
      {32767, 589806},
  };
  for (const auto& c : cases) {
    start(c.seconds, 1000);
    EXPECT_EQ(hold_wait(), 0) << c.seconds;
    EXPECT_EQ(last_key, 0) << c.seconds;
    // Each key test and tick read moves the virtual clock on by one.
    EXPECT_GT(elapsed(), c.ticks) << c.seconds;
    EXPECT_LE(elapsed(), c.ticks + 4) << c.seconds;
  }
}

TEST_F(Hold, KeyEndingATimedHoldStaysInTheBuffer) {
  start(5, 1000, "wait:30 p");
  EXPECT_EQ(hold_wait(), key_p);
  EXPECT_EQ(last_key, key_p);
  EXPECT_LT(elapsed(), 90u);
  // The palette editor gets the same p as its first key.
  EXPECT_EQ(bios_key_test(), key_p);
  EXPECT_EQ(bios_key_read(), key_p);
}

TEST_F(Hold, DeadlineBeyondMidnightIsNeverReachedSoOnlyAKeyEndsTheHold) {
  start(5, ticks_per_day - 20, "wait:400 a");
  EXPECT_EQ(hold_wait(), key_a);
  EXPECT_GE(elapsed(), 400u);
  EXPECT_LT(clock_peek(), 1000u);  // the counter went round
}

TEST_F(Hold, WithoutTimeTheKeyIsReadAndRemoved) {
  start(-1, 0, "wait:3000 a");
  EXPECT_EQ(hold_wait(), key_a);
  EXPECT_GE(elapsed(), 3000u);
  EXPECT_EQ(bios_key_test(), 0);
}

}  // namespace
