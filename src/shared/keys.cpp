/*
 * Holds the shared key word, which starts and resets to zero.
 */
#include "shared/keys.h"

uint16_t last_key = 0;

void reset_keys() {
  last_key = 0;
}
