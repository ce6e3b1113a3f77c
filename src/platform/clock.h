// The BIOS tick counter at 0040:006Ch: virtual (deterministic, advanced by the program's
// own reads) or real (the time of day).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/internal.h"

struct Clock {
  bool is_virtual = true;
  uint32_t virtual_ticks = 0;
  // Real clock: ticks counted from this start on the monotonic clock.
  std::optional<uint32_t> real_start_ticks;
  int64_t real_start_ns = 0;
  // What the program read last, and how many reads in a row found that count again.
  uint32_t last_read = UINT32_MAX;
  unsigned same_reads = 0;
};

inline Clock clock_state = {};

void clock_start(bool is_virtual, std::optional<uint32_t> start_ticks);
// The counter now, without the advance that a program read causes.
uint32_t clock_peek();
// Virtual clock only: move on by `ticks`, wrapping at midnight as the BIOS does.
void clock_advance(uint32_t ticks);
// Nanoseconds on the host's monotonic clock, for real waits and timeouts.
int64_t monotonic_ns();
// Real clock: how long until the counter next changes.
int64_t clock_ns_until_next_tick();
// Ticks from `from` to `to`, across a midnight wrap.
uint32_t ticks_between(uint32_t from, uint32_t to);
