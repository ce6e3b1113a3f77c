// The counting pass, the fast method and the mapping of stray keys.
#include "convert/palette_creation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "convert/tga_pixel.h"
#include "platform/pc.h"
#include "shared/headers.h"
#include "shared/palette.h"

std::array<uint16_t, color_keys> color_slots = {};
std::array<uint8_t, 3 * color_keys> color_store = {};
uint16_t colors_used = 0;
uint16_t colors_to_merge = 0;
uint16_t merge_limit = 4;
uint16_t keep_step = 0;
uint16_t palette_entries_filled = 0;
std::bitset<color_keys> slot_indexed;

namespace {

constexpr uint16_t free_slot = 0xFFFF;
constexpr uint16_t palette_size = 256;

void store_color(uint16_t key, uint8_t red, uint8_t green, uint8_t blue) {
  color_store[3 * key] = red;
  color_store[3 * key + 1] = green;
  color_store[3 * key + 2] = blue;
}

uint16_t key_of_current_24() {
  const auto& bgr = tga_pixel_bgr;
  const auto key = uint16_t((bgr[2] >> 4) << 8 | (bgr[1] >> 4) << 4 | bgr[0] >> 4);
  store_color(key, uint8_t(bgr[2] >> 2), uint8_t(bgr[1] >> 2), uint8_t(bgr[0] >> 2));
  return key;
}

uint16_t key_of_current_16() {
  const uint16_t w = tga_pixel_word;
  const auto red = uint8_t((w >> 10) & 31), green = uint8_t((w >> 5) & 31);
  const auto blue = uint8_t(w & 31);
  const auto key = uint16_t((red >> 1) << 8 | (green >> 1) << 4 | blue >> 1);
  store_color(key, uint8_t(red << 1), uint8_t(green << 1), uint8_t(blue << 1));
  return key;
}

uint16_t key_of_current() {
  return tga_pixel_kind == 8 ? key_of_current_24() : key_of_current_16();
}

const uint8_t* stored(uint16_t key) {
  return &color_store[3 * size_t{key}];
}

}  // namespace

uint16_t count_pixel_24() {
  next_tga_pixel_routine();
  return key_of_current_24();
}

uint16_t count_pixel_16() {
  next_tga_pixel_routine();
  return key_of_current_16();
}

void count_colors() {
  color_slots.fill(free_slot);
  color_store.fill(0);
  std::fputs("Creating palette...\n", dos_stdout);
  const uint16_t width = tga_header.width;
  const uint16_t height = tga_header.height;
  for (uint32_t y = 0; y < height; ++y) {
    // Once the file is used up every further pixel is the last one: it is counted once.
    const uint64_t remaining = uint64_t{height - y} * width;
    if (remaining != 0 && pass_same_tga_pixels_routine(remaining)) {
      const uint16_t key = key_of_current();
      color_slots[key] = key;
      break;
    }
    if (tga_pixel_kind == 8) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint16_t key = count_pixel_24();
        color_slots[key] = key;
      }
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        const uint16_t key = count_pixel_16();
        color_slots[key] = key;
      }
    }
  }
  colors_used = 0;
  for (const uint16_t word : color_slots) colors_used = uint16_t(colors_used + (word != free_slot));
  colors_to_merge = colors_used > palette_size ? uint16_t(colors_used - palette_size) : 0;
}

uint16_t dominant_channel(uint8_t red, uint8_t green, uint8_t blue) {
  if (red > green) return red >= blue ? 1 : 3;
  return green >= blue ? 2 : 3;
}

uint16_t color_distance(uint16_t a, uint16_t b) {
  const uint8_t* ca = stored(a);
  const uint8_t* cb = stored(b);
  return uint16_t(std::abs(ca[0] - cb[0]) + std::abs(ca[1] - cb[1]) + std::abs(ca[2] - cb[2]));
}

void fast_palette() {
  slot_indexed.reset();
  keep_step = 0;
  if (colors_to_merge != 0) keep_step = std::max<uint16_t>(uint16_t(255 / colors_to_merge + 1), 2);
  uint16_t p = 0, last = 0, u = 0;
  for (uint16_t key = 0; key < color_keys && p < palette_size; ++key) {
    if (color_slots[key] == free_slot) continue;
    slot_indexed.set(key);
    if (colors_to_merge != 0 && u % keep_step == 0) {
      // The first used slot meets entry 0 before it is filled: black, whose dominant
      // channel is green.
      const uint8_t* kept = &palette[3 * size_t{last}];
      const uint8_t* own = stored(key);
      const bool same =
          dominant_channel(kept[0], kept[1], kept[2]) == dominant_channel(own[0], own[1], own[2]);
      color_slots[key] = same ? last : uint16_t(p + 1);
    } else {
      std::copy_n(stored(key), 3, &palette[3 * size_t{p}]);
      color_slots[key] = p;
      last = p;
      ++p;
    }
    ++u;
  }
  palette_entries_filled = p;
}

void map_stray_keys() {
  // The filled entries' components side by side, so that the distances to all of them come
  // from one simple loop.
  std::array<int16_t, palette_size> reds{}, greens{}, blues{};
  for (uint16_t entry = 0; entry < palette_entries_filled; ++entry) {
    reds[entry] = palette[3 * entry];
    greens[entry] = palette[3 * entry + 1];
    blues[entry] = palette[3 * entry + 2];
  }
  std::array<int16_t, palette_size> distances{};
  for (uint16_t key = 0; key < color_keys; ++key) {
    const uint16_t word = color_slots[key];
    if (word == free_slot) continue;
    if (slot_indexed.test(key) && word < palette_entries_filled) continue;
    const uint8_t* c = stored(key);
    for (uint16_t entry = 0; entry < palette_entries_filled; ++entry) {
      distances[entry] = int16_t(std::abs(reds[entry] - c[0]) + std::abs(greens[entry] - c[1]) +
                                 std::abs(blues[entry] - c[2]));
    }
    const auto nearest = std::min_element(
        distances.begin(), distances.begin() + std::max<uint16_t>(palette_entries_filled, 1));
    color_slots[key] = uint16_t(nearest - distances.begin());
  }
}

void reset_palette_creation() {
  color_slots = {};
  color_store = {};
  colors_used = 0;
  colors_to_merge = 0;
  merge_limit = 4;
  keep_step = 0;
  palette_entries_filled = 0;
  slot_indexed.reset();
  merge_progress = show_merge_progress;
}
