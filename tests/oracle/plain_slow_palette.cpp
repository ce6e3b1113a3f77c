/*
 * Merges live slots pairwise until colors_to_merge reaches 0 or Esc is pressed, then numbers up to
 * 256 survivors into palette. A slot word of 0x8000 plus a number points at the slot it went into,
 * while 0x4000 marks a slot that has absorbed others. The last pass replaces each pointer with its
 * target's number.
 */
#include "plain_slow_palette.h"

#include <cstdint>
#include <cstdlib>

#include "convert/palette_creation.h"
#include "platform/pc.h"
#include "shared/palette.h"

namespace {

bool live(uint16_t word) {
  return (word & 0xB000) == 0;
}

uint16_t distance(uint16_t a, uint16_t b) {
  const uint8_t* ca = &color_store[3 * a];
  const uint8_t* cb = &color_store[3 * b];
  return uint16_t(std::abs(ca[0] - cb[0]) + std::abs(ca[1] - cb[1]) + std::abs(ca[2] - cb[2]));
}

}  // namespace

void plain_slow_palette() {
  merge_limit = 4;
  while (colors_to_merge != 0) {
    uint16_t best = 0xFFF, kept = 0, merged = 0;
    bool ended_early = false;
    for (uint16_t a = 0; a < 4096 && !ended_early; ++a) {
      if (!live(color_slots[a])) continue;
      for (uint16_t b = 0; b < 4096; ++b) {
        if (b == a || !live(color_slots[b])) continue;
        const uint16_t d = distance(a, b);
        if (d < best) {
          kept = a;
          merged = b;
          best = d;
          if (d < merge_limit) {
            ended_early = true;
            break;
          }
        }
      }
    }
    // A full search proves that no pair is nearer than best, so the next one may stop at the first
    // pair that equals it: best 6 gives limit 7.
    if (!ended_early) merge_limit = uint16_t(best + 1);
    const uint16_t word = color_slots[merged];
    color_slots[merged] = uint16_t(0x8000 + kept);
    --colors_to_merge;
    color_slots[kept] |= 0x4000;
    // Keeps pointers one step deep: if 5 points at 9 and 9 goes into 12, slot 5 becomes 0x800C,
    // and the final pass needs one lookup.
    if (word & 0x4000) {
      for (uint16_t& slot : color_slots) {
        if (slot == 0x8000 + merged) slot = uint16_t(0x8000 + kept);
      }
    }
    merge_progress(kept, merged);
    const uint16_t waiting = bios_key_test();
    if (waiting != 0 && (waiting & 0xFF) == 0x1B) {
      bios_key_read();
      break;
    }
  }
  uint16_t n = 0;
  for (uint16_t key = 0; key < 4096 && n < 256; ++key) {
    if (!live(color_slots[key])) continue;
    for (int c = 0; c < 3; ++c) palette[3 * n + c] = color_store[3 * key + c];
    color_slots[key] = n++;
  }
  for (uint16_t& slot : color_slots) {
    if ((slot & 0xF000) == 0x8000) {
      slot = color_slots[slot & 0xFFF] & 0xFFF;
    } else if ((slot & 0xF000) == 0x4000) {
      slot &= 0xFFF;
    }
  }
}
