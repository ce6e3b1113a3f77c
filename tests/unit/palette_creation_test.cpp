// Palette creation: the counting pass over a pixel stream, the fast method's walk, the slow
// method against a plain transcription of its rules (merge for merge, Esc after any merge),
// and the mapping of stray keys.
#include "convert/palette_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../oracle/plain_slow_palette.h"
#include "convert/tga_pixel.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/present/presenter.h"
#include "platform/settings.h"
#include "platform/vga.h"
#include "shared/headers.h"
#include "shared/palette.h"

namespace {

struct Bgr {
  uint8_t blue, green, red;
};

// The pixel stream the counting pass reads: the test's pixels, one after another.
std::vector<Bgr> stream;
size_t stream_at = 0;

void next_test_pixel() {
  const Bgr& p = stream[stream_at++];
  tga_pixel_bgr = {p.blue, p.green, p.red};
}
bool never_used_up(uint64_t) {
  return false;
}

// Runs the counting pass over `pixels` as one row of 24-bit pixels.
void count(const std::vector<Bgr>& pixels) {
  reset_tga_pixel();
  stream = pixels;
  stream_at = 0;
  next_tga_pixel_routine = next_test_pixel;
  pass_same_tga_pixels_routine = never_used_up;
  tga_pixel_kind = 8;
  tga_header = {};
  tga_header.width = uint16_t(pixels.size());
  tga_header.height = 1;
  palette = {};
  testing::internal::CaptureStdout();
  count_colors();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating palette...\n");
}

uint16_t key_of(const Bgr& p) {
  return uint16_t((p.red >> 4) << 8 | (p.green >> 4) << 4 | p.blue >> 4);
}

// A pixel of `key` whose low bits, below the key's four, are `low` in every component.
Bgr pixel_of(uint16_t key, uint8_t low) {
  return {uint8_t((key & 0xF) << 4 | low), uint8_t((key >> 4 & 0xF) << 4 | low),
          uint8_t((key >> 8) << 4 | low)};
}

// `n` distinct keys in ascending order, every `stride`-th from `first`, each pixel's low
// bits chosen by `low(k)`.
template <typename Low>
std::vector<Bgr> keys_image(int n, int first, int stride, Low low) {
  std::vector<Bgr> pixels;
  for (int k = 0; k < n; ++k) pixels.push_back(pixel_of(uint16_t(first + k * stride), low(k)));
  return pixels;
}

std::vector<Bgr> random_image(int keys, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint16_t> all(4096);
  for (int k = 0; k < 4096; ++k) all[k] = uint16_t(k);
  std::shuffle(all.begin(), all.end(), random);
  std::vector<Bgr> pixels;
  for (int k = 0; k < keys; ++k) pixels.push_back(pixel_of(all[k], uint8_t(random() & 0xF)));
  return pixels;
}

std::array<uint8_t, 3> palette_entry(uint16_t index) {
  return {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
}

std::array<uint8_t, 3> stored_color(const Bgr& p) {
  return {uint8_t(p.red >> 2), uint8_t(p.green >> 2), uint8_t(p.blue >> 2)};
}

TEST(PaletteCreation, TheCountingPassKeepsTheLastColourOfEachKey) {
  count({{0x10, 0x20, 0x30}, {0x1F, 0x2F, 0x3F}, {0xFF, 0x00, 0x80}});
  EXPECT_EQ(colors_used, 2);
  EXPECT_EQ(colors_to_merge, 0);
  EXPECT_EQ(color_slots[0x321], 0x321);
  EXPECT_EQ(color_slots[0x80F], 0x80F);
  EXPECT_EQ(std::count(color_slots.begin(), color_slots.end(), 0xFFFF), 4094);
  // The second pixel has the first's key and other low bits: its colour is kept.
  EXPECT_EQ(color_store[3 * 0x321], 0x3F >> 2);
  EXPECT_EQ(color_store[3 * 0x321 + 2], 0x1F >> 2);
}

// Rows of stored pixels as the Targa reader hands them out, the keys of each row's first
// `kept` pixels left where the row says.
struct StoredRows {
  uint8_t stride = 3;
  uint32_t width = 0, kept = 0;
  std::vector<uint8_t> bytes;  // every row, one after another, and one byte more
  std::vector<uint16_t> keys;  // `kept` a row
  uint32_t row = 0;
};
StoredRows stored_rows;

TgaRow next_stored_row() {
  StoredRows& s = stored_rows;
  const TgaRow row = {s.bytes.data() + size_t{s.row} * s.width * s.stride, s.stride,
                      s.keys.data() + size_t{s.row} * s.kept, s.kept};
  ++s.row;
  return row;
}

// The key and the 6-bit red, green and blue of the stored pixel at `p`.
uint16_t key_at(const uint8_t* p, uint8_t stride) {
  if (stride == 2) {
    const int w = p[0] | p[1] << 8;
    return uint16_t((w >> 11 & 0xF) << 8 | (w >> 6 & 0xF) << 4 | (w >> 1 & 0xF));
  }
  return key_of({p[0], p[1], p[2]});
}
std::array<uint8_t, 3> color_at(const uint8_t* p, uint8_t stride) {
  if (stride == 2) {
    const int w = p[0] | p[1] << 8;
    return {uint8_t((w >> 10 & 31) << 1), uint8_t((w >> 5 & 31) << 1), uint8_t((w & 31) << 1)};
  }
  return stored_color({p[0], p[1], p[2]});
}

TEST(PaletteCreation, RowsOfEveryStrideAndWidthGiveEachPixelItsKey) {
  std::mt19937 random(640);
  for (const uint8_t stride : {2, 3, 4}) {
    for (const uint32_t width : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 40u, 639u, 640u, 641u}) {
      for (const uint32_t kept : {width, width / 2, 0u}) {
        StoredRows& s = stored_rows;
        s = {stride, width, kept, {}, {}, 0};
        const uint32_t height = 3;
        // Few colours, so that keys come back, with low bits that differ.
        std::vector<std::array<uint8_t, 4>> colours(1 + random() % 40);
        for (auto& colour : colours) {
          for (auto& byte : colour) byte = uint8_t(random());
        }
        for (uint32_t k = 0; k < width * height; ++k) {
          const auto& colour = colours[random() % colours.size()];
          s.bytes.insert(s.bytes.end(), colour.begin(), colour.begin() + stride);
          s.bytes.back() ^= uint8_t(random() & 0x0C);
        }
        s.bytes.push_back(uint8_t(random()));
        s.keys.assign(size_t{kept} * height, 0xFFFF);

        next_tga_row_routine = next_stored_row;
        pass_same_tga_pixels_routine = never_used_up;
        tga_pixel_kind = stride == 2 ? 5 : 8;
        tga_header = {};
        tga_header.width = uint16_t(width);
        tga_header.height = uint16_t(height);
        testing::internal::CaptureStdout();
        count_colors();
        testing::internal::GetCapturedStdout();

        const std::string what = "stride " + std::to_string(stride) + ", width " +
                                 std::to_string(width) + ", kept " + std::to_string(kept);
        std::map<uint16_t, std::array<uint8_t, 3>> last;
        for (uint32_t k = 0; k < width * height; ++k) {
          const uint8_t* p = s.bytes.data() + size_t{k} * stride;
          last[key_at(p, stride)] = color_at(p, stride);
          if (k % width < kept) {
            ASSERT_EQ(s.keys[k / width * kept + k % width], key_at(p, stride))
                << what << ", pixel " << k;
          }
        }
        ASSERT_EQ(colors_used, last.size()) << what;
        for (const auto& [key, colour] : last) {
          ASSERT_EQ(color_slots[key], key) << what;
          const std::array<uint8_t, 3> stored = {color_store[3 * key], color_store[3 * key + 1],
                                                 color_store[3 * key + 2]};
          ASSERT_EQ(stored, colour) << what << ", key " << key;
        }
      }
    }
  }
}

TEST(PaletteCreation, DominantChannel) {
  struct Case {
    uint8_t r, g, b, channel;
  };
  for (const Case& c : std::vector<Case>{{9, 1, 1, 1},
                                         {9, 1, 9, 1},
                                         {9, 1, 10, 3},
                                         {1, 9, 1, 2},
                                         {9, 9, 1, 2},
                                         {1, 9, 9, 2},
                                         {1, 9, 10, 3},
                                         {5, 5, 5, 2},
                                         {0, 0, 0, 2},
                                         {255, 254, 255, 1}}) {
    EXPECT_EQ(dominant_channel(c.r, c.g, c.b), c.channel) << +c.r << " " << +c.g << " " << +c.b;
  }
}

TEST(PaletteCreation, OneColourGetsEntryZeroByEitherMethod) {
  for (const bool fast : {true, false}) {
    count({{40, 80, 120}, {40, 80, 120}});
    fast ? fast_palette() : slow_palette();
    map_stray_keys();
    EXPECT_EQ(colors_used, 1);
    EXPECT_EQ(palette_entry(0), (std::array<uint8_t, 3>{30, 20, 10}));
    EXPECT_EQ(color_slots[key_of({40, 80, 120})], 0);
  }
}

TEST(PaletteCreation, AtMost256KeysAreKeptInKeyOrder) {
  const auto pixels = keys_image(256, 7, 13, [](int k) { return uint8_t(k % 16); });
  std::vector<Bgr> shuffled = pixels;
  std::reverse(shuffled.begin(), shuffled.end());
  for (const bool fast : {true, false}) {
    count(shuffled);
    fast ? fast_palette() : slow_palette();
    for (size_t k = 0; k < pixels.size(); ++k) {
      ASSERT_EQ(color_slots[key_of(pixels[k])], k);
      ASSERT_EQ(palette_entry(uint16_t(k)), stored_color(pixels[k]));
    }
    EXPECT_EQ(palette_entries_filled, 256);
  }
}

// The used slots that the fast walk drops, by their place u among the used slots.
std::set<int> dropped_places(const std::vector<Bgr>& pixels) {
  std::set<int> dropped;
  uint16_t next_index = 0;
  for (size_t u = 0; u < pixels.size(); ++u) {
    const uint16_t word = color_slots[key_of(pixels[u])];
    if (next_index < 256 && word == next_index && palette_entry(word) == stored_color(pixels[u])) {
      ++next_index;
    } else {
      dropped.insert(int(u));
    }
  }
  return dropped;
}

TEST(PaletteCreation, TheFastWalkDropsOneUsedSlotInKeepStep) {
  struct Case {
    int keys;
    uint16_t keep_step;
    size_t dropped;
    uint16_t filled;
  };
  for (const Case& c :
       std::vector<Case>{{257, 256, 2, 255}, {300, 6, 50, 250}, {512, 2, 256, 256}}) {
    const auto pixels = keys_image(c.keys, 0, 7, [](int k) { return uint8_t(k * 5 % 16); });
    count(pixels);
    fast_palette();
    EXPECT_EQ(keep_step, c.keep_step) << c.keys;
    EXPECT_EQ(palette_entries_filled, c.filled) << c.keys;
    const std::set<int> dropped = dropped_places(pixels);
    EXPECT_EQ(dropped.size(), c.dropped) << c.keys;
    for (const int u : dropped) EXPECT_EQ(u % c.keep_step, 0) << c.keys << " at " << u;
  }
}

TEST(PaletteCreation, ADroppedSlotTakesTheLastEntryOrTheOneAfterTheNext) {
  // 257 keys, keep_step 256: the first used slot is dropped against entry 0, still black
  // (green dominant), and the 257th against entry 254.
  std::vector<Bgr> pixels = keys_image(257, 0, 1, [](int) { return uint8_t(0); });
  pixels[0] = {0, 0x0F, 0};  // key 0, green dominant as black is: the last entry, 0
  count(pixels);
  fast_palette();
  EXPECT_EQ(color_slots[key_of(pixels[0])], 0);
  // Entry 254 holds key 255's colour (green and blue 60: green dominant); key 256 is red
  // dominant, so it points one past the next free index, 255, where nothing is filled.
  EXPECT_EQ(color_slots[key_of(pixels[256])], 256);
  EXPECT_EQ(palette_entries_filled, 255);
  map_stray_keys();
  for (const Bgr& p : pixels) EXPECT_LT(color_slots[key_of(p)], palette_entries_filled);
}

TEST(PaletteCreation, StrayKeysGetTheNearestFilledEntry) {
  // More than 512 keys: the walk ends when entry 255 is filled, the keys after it keep
  // their own key, which is no palette index.
  const auto pixels = random_image(900, 3);
  count(pixels);
  fast_palette();
  std::vector<uint16_t> strays;
  for (const Bgr& p : pixels) {
    const uint16_t key = key_of(p);
    if (!slot_indexed.test(key) || color_slots[key] >= palette_entries_filled)
      strays.push_back(key);
  }
  ASSERT_FALSE(strays.empty());
  map_stray_keys();
  for (const uint16_t key : strays) {
    const uint16_t index = color_slots[key];
    ASSERT_LT(index, palette_entries_filled);
    auto distance = [key](uint16_t entry) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(color_store[3 * key + c] - palette[3 * entry + c]);
      return d;
    };
    for (uint16_t entry = 0; entry < palette_entries_filled; ++entry) {
      ASSERT_TRUE(distance(entry) > distance(index) ||
                  (distance(entry) == distance(index) && entry >= index))
          << "key " << key << " entry " << entry;
    }
  }
}

