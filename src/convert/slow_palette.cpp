// The slow method: the two closest live colours merged, again and again, until 256 are
// left, with the progress after every merge, stopping early on Esc.
//
// Its rules ask, before every merge, for a search over all pairs of live slots. What that
// search picks can be found with far less work, and exactly:
// - a search that ends early ends at the first pair in scan order closer than
//   `merge_limit`, and that pair has the lower key first (its mirror comes later);
// - a search runs to its end only when no pair is closer than the limit; it picks the first
//   pair in scan order at the smallest distance m and sets the limit to m + 1, so that
//   until the next such search exactly the pairs at distance m are taken (none is closer);
// - live slots only ever go and colours never change, so while the limit stays, a key
//   with no partner left never gets one again: the merges under one limit come in
//   ascending order of the kept key, and one sweep over the keys finds them all.
// Partners are looked for only among the keys whose colours can be close enough: the
// stored component c of a key whose 4-bit part is k lies in 4k..4k+3.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>

#include "convert/palette_creation.h"
#include "platform/pc.h"
#include "shared/keys.h"
#include "shared/palette.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void (*merge_progress)(uint16_t kept, uint16_t merged) = show_merge_progress;

namespace {

constexpr uint16_t end_of_keys = color_keys;  // also the head of the live list
constexpr uint16_t palette_size = 256;
constexpr uint16_t beyond_any_distance = 190;  // 3 x 63 + 1

constexpr uint16_t merged_flag = 0x8000;
constexpr uint16_t absorbed_flag = 0x4000;

bool live(uint16_t word) {
  return (word & 0xB000) == 0;
}

// The stored colours again, a component to an array: sixteen keys side by side, whose
// distances from a colour the processor takes all at once.
struct Components {
  std::array<uint8_t, color_keys> red, green, blue;

  void build() {
    for (size_t key = 0; key < color_keys; ++key) {
      red[key] = color_store[3 * key];
      green[key] = color_store[3 * key + 1];
      blue[key] = color_store[3 * key + 2];
    }
  }
  // Bit k: color_distance of key row + k from key a is at most `budget`.
  uint32_t within(uint16_t row, uint16_t a, uint16_t budget) const {
#if defined(__SSE2__)
    const auto load = [](const uint8_t* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const auto difference = [](__m128i x, __m128i y) {
      return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    };
    const auto around = [](uint8_t component) { return _mm_set1_epi8(char(component)); };
    // 6-bit components: a distance is at most 189, a byte holds it.
    const __m128i distance =
        _mm_add_epi8(_mm_add_epi8(difference(load(&red[row]), around(red[a])),
                                  difference(load(&green[row]), around(green[a]))),
                     difference(load(&blue[row]), around(blue[a])));
    const __m128i most = _mm_set1_epi8(char(std::min<uint16_t>(budget, 0xFF)));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(distance, most), distance)));
#else
    uint32_t bits = 0;
    for (uint16_t k = 0; k < 16; ++k) {
      if (color_distance(a, uint16_t(row + k)) <= budget) bits |= 1u << k;
    }
    return bits;
#endif
  }
};

Components components;

// The live keys in ascending order, a doubly linked list through two arrays, and a bit for
// each, so that a search skips the keys that are gone sixteen at a time.
struct LiveKeys {
  std::array<uint16_t, color_keys + 1> next;
  std::array<uint16_t, color_keys + 1> prev;
  std::array<uint64_t, color_keys / 64> bits;
  uint16_t count = 0;

  void build() {
    uint16_t last = end_of_keys;
    count = 0;
    bits = {};
    for (uint16_t key = 0; key < color_keys; ++key) {
      if (!live(color_slots[key])) continue;
      next[last] = key;
      prev[key] = last;
      last = key;
      bits[key / 64] |= uint64_t{1} << (key % 64);
      ++count;
    }
    next[last] = end_of_keys;
    prev[end_of_keys] = last;
  }
  uint16_t first() const { return next[end_of_keys]; }
  void remove(uint16_t key) {
    next[prev[key]] = next[key];
    prev[next[key]] = prev[key];
    bits[key / 64] &= ~(uint64_t{1} << (key % 64));
    --count;
  }
  // Bit k: key row + k is live, for the sixteen keys of one red and green from `row`.
  uint32_t of_row(uint16_t row) const { return uint32_t(bits[row / 64] >> (row % 64)) & 0xFFFF; }
};

LiveKeys live_keys;

// The swatches of the pair just merged stay on the screen once drawn: after the first merge
// only their colours change.
bool swatches_drawn = false;

// The counters' field, columns 10 to 17 of the 8x8 cells of mode 13h, and how much of it the
// counters last drawn took: nothing else draws there, so behind them it is still clear.
constexpr uint16_t field_columns = 8;
uint16_t counters_drawn = field_columns;

