#include "app/hold.h"

#include <cstdio>

#include "display/mode_set.h"
#include "display/video_modes.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/keys.h"
#include "shared/options.h"
#include "tools/bmp_tools.h"
#include "tools/palette_editor.h"

namespace {

// The hold counts 18 ticks a second, a little under the counter's real rate.
constexpr int32_t ticks_per_hold_second = 18;

}  // namespace

uint16_t hold_wait() {
  if (hold_seconds == -1) {
    last_key = bios_key_read();
    return last_key;
  }
  // The tick count is taken in 32 bits: as a 16-bit product it would turn a hold above 1820
  // seconds negative and end it at once. The counter restarts at 0 at midnight, so a deadline
  // beyond that is never passed and only a key ends such a hold.
  const int32_t deadline = int32_t(bios_ticks()) + int32_t{hold_seconds} * ticks_per_hold_second;
  for (;;) {
    last_key = bios_key_test();
    if (last_key != 0) break;
    if (int32_t(bios_ticks()) > deadline) break;
  }
  return last_key;
}

void hold_display() {
  if (hold_wait() == key::p) palette_editor();
  if (!keep_picture) bios_set_mode(video_mode::text);
  if (repeat_count > 0) write_repeated_image();
  close_input_file();
  // The listing of /L, when there is one, was written all along the run.
  close_checked(output_file,
                listing_name != nullptr && *listing_name ? listing_name : "the listing");
  dos_exit(0);
}