// --- The slow method against its rules -----------------------------------------------------

struct Merge {
  uint16_t kept, merged, to_merge, limit;
  bool operator==(const Merge&) const = default;
};
std::vector<Merge> merges;
// Keys that arrive after a given merge: (merge number, key word).
std::vector<std::pair<size_t, uint16_t>> arriving_keys;

void log_merge(uint16_t kept, uint16_t merged) {
  merges.push_back({kept, merged, colors_to_merge, merge_limit});
  for (const auto& [after, word] : arriving_keys) {
    if (merges.size() == after) keyboard_push(word);
  }
}

struct SlowResult {
  std::vector<Merge> merges;
  std::array<uint16_t, color_keys> slots;
  std::array<uint8_t, 768> palette;
  size_t keys_left;
};

SlowResult run_slow(const std::vector<Bgr>& pixels, void (*method)(),
                    std::vector<std::pair<size_t, uint16_t>> keys = {}) {
  keyboard_start({}, false);
  count(pixels);
  merges.clear();
  arriving_keys = std::move(keys);
  merge_progress = log_merge;
  method();
  merge_progress = show_merge_progress;
  return {merges, color_slots, palette, keyboard_waiting_keys()};
}

void expect_same(const std::vector<Bgr>& pixels, const char* what,
                 const std::vector<std::pair<size_t, uint16_t>>& keys = {}) {
  const SlowResult plain = run_slow(pixels, plain_slow_palette, keys);
  const SlowResult fast = run_slow(pixels, slow_palette, keys);
  ASSERT_EQ(fast.merges.size(), plain.merges.size()) << what;
  for (size_t k = 0; k < plain.merges.size(); ++k) {
    ASSERT_EQ(fast.merges[k], plain.merges[k]) << what << ", merge " << k;
  }
  EXPECT_EQ(fast.slots, plain.slots) << what;
  EXPECT_EQ(fast.palette, plain.palette) << what;
  EXPECT_EQ(fast.keys_left, plain.keys_left) << what;
}

