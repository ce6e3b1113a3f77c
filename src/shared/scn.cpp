/*
 * Holds the SCN viewer's shared state, starting unscaled and writable.
 */
#include "shared/scn.h"

int16_t scn_scale = 0;
bool scn_read_only = false;

void reset_scn() {
  scn_scale = 0;
  scn_read_only = false;
}