// `value` right-aligned in `width` characters at `at`, as printf's %*d writes it for a value
// that is not negative; returns the end.
char* put_number(char* at, unsigned value, int width) {
  std::array<char, 10> digits;
  int count = 0;
  do {
    digits[size_t(count++)] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - count; pad > 0; --pad) *at++ = ' ';
  while (count > 0) *at++ = digits[size_t(--count)];
  return at;
}

void set_merge_colors(uint16_t kept, uint16_t merged) {
  std::array<uint8_t, 9> colors = {};
  std::copy_n(&color_store[3 * size_t{kept}], 3, &colors[3]);
  std::copy_n(&color_store[3 * size_t{merged}], 3, &colors[6]);
  bios_set_dac_block(0, 3, colors.data());
}

// Which 4-bit key parts k can hold a stored component within `budget` of `component`, and
// how close each can come.
struct PartRange {
  int low, high;
};
PartRange parts_within(int component, int budget) {
  // Both shifted values are positive: shifts, which the compiler makes no fix-ups around.
  const int below = component - 3 - budget;
  return {below <= 0 ? 0 : (below + 3) >> 2, std::min(15, (component + budget) >> 2)};
}
int least_difference(int component, int part) {
  if (4 * part > component) return 4 * part - component;
  if (4 * part + 3 < component) return component - 4 * part - 3;
  return 0;
}

// Calls `visit(b, distance)` for live keys b >= from (from > a) that may lie within
// `budget` of a, in ascending order, until it returns true; returns whether it did. Every
// key within `budget` is visited, and perhaps some beyond.
template <typename Visit>
bool visit_partners(uint16_t a, uint16_t from, uint16_t budget, Visit visit) {
  const uint8_t* c = &color_store[3 * size_t{a}];
  const PartRange reds = parts_within(c[0], budget);
  const PartRange greens = parts_within(c[1], budget);
  const PartRange blues = parts_within(c[2], budget);
  const int own_red = a >> 8;
  const long box =
      long(reds.high - own_red + 1) * (greens.high - greens.low + 1) * (blues.high - blues.low + 1);
  // Where the keys that might be close outnumber the live ones, the live list is shorter.
  if (box > live_keys.count) {
    uint16_t b = from;
    while (b != end_of_keys && !live(color_slots[b])) ++b;
    for (; b != end_of_keys; b = live_keys.next[b]) {
      if (visit(b, color_distance(a, b))) return true;
    }
    return false;
  }
  for (int red = own_red; red <= reds.high; ++red) {
    const int after_red = budget - least_difference(c[0], red);
    if (after_red < 0) break;
    if (((red << 8) | 0xFF) < from) continue;
    const PartRange g_range = parts_within(c[1], after_red);
    for (int green = g_range.low; green <= g_range.high; ++green) {
      const auto row = uint16_t((red << 8) | (green << 4));
      if ((row | 0xF) < from) continue;
      // The live keys of the row within the budget, from `from` on, in ascending order.
      uint32_t candidates = live_keys.of_row(row);
      if (row < from) candidates &= ~0u << (from - row);
      if (candidates != 0) candidates &= components.within(row, a, budget);
      for (; candidates != 0; candidates &= candidates - 1) {
        const auto b = uint16_t(row + std::countr_zero(candidates));
        if (visit(b, color_distance(a, b))) return true;
      }
    }
  }
  return false;
}

// The merges under one limit, in the order the rules take them.
struct Sweep {
  uint16_t threshold = 0;  // pairs at this distance or closer are taken: merge_limit - 1
  uint16_t kept = end_of_keys;
  uint16_t from = end_of_keys;  // the next partner to look at is this key or above

  void restart(uint16_t new_threshold) {
    threshold = new_threshold;
    kept = live_keys.first();
    from = kept == end_of_keys ? end_of_keys : live_keys.next[kept];
  }

  bool next_pair(uint16_t& a, uint16_t& b) {
    while (kept != end_of_keys) {
      uint16_t found = end_of_keys;
      visit_partners(kept, from, threshold, [&](uint16_t candidate, uint16_t distance) {
        if (distance > threshold) return false;
        found = candidate;
        return true;
      });
      if (found != end_of_keys) {
        a = kept;
        b = found;
        from = live_keys.next[found];
        return true;
      }
      kept = live_keys.next[kept];
      from = kept == end_of_keys ? end_of_keys : live_keys.next[kept];
    }
    return false;
  }
};

// The smallest distance between two live keys, knowing that none is below `floor`.
uint16_t smallest_live_distance(uint16_t floor) {
  uint16_t best = beyond_any_distance;
  for (uint16_t a = live_keys.first(); a != end_of_keys && best > floor; a = live_keys.next[a]) {
    visit_partners(a, live_keys.next[a], uint16_t(best - 1), [&](uint16_t, uint16_t distance) {
      best = std::min(best, distance);
      return best <= floor;
    });
  }
  return best;
}

// Slots merged into the merged one follow it, but only when the merging is over: till then
// a merged slot may point at one merged later (the search looks at live slots alone).
void merge_slots(uint16_t kept, uint16_t merged) {
  color_slots[merged] = uint16_t(merged_flag + kept);
  --colors_to_merge;
  color_slots[kept] |= absorbed_flag;
  live_keys.remove(merged);
}