TEST(SlowPalette, MergesAsItsRulesAreWritten) {
  expect_same({{1, 2, 3}, {1, 2, 3}}, "one colour");
  expect_same(random_image(256, 12), "256 random keys");
  expect_same(random_image(257, 1), "257 random keys");
  expect_same(random_image(300, 2), "300 random keys");
  expect_same(random_image(512, 4), "512 random keys");
  expect_same(random_image(700, 5), "700 random keys");
  // A lattice with equal low bits: every distance a multiple of 4, ties everywhere, the
  // first search runs full and later ones end early.
  expect_same(keys_image(600, 0, 5, [](int) { return uint8_t(0); }), "lattice");
  // Near neighbours first, far ones later: early ends, then full searches.
  expect_same(keys_image(400, 100, 9, [](int k) { return uint8_t(k % 3 == 0 ? 15 : 0); }),
              "spaced");
  // Few keys far apart: limits far above 4.
  expect_same(keys_image(270, 0, 15, [](int k) { return uint8_t(k * 7 % 16); }), "far apart");
}

TEST(SlowPalette, StopsAfterTheMergeThatEscFollows) {
  const auto pixels = random_image(600, 7);
  for (const size_t after : {1, 2, 37, 200}) {
    expect_same(pixels, "Esc", {{after, 0x011B}});
    EXPECT_EQ(merges.size(), after);
  }
  // 4096 keys, the whole cube: stopped early, as the full run takes the plain rules long.
  expect_same(random_image(4096, 8), "4096 keys, Esc", {{25, 0x011B}});
}

