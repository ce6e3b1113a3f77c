// The counting pass, the fast method and the mapping of stray keys.
#include "convert/palette_creation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "convert/tga_pixel.h"
#include "platform/pc.h"
#include "shared/cpu_features.h"
#include "shared/headers.h"
#include "shared/palette.h"

#if ORNU_X86_FEATURES
#include <immintrin.h>
#endif

std::array<uint16_t, color_keys> color_slots = {};
std::array<uint8_t, 3 * color_keys> color_store = {};
uint16_t colors_used = 0;
uint16_t colors_to_merge = 0;
uint16_t merge_limit = 4;
uint16_t keep_step = 0;
uint16_t palette_entries_filled = 0;
std::bitset<color_keys> slot_indexed;

namespace {

// Set by the counting pass, which every use of the tables follows: a run that counts no
// colours leaves their pages untouched.
bool tables_used = false;

constexpr uint16_t free_slot = 0xFFFF;
constexpr uint16_t palette_size = 256;

// Per key, the last pixel in file order that had it, as the row holds it, with the used mark:
// one store a pixel, the colours made once at the end.
constexpr uint32_t key_used = 0x80000000;
std::array<uint32_t, color_keys> last_pixels = {};

// The key of blue, green and red in the low three bytes of `bgr`: the upper halves brought
// together in two steps, blue beside green, then green beside red.
uint16_t key_of_bgr(uint32_t bgr) {
  const uint32_t halves = bgr >> 4 & 0x0F0F0F;
  const uint32_t paired = halves | halves >> 4;
  return uint16_t((paired & 0x0FF) | (paired >> 4 & 0xF00));
}

uint16_t key_of_word(uint32_t w) {
  return uint16_t((w >> 1 & 0x00F) | (w >> 2 & 0x0F0) | (w >> 3 & 0xF00));
}

// `count` pixels of `Stride` bytes, 2 for words, else blue, green and red, the key of each
// also into `keys` when Keep is set.
template <size_t Stride, bool Keep>
void count_pixels(const uint8_t* pixels, uint32_t count, uint16_t* keys) {
  const uint8_t* p = pixels;
  for (uint32_t x = 0; x < count; ++x, p += Stride) {
    // The pixel as the low bytes of one word, which the compiler reads at once; the byte
    // above a triple is cut when the colour is made.
    uint32_t value = p[0] | uint32_t{p[1]} << 8;
    if (Stride != 2) value |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    const uint16_t key = Stride == 2 ? key_of_word(value) : key_of_bgr(value);
    last_pixels[key] = key_used | value;
    if (Keep) keys[x] = key;
  }
}

using CountPixels = void (*)(const uint8_t* pixels, uint32_t count, uint16_t* keys);
struct Counters {
  CountPixels keeping, plain;
};
// By the row's stride.
constexpr std::array<Counters, 5> counters = {{{nullptr, nullptr},
                                               {nullptr, nullptr},
                                               {count_pixels<2, true>, count_pixels<2, false>},
                                               {count_pixels<3, true>, count_pixels<3, false>},
                                               {count_pixels<4, true>, count_pixels<4, false>}}};

#if ORNU_X86_FEATURES
// The keys of eight pixels of blue, green and red bytes, as key_of_bgr makes them. Four
// pixels come from each of two overlapping 16-byte loads, so that nothing past the eight
// pixels' 24 bytes is read.
[[gnu::target("ssse3")]] __m128i keys_of_eight(const uint8_t* p) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  // Per pixel a word of blue and green, and one of red.
  const __m128i blue_green = _mm_or_si128(
      _mm_shuffle_epi8(first,
                       _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(last,
                       _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 7, 8, 10, 11, 13, 14)));
  const __m128i red = _mm_or_si128(
      _mm_shuffle_epi8(first,
                       _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(
          last, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 6, -1, 9, -1, 12, -1, 15, -1)));
  const __m128i blue_key = _mm_and_si128(_mm_srli_epi16(blue_green, 4), _mm_set1_epi16(0x00F));
  const __m128i green_key = _mm_and_si128(_mm_srli_epi16(blue_green, 8), _mm_set1_epi16(0x0F0));
  const __m128i red_key = _mm_and_si128(_mm_slli_epi16(red, 4), _mm_set1_epi16(0xF00));
  return _mm_or_si128(blue_key, _mm_or_si128(green_key, red_key));
}

// count_pixels<3, Keep>, the keys made eight at a time: they were most of the pass's work.
template <bool Keep>
[[gnu::target("ssse3")]] void count_triples(const uint8_t* pixels, uint32_t count, uint16_t* keys) {
  std::array<uint16_t, 8> group;
  uint32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const uint8_t* p = pixels + size_t{x} * 3;
    uint16_t* made = Keep ? keys + x : group.data();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(made), keys_of_eight(p));
    for (size_t k = 0; k < 8; ++k) {
      uint32_t value = 0;
      std::memcpy(&value, p + 3 * k, sizeof value);
      last_pixels[made[k]] = key_used | value;
    }
  }
  count_pixels<3, Keep>(pixels + size_t{x} * 3, count - x, Keep ? keys + x : nullptr);
}

constexpr Counters triples_by_ssse3 = {count_triples<true>, count_triples<false>};
#endif

const Counters& counters_of(uint8_t stride) {
#if ORNU_X86_FEATURES
  if (stride == 3 && cpu_has_ssse3()) return triples_by_ssse3;
#endif
  return counters[stride];
}