bool is_merged(uint16_t word) {
  return (word & 0xF000) == merged_flag;
}

// Every merged slot made to point straight at the live slot its chain ends in.
void point_merged_at_live() {
  for (uint16_t key = 0; key < color_keys; ++key) {
    if (!is_merged(color_slots[key])) continue;
    uint16_t target = color_slots[key] & 0xFFF;
    while (is_merged(color_slots[target])) target = color_slots[target] & 0xFFF;
    for (uint16_t at = key; is_merged(color_slots[at]);) {
      const uint16_t next = color_slots[at] & 0xFFF;
      color_slots[at] = uint16_t(merged_flag + target);
      at = next;
    }
  }
}

bool esc_pressed() {
  const uint16_t waiting = bios_key_test();
  if (waiting == 0 || (waiting & 0xFF) != key::esc_character) return false;
  bios_key_read();
  return true;
}

// The first 256 live slots in key order get the palette entries; the merged slots then
// take the entry of the slot they point at.
void compact_and_resolve() {
  point_merged_at_live();
  slot_indexed.reset();
  uint16_t n = 0;
  for (uint16_t key = 0; key < color_keys && n < palette_size; ++key) {
    if (!live(color_slots[key])) continue;
    std::copy_n(&color_store[3 * size_t{key}], 3, &palette[3 * size_t{n}]);
    color_slots[key] = n;
    slot_indexed.set(key);
    ++n;
  }
  palette_entries_filled = n;
  for (uint16_t key = 0; key < color_keys; ++key) {
    const uint16_t word = color_slots[key];
    if (is_merged(word)) {
      const uint16_t target = word & 0xFFF;
      color_slots[key] = color_slots[target] & 0xFFF;
      slot_indexed[key] = slot_indexed[target];
    } else if ((word & 0xF000) == absorbed_flag) {
      color_slots[key] = word & 0xFFF;
    }
  }
}

}  // namespace

void slow_palette() {
  merge_limit = 4;
  swatches_drawn = false;
  components.build();
  live_keys.build();
  Sweep sweep;
  sweep.restart(uint16_t(merge_limit - 1));
  while (colors_to_merge != 0) {
    uint16_t kept = 0, merged = 0;
    if (!sweep.next_pair(kept, merged)) {
      // The search runs to its end: the closest pairs set the limit.
      const uint16_t closest = smallest_live_distance(uint16_t(sweep.threshold + 1));
      merge_limit = uint16_t(closest + 1);
      sweep.restart(closest);
      sweep.next_pair(kept, merged);
    }
    merge_slots(kept, merged);
    merge_progress(kept, merged);
    if (esc_pressed()) break;
  }
  compact_and_resolve();
}

void show_merge_progress(uint16_t kept, uint16_t merged) {
  if (swatches_drawn) {
    set_merge_colors(kept, merged);
  } else {
    show_merge_pair(kept, merged);
    swatches_drawn = true;
    counters_drawn = field_columns;
  }
  // "%3d %3d" of the two counters, made by hand: a printf after every merge costs more
  // than the merge.
  std::array<char, 24> counters = {};
  char* end = put_number(counters.data(), colors_to_merge, 3);
  *end++ = ' ';
  end = put_number(end, merge_limit, 3);
  const auto length = uint16_t(end - counters.data());
  // The BIOS draws the characters it is given and leaves the cells behind them alone: once
  // the count falls to fewer digits, the old last digit would stay. So the rest of the
  // field is cleared in colour 0 first, as far as the counters before took it (at the first
  // merge, all of it).
  constexpr uint16_t cell = 8, first_column = 10, bytes_per_row = 320;
  if (length < counters_drawn) {
    constexpr size_t field_bytes = size_t{cell} * field_columns;
    const std::array<uint8_t, field_bytes> blank = {};
    for (uint16_t line = 0; line < cell; ++line) {
      video_write_block(uint16_t(line * bytes_per_row + (first_column + length) * cell),
                        blank.data(), size_t(counters_drawn - length) * cell);
    }
  }
  counters_drawn = std::min(length, field_columns);
  bios_set_cursor(0, first_column);
  std::fwrite(counters.data(), 1, size_t(length), dos_stdout);
  // The counters are meant to be watched as they change.
  std::fflush(dos_stdout);
}

void show_merge_pair(uint16_t kept, uint16_t merged) {
  set_merge_colors(kept, merged);
  fill_swatch(0, 0, 1);
  fill_swatch(25, 0, 2);
}

void fill_swatch(uint16_t x, uint16_t y, uint8_t color) {
  constexpr uint16_t side = 20, bytes_per_row = 320;
  std::array<uint8_t, side> row;
  row.fill(color);
  for (uint16_t line = 0; line < side; ++line) {
    video_write_block(uint16_t((y + line) * bytes_per_row + x), row.data(), row.size());
  }
}