TEST(SlowPalette, AnotherKeyStaysInTheBufferAndHidesAnEscAfterIt) {
  const auto pixels = random_image(280, 9);
  expect_same(pixels, "x, then Esc", {{3, 0x2D78}, {5, 0x011B}});
  EXPECT_EQ(merges.size(), 24u);
  EXPECT_EQ(keyboard_waiting_keys(), 2u);
}

TEST(SlowPalette, The257thKeyMergesTheClosestPairKeepingTheLowerKey) {
  // 256 keys of even parts, 8 apart; key 663h lies 4 from both 662h and 664h.
  std::vector<Bgr> pixels;
  for (int r = 0; r < 16; r += 2) {
    for (int g = 0; g < 16; g += 2) {
      for (int b = 0; b < 8; b += 2) pixels.push_back(pixel_of(uint16_t(r << 8 | g << 4 | b), 0));
    }
  }
  pixels.push_back(pixel_of(0x663, 0));
  const SlowResult result = run_slow(pixels, slow_palette);
  ASSERT_EQ(result.merges.size(), 1u);
  EXPECT_EQ(result.merges[0], (Merge{0x662, 0x663, 0, 5}));  // the search ran to its end
}

TEST(SlowPalette, TheFirstSearchEndsAtTheFirstPairCloserThanFour) {
  // Keys 1 and 2 are 3 apart; keys 10 and 11 are 1 apart but come later in scan order.
  std::vector<Bgr> pixels = keys_image(300, 256, 9, [](int) { return uint8_t(0); });
  pixels.push_back({0x1F, 0, 0});  // key 1, blue 7
  pixels.push_back({0x28, 0, 0});  // key 2, blue 10
  pixels.push_back({0xAF, 0, 0});  // key 10, blue 43
  pixels.push_back({0xB0, 0, 0});  // key 11, blue 44
  const SlowResult result = run_slow(pixels, slow_palette);
  ASSERT_FALSE(result.merges.empty());
  EXPECT_EQ(result.merges[0].kept, 1);
  EXPECT_EQ(result.merges[0].merged, 2);
  EXPECT_EQ(result.merges[0].limit, 4);
}