void count_row(const TgaRow& row, uint32_t width) {
  const Counters& counter = counters_of(row.stride);
  const uint32_t kept = row.keys == nullptr ? 0 : std::min(row.kept, width);
  counter.keeping(row.pixels, kept, row.keys);
  counter.plain(row.pixels + size_t{kept} * row.stride, width - kept, nullptr);
}

// The current pixel counted as a row of one.
void count_current() {
  std::array<uint8_t, 4> pixel = {tga_pixel_bgr[0], tga_pixel_bgr[1], tga_pixel_bgr[2], 0};
  uint8_t stride = 3;
  if (tga_pixel_kind != 8) {
    pixel = {uint8_t(tga_pixel_word), uint8_t(tga_pixel_word >> 8), 0, 0};
    stride = 2;
  }
  count_row({pixel.data(), stride, nullptr, 0}, 1);
}

// The 6-bit colour of a pixel as last_pixels holds it.
void store_color(uint16_t key, uint32_t pixel) {
  uint8_t* c = &color_store[3 * size_t{key}];
  if (tga_pixel_kind == 8) {
    c[0] = uint8_t((pixel >> 16 & 0xFF) >> 2);
    c[1] = uint8_t((pixel >> 8 & 0xFF) >> 2);
    c[2] = uint8_t((pixel & 0xFF) >> 2);
  } else {
    c[0] = uint8_t((pixel >> 10 & 31) << 1);
    c[1] = uint8_t((pixel >> 5 & 31) << 1);
    c[2] = uint8_t((pixel & 31) << 1);
  }
}

const uint8_t* stored(uint16_t key) {
  return &color_store[3 * size_t{key}];
}

}  // namespace

void count_colors() {
  last_pixels.fill(0);
  std::fputs("Creating palette...\n", dos_stdout);
  const uint16_t width = tga_header.width;
  const uint16_t height = tga_header.height;
  for (uint32_t y = 0; y < height; ++y) {
    // Once the file is used up every further pixel is the last one: it is counted once.
    const uint64_t remaining = uint64_t{height - y} * width;
    if (remaining != 0 && pass_same_tga_pixels_routine(remaining)) {
      count_current();
      break;
    }
    count_row(next_tga_row_routine(), width);
  }
  tables_used = true;
  color_slots.fill(free_slot);
  color_store.fill(0);
  colors_used = 0;
  for (uint16_t key = 0; key < color_keys; ++key) {
    if (last_pixels[key] == 0) continue;
    color_slots[key] = key;
    store_color(key, last_pixels[key]);
    ++colors_used;
  }
  colors_to_merge = colors_used > palette_size ? uint16_t(colors_used - palette_size) : 0;
}

uint16_t dominant_channel(uint8_t red, uint8_t green, uint8_t blue) {
  if (red > green) return red >= blue ? 1 : 3;
  return green >= blue ? 2 : 3;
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

namespace {

// The filled entry nearest to colour c by color_distance's measure, the lowest on a tie:
// distance and entry in one word, distance above, so that the least word names it; moved
// down by 8000h into the signed 16-bit words that the processor compares many at a time.
struct NearestEntry {
  std::array<int16_t, palette_size> reds{}, greens{}, blues{}, biased_entries{};
  int entries = 1;

  explicit NearestEntry(uint16_t filled) : entries(std::max<uint16_t>(filled, 1)) {
    for (int entry = 0; entry < palette_size; ++entry) {
      reds[entry] = palette[3 * entry];
      greens[entry] = palette[3 * entry + 1];
      blues[entry] = palette[3 * entry + 2];
      biased_entries[entry] = int16_t(entry - 0x8000);
    }
  }
  // Inlined into each caller below, which vectorizes it for the instructions it may use.
  [[gnu::always_inline]] uint16_t of(const uint8_t* c) const {
    const int16_t red = c[0], green = c[1], blue = c[2];
    int16_t nearest = INT16_MAX;
    for (int entry = 0; entry < entries; ++entry) {
      const auto dr = int16_t(reds[entry] - red), dg = int16_t(greens[entry] - green);
      const auto db = int16_t(blues[entry] - blue);
      const auto distance =
          int16_t((dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db));
      nearest = std::min(nearest, int16_t(distance * 256 + biased_entries[entry]));
    }
    return uint16_t(nearest) & 0xFF;
  }
};

using NearestOf = uint16_t (*)(const NearestEntry& entries, const uint8_t* c);

uint16_t nearest_of(const NearestEntry& entries, const uint8_t* c) {
  return entries.of(c);
}

#if ORNU_X86_FEATURES
// Sixteen words a step instead of eight: the search is most of the mapping's time.
[[gnu::target("avx2")]] uint16_t nearest_of_avx2(const NearestEntry& entries, const uint8_t* c) {
  return entries.of(c);
}
#endif

NearestOf nearest_search() {
#if ORNU_X86_FEATURES
  if (cpu_has_avx2()) return nearest_of_avx2;
#endif
  return nearest_of;
}

}  // namespace

void map_stray_keys() {
  const NearestEntry entries(palette_entries_filled);
  const NearestOf nearest = nearest_search();
  for (uint16_t key = 0; key < color_keys; ++key) {
    const uint16_t word = color_slots[key];
    if (word == free_slot) continue;
    if (slot_indexed.test(key) && word < palette_entries_filled) continue;
    color_slots[key] = nearest(entries, stored(key));
  }
}

void reset_palette_creation() {
  if (tables_used) {
    color_slots = {};
    color_store = {};
  }
  tables_used = false;
  colors_used = 0;
  colors_to_merge = 0;
  merge_limit = 4;
  keep_step = 0;
  palette_entries_filled = 0;
  slot_indexed.reset();
  merge_progress = show_merge_progress;
}
