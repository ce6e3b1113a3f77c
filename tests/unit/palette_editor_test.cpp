// The palette editor on the emulated adapter and the virtual clock: the frame colours, the
// neighbourhood, and the blinking and flashing while a key is awaited, which no shot can show
// because the colours are restored before every key read.
#include "tools/palette_editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/hold.h"
#include "display/mode.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/keys.h"
#include "shared/options.h"
#include "shared/palette.h"

namespace {

constexpr PaletteColor grey = {30, 30, 30};
constexpr PaletteColor black = {0, 0, 0};
constexpr PaletteColor white = {63, 63, 63};
// Where the test palette keeps its frame colours: away from the neighbourhoods tested.
constexpr uint16_t test_darkest = 64;
constexpr uint16_t test_brightest = 128;

void fill_palette(PaletteColor color) {
  for (uint16_t k = 0; k < 256; ++k) set_palette_entry(k, color);
}

// Mid colours, with one black and one white entry.
PaletteColor test_color(uint16_t k) {
  if (k == test_darkest) return black;
  if (k == test_brightest) return white;
  return {uint8_t(10 + k % 40), uint8_t(20 + k % 7), 15};
}

void fill_test_palette() {
  for (uint16_t k = 0; k < 256; ++k) set_palette_entry(k, test_color(k));
}

PaletteColor dac_entry(uint16_t k) {
  return {vga.dac[k][0], vga.dac[k][1], vga.dac[k][2]};
}

// The colour index of a mode 13h pixel.
uint8_t pixel_at(uint16_t x, uint16_t y) {
  return vga.memory[y * 320u + x];
}

class PaletteEditor : public testing::Test {
 protected:
  // An 8-bit picture in mode 13h with the test palette loaded, and the grid drawn.
  void SetUp() override {
    VesaProfile no_vesa;
    no_vesa.present = false;
    vga_power_on(no_vesa);
    reset_options();
    reset_vesa();
    bmp_header = {};
    bmp_header.bit_count = 8;
    select_pixel_routines(8);
    fill_test_palette();
    set_mode_for_depth(8);
    draw_palette_grid();
  }
  void TearDown() override {
    bmp_header = {};
    palette = {};
    last_key = 0;
    reset_options();
    reset_vesa();
  }

  // A virtual clock from tick 0 and a keyboard fed by `keys`.
  static void feed(const std::string& keys) {
    clock_start(true, 0);
    std::vector<TimelineEvent> timeline;
    ASSERT_FALSE(parse_timeline(keys, timeline));
    keyboard_start(std::move(timeline), true);
  }

