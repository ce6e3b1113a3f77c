/*
 * Holds the shared palette and scales file colours for it.
 */
#include "shared/palette.h"

std::array<uint8_t, 768> palette = {};

void to_dac_levels(uint8_t* components, size_t count) {
  // 255 becomes 63; a second pass would darken it to 15.
  for (size_t i = 0; i < count; ++i) components[i] = static_cast<uint8_t>(components[i] >> 2);
}

void reset_palette() {
  palette = {};
}