TEST(SlowPalette, StoppedEarlyEveryUsedKeyStillGetsAPaletteIndex) {
  const auto pixels = random_image(900, 11);
  run_slow(pixels, slow_palette, {{10, 0x011B}});
  map_stray_keys();
  for (const Bgr& p : pixels) EXPECT_LT(color_slots[key_of(p)], 256);
}

// The field of the counters, columns 10 to 17 of the 8x8 cells of mode 13h.
std::vector<uint8_t> counters_field() {
  std::vector<uint8_t> field;
  for (size_t y = 0; y < 8; ++y) {
    field.insert(field.end(), vga.memory.data() + y * 320 + 80, vga.memory.data() + y * 320 + 144);
  }
  return field;
}

TEST(SlowPalette, TheCountersFieldHoldsTheCountersAloneAfterEveryMerge) {
  static constexpr Presenter silent = {
      .open = []() -> std::optional<std::string> { return std::nullopt; },
      .poll = [](int) {},
      .console = [](int, const char*, size_t) {},
      .close = [] {},
  };
  // No merge: the next progress is the first of a run.
  count({{1, 2, 3}});
  slow_palette();
  ASSERT_FALSE(machine_start(Settings{}, &silent));
  bios_video_set_mode(0x13);
  // Counts that grow and shrink by digits, and limits of one to three.
  const std::vector<std::pair<uint16_t, uint16_t>> counters = {
      {3840, 4}, {3839, 4}, {1000, 4}, {999, 4}, {999, 12}, {99, 12}, {9, 12},     {9, 190},
      {0, 190},  {0, 5},    {1234, 5}, {7, 5},   {7, 100},  {12, 9},  {1000, 190}, {1, 4}};
  for (const auto& [left, limit] : counters) {
    colors_to_merge = left;
    merge_limit = limit;
    show_merge_progress(0, 1);
    const std::vector<uint8_t> shown = counters_field();
    // What the BIOS draws of the counters on a clear field.
    for (size_t y = 0; y < 8; ++y) std::fill_n(vga.memory.data() + y * 320 + 80, 64, uint8_t{0});
    char text[16];
    std::snprintf(text, sizeof text, "%3d %3d", left, limit);
    bios_set_cursor(0, 10);
    std::fputs(text, dos_stdout);
    std::fflush(dos_stdout);
    const std::vector<uint8_t> drawn = counters_field();
    ASSERT_NE(std::count(drawn.begin(), drawn.end(), 0), 8 * 64) << text;
    ASSERT_EQ(shown, drawn) << text;
  }
  machine_stop();
}

}  // namespace
