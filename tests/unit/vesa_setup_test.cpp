// The VESA set-up against adapters that answer in different ways: which modes it records,
// whether it turns VESA on, the window arithmetic and the debug message.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "display/vesa.h"
#include "platform/pc.h"
#include "platform/vga.h"
#include "shared/options.h"

namespace {

constexpr VesaModeAnswer listed(uint16_t granularity_kb) {
  return {true, true, granularity_kb};
}
constexpr VesaModeAnswer unlisted(uint16_t granularity_kb) {
  return {false, true, granularity_kb};
}
constexpr VesaModeAnswer failing = {true, false, 64};

VesaProfile adapter(VesaModeAnswer mode_101, VesaModeAnswer mode_110, VesaModeAnswer mode_111) {
  VesaProfile profile;
  profile.modes = {mode_101, mode_110, mode_111};
  return profile;
}

VesaProfile no_vesa_bios() {
  VesaProfile profile;
  profile.present = false;
  return profile;
}

struct Case {
  const char* what;
  VesaProfile profile;
  bool ega;
  uint16_t modes;
  uint16_t active;
  uint16_t shift;
  uint16_t mask;
  const char* message;  // the debug line, "" when none
  // The window shift of 101h, 110h and 111h once each is set: from the mode's own answer,
  // 0 (64 KB) when its query failed or was refused.
  uint16_t shift_101, shift_110, shift_111;
};

const Case cases[] = {
    {"64 KB", adapter(listed(64), listed(64), listed(64)), false, 7, 1, 0, 0xFFFF,
     "VESA detected, use 640x480, 256c, granul 64\n", 0, 0, 0},
    {"16 KB", adapter(listed(16), listed(16), listed(16)), false, 7, 1, 2, 0x3FFF,
     "VESA detected, use 640x480, 256c, granul 16\n", 2, 2, 2},
    {"4 KB", adapter(listed(4), listed(4), listed(4)), false, 7, 1, 4, 0x0FFF,
     "VESA detected, use 640x480, 256c, granul 4\n", 4, 4, 4},
    {"1 KB", adapter(listed(1), listed(1), listed(1)), false, 7, 1, 6, 0x03FF,
     "VESA detected, use 640x480, 256c, granul 1\n", 6, 6, 6},
    {"48 KB works as 32 KB", adapter(listed(48), listed(48), listed(48)), false, 7, 1, 1, 0x7FFF,
     "VESA detected, use 640x480, 256c, granul 48\n", 1, 1, 1},
    {"101h at 4 KB, the other queries fail", adapter(listed(4), failing, failing), false, 7, 1, 4,
     0x0FFF, "VESA detected, use 640x480, 256c, granul 4\n", 4, 0, 0},
    {"the last successful query tells the message; each mode keeps its own window",
     adapter(listed(4), listed(16), failing), false, 7, 1, 2, 0x3FFF,
     "VESA detected, use 640x480, 256c, granul 16\n", 4, 2, 0},
    {"every query fails", adapter(failing, failing, failing), false, 7, 0, 0, 0xFFFF, "", 0, 0, 0},
    {"no query is accepted", adapter(listed(0), listed(128), listed(65)), false, 7, 0, 0, 0xFFFF,
     "", 0, 0, 0},
    {"only 110h listed", adapter(unlisted(64), listed(64), unlisted(64)), false, 2, 1, 0, 0xFFFF,
     "VESA detected, use 640x480, 256c, granul 64\n", 0, 0, 0},
    {"an unlisted mode's query counts", adapter(failing, unlisted(16), unlisted(16)), false, 1, 1,
     2, 0x3FFF, "VESA detected, use 640x480, 256c, granul 16\n", 0, 2, 2},
    {"no mode listed", adapter(unlisted(64), unlisted(64), unlisted(64)), false, 0, 0, 0, 0xFFFF,
     "", 0, 0, 0},
    {"no VESA BIOS", no_vesa_bios(), false, 0, 0, 0, 0xFFFF, "", 0, 0, 0},
    {"/e hides every mode", adapter(listed(4), listed(4), listed(4)), true, 0, 0, 0, 0xFFFF, "", 0,
     0, 0},
    // A rejected last answer is reported, and the last accepted granularity is used.
    {"0 KB after 16 KB", adapter(listed(16), listed(16), listed(0)), false, 7, 1, 2, 0x3FFF,
     "VESA detected, use 640x480, 256c, granul 0\n", 2, 2, 0},
    {"128 KB after 4 KB", adapter(listed(4), failing, listed(128)), false, 7, 1, 4, 0x0FFF,
     "VESA detected, use 640x480, 256c, granul 128\n", 4, 0, 0},
    {"101h at 8 KB, 110h at 2 KB, 111h fails", adapter(listed(8), listed(2), failing), false, 7, 1,
     5, 0x07FF, "VESA detected, use 640x480, 256c, granul 2\n", 3, 5, 0},
};

// Runs the set-up with /b on and returns what it printed.
std::string run_setup(bool ega) {
  reset_options();
  reset_vesa();
  opt_ega = ega;
  opt_debug = true;
  // Limits other than the start values show whether the set-up wrote them.
  screen_width = 320;
  screen_height = 200;
  FILE* const console = dos_stdout;
  dos_stdout = std::tmpfile();
  vesa_setup();
  std::string printed(256, '\0');
  std::rewind(dos_stdout);
  printed.resize(std::fread(printed.data(), 1, printed.size(), dos_stdout));
  std::fclose(dos_stdout);
  dos_stdout = console;
  return printed;
}

TEST(VesaSetup, FollowsWhatTheAdapterAnswers) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vga_power_on(c.profile);
    EXPECT_EQ(run_setup(c.ega), c.message);
    EXPECT_EQ(vesa_modes, c.modes);
    EXPECT_EQ(vesa_active, c.active);
    EXPECT_EQ(bank_shift, c.shift);
    EXPECT_EQ(window_mask, c.mask);
    EXPECT_EQ(screen_width, c.active ? 640 : 320);
    EXPECT_EQ(screen_height, c.active ? 480 : 200);
    if (c.active) {
      // The window arithmetic: shift and mask agree with a 64 KB granularity.
      EXPECT_EQ(vesa_granularity & 64, 64);
      EXPECT_EQ(window_mask, 0xFFFF >> bank_shift);
    }
    const std::array<std::pair<uint16_t, uint16_t>, 3> windows = {
        {{0x101, c.shift_101}, {0x110, c.shift_110}, {0x111, c.shift_111}}};
    for (const auto& [mode, shift] : windows) {
      use_mode_window(mode);
      EXPECT_EQ(bank_shift, shift) << "mode " << std::hex << mode;
      EXPECT_EQ(window_mask, 0xFFFF >> shift) << "mode " << std::hex << mode;
    }
  }
}

TEST(VesaSetup, ProbeAndQueriesReportTheirAnswers) {
  vga_power_on(adapter(listed(8), failing, unlisted(100)));
  reset_options();
  reset_vesa();
  EXPECT_EQ(vesa_probe(), 1);
  EXPECT_EQ(vesa_modes, 3);
  EXPECT_EQ(vesa_mode_granularity(0x101), 1);
  EXPECT_EQ(vesa_granularity, 8);
  // A failed query leaves the granularity alone; a rejected one still replaces it.
  EXPECT_EQ(vesa_mode_granularity(0x110), 0);
  EXPECT_EQ(vesa_granularity, 8);
  EXPECT_EQ(vesa_mode_granularity(0x111), 0);
  EXPECT_EQ(vesa_granularity, 100);
  vga_power_on(no_vesa_bios());
  EXPECT_EQ(vesa_probe(), 0);
  EXPECT_EQ(vesa_modes, 3) << "a failed probe leaves the modes as they were";
}

}  // namespace
