/*
 * Defines one shared 16-bit key value, which starts at zero.
 */
#include "run/keys.h"

uint16_t last_key = 0;