  // The top-left pixel of a swatch's frame: the brightest entry when raised.
  static bool frame_raised(uint16_t entry) {
    return pixel_at(uint16_t(48 + 17 * (entry % 16)), uint16_t(11 * (entry / 16))) ==
           brightest_entry;
  }
};

TEST(PaletteEditorFrames, FirstEntryOfTheSmallestAndOfTheLargestSum) {
  const struct {
    uint16_t darkest, brightest;
    std::vector<std::pair<uint16_t, PaletteColor>> entries;  // over an all-grey palette
  } cases[] = {
      // All equal: every frame has one colour.
      {0, 0, {}},
      // Ties keep the first entry.
      {5, 3, {{9, {0, 1, 0}}, {5, {1, 0, 0}}, {7, {63, 63, 62}}, {3, {62, 63, 63}}}},
      {200, 100, {{200, black}, {100, white}}},
      // The sum decides, not a channel.
      {10, 12, {{11, {0, 0, 63}}, {10, {0, 0, 60}}, {12, {61, 0, 63}}}},
      {0, 255, {{255, white}}},
  };
  for (const auto& c : cases) {
    fill_palette(grey);
    for (const auto& [entry, color] : c.entries) set_palette_entry(entry, color);
    find_frame_colors();
    EXPECT_EQ(darkest_entry, c.darkest) << c.darkest << " " << c.brightest;
    EXPECT_EQ(brightest_entry, c.brightest) << c.darkest << " " << c.brightest;
  }
  palette = {};
}

TEST(PaletteEditorNeighbourhood, SixteenBeforeToFourteenAfterWithin0To254) {
  const struct {
    uint16_t entry, first, last;
  } cases[] = {
      {0, 0, 14},      {1, 0, 15},      {16, 0, 30},     {17, 1, 31},     {100, 84, 114},
      {240, 224, 254}, {241, 225, 254}, {254, 238, 254}, {255, 239, 254},
  };
  for (const auto& c : cases) {
    const EntryRange range = neighbourhood_of(c.entry);
    EXPECT_EQ(range.first, c.first) << c.entry;
    EXPECT_EQ(range.last, c.last) << c.entry;
  }
}

// Holding Shift while the editor waits: for each time the key takes to come, the colour the
// cursor entry has when it comes. It starts true with a sunken frame; every 11 ticks or so the
// phase changes, the frame rising in phase 1, and the entry takes the brightest colour in
// phase 1 and the darkest in phase 0, in `palette` and in the DAC alike.
TEST_F(PaletteEditor, ShiftFlashesTheCursorEntryInStepWithTheBlink) {
  constexpr uint16_t entry = 5;
  const PaletteColor original = get_palette_entry(entry);
  ASSERT_EQ(darkest_entry, test_darkest);
  ASSERT_EQ(brightest_entry, test_brightest);

  std::vector<uint32_t> changes;
  PaletteColor previous = original;
  for (uint32_t wait = 1; wait <= 60; ++wait) {
    fill_test_palette();
    load_dac();
    feed("shift:down wait:" + std::to_string(wait) + " a");
    blink_until_key(entry);
    const PaletteColor now = get_palette_entry(entry);
    EXPECT_EQ(dac_entry(entry), now) << wait;
    if (now == original) {
      EXPECT_TRUE(changes.empty()) << wait;
      EXPECT_FALSE(frame_raised(entry)) << wait;
    } else {
      EXPECT_TRUE(now == white || now == black) << wait;
      EXPECT_EQ(frame_raised(entry), now == white) << wait;
    }
    if (!(now == previous)) {
      changes.push_back(wait);
      // The first change brings the brightest colour, the next ones alternate.
      EXPECT_EQ(now == white, changes.size() % 2 == 1) << wait;
    }
    previous = now;
    // Nothing but the cursor entry flashes without Alt.
    for (uint16_t k = 0; k < 256; ++k) {
      if (k == entry) continue;
      EXPECT_EQ(get_palette_entry(k), test_color(k)) << k;
    }
  }
  ASSERT_GE(changes.size(), 4u);
  EXPECT_GT(changes[0], 10u);
  for (size_t i = 1; i < changes.size(); ++i) {
    const uint32_t apart = changes[i] - changes[i - 1];
    EXPECT_TRUE(apart == 11 || apart == 12) << apart;
  }
}

TEST_F(PaletteEditor, WithoutShiftOnlyTheFrameBlinks) {
  for (const char* held : {"", "alt:down"}) {
    for (uint32_t wait : {15u, 27u}) {
      fill_test_palette();
      const auto before = palette;
      feed(std::string(held) + " wait:" + std::to_string(wait) + " a");
      blink_until_key(5);
      EXPECT_EQ(palette, before) << held << wait;
      EXPECT_EQ(frame_raised(5), wait == 15) << held << wait;
    }
  }
}

// Shift with Alt recolours the cursor entry's neighbourhood and nothing else: entry 255 is
// never part of one, not even its own.
TEST_F(PaletteEditor, ShiftWithAltFlashesExactlyTheNeighbourhood) {
  const struct {
    uint16_t entry;
    uint32_t wait;  // one phase change (brightest) or two (darkest)
    PaletteColor flash;
    uint16_t first, last;
  } cases[] = {
      {0, 15, white, 0, 14},      {0, 27, black, 0, 14},     {255, 15, white, 239, 254},
      {255, 27, black, 239, 254}, {100, 15, white, 84, 114}, {17, 27, black, 1, 31},
  };
  for (const auto& c : cases) {
    fill_test_palette();
    feed("shift:down alt:down wait:" + std::to_string(c.wait) + " a");
    blink_until_key(c.entry);
    for (uint16_t k = 0; k < 256; ++k) {
      const bool flashed = k >= c.first && k <= c.last;
      const PaletteColor expected = flashed ? c.flash : test_color(k);
      EXPECT_EQ(get_palette_entry(k), expected) << c.entry << " entry " << k;
      EXPECT_EQ(dac_entry(k), expected) << c.entry << " entry " << k;
    }
  }
}

// The editor ends on Esc, with the colours restored, the DAC showing them, every frame raised
// and `last_key` holding Esc.
TEST_F(PaletteEditor, EscReturnsWithTheTrueColoursAndLastKeyEsc) {
  const auto before = palette;
  feed("Right shift:down alt:down wait:15 Esc");
  palette_editor();
  EXPECT_EQ(last_key, 0x011B);
  EXPECT_EQ(palette, before);
  for (uint16_t k = 0; k < 256; ++k) {
    EXPECT_EQ(dac_entry(k), get_palette_entry(k)) << k;
    EXPECT_TRUE(frame_raised(k)) << k;
  }
  EXPECT_EQ(vga.mode, video_mode::linear256);
}

}  // namespace
