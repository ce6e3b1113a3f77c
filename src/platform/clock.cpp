#include "platform/clock.h"

#include <algorithm>
#include <ctime>

#include "platform/pc.h"

namespace {

// The PIT runs at 1193182 Hz and the BIOS counts one tick every 65536 of its periods.
constexpr int64_t pit_hz = 1193182;
constexpr int64_t pit_periods_per_tick = 65536;

uint32_t ticks_for_ns(int64_t ns) {
  // ns * pit_hz would overflow after a few days of uptime in 64 bits; split seconds.
  int64_t seconds = ns / 1'000'000'000, rest = ns % 1'000'000'000;
  int64_t periods = seconds * pit_hz + rest * pit_hz / 1'000'000'000;
  return static_cast<uint32_t>((periods / pit_periods_per_tick) % ticks_per_day);
}

int64_t ns_since_midnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  return (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1'000'000'000 +
         now.tv_nsec;
}

uint32_t time_of_day_ticks() {
  return ticks_for_ns(ns_since_midnight());
}

// Nanoseconds from `ns` (counted from where the ticks start) until the next tick.
int64_t ns_to_next_tick(int64_t ns) {
  const uint32_t tick = ticks_for_ns(ns);
  // The first nanosecond at which the count differs: found from the tick's end in PIT
  // periods, rounded up, then stepped past any rounding of ticks_for_ns.
  const int64_t next_periods = (int64_t{tick} + 1) * pit_periods_per_tick;
  int64_t next_ns = next_periods / pit_hz * 1'000'000'000 +
                    (next_periods % pit_hz * 1'000'000'000 + pit_hz - 1) / pit_hz;
  while (next_ns > ns && ticks_for_ns(next_ns - 1) != tick) --next_ns;
  return std::max<int64_t>(next_ns - ns, 0);
}

}  // namespace

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void clock_start(bool is_virtual, std::optional<uint32_t> start_ticks) {
  clock_state = {};
  clock_state.is_virtual = is_virtual;
  if (is_virtual) {
    clock_state.virtual_ticks = start_ticks.value_or(0) % ticks_per_day;
  } else {
    clock_state.real_start_ticks = start_ticks;
    clock_state.real_start_ns = monotonic_ns();
  }
}

uint32_t clock_peek() {
  if (clock_state.is_virtual) return clock_state.virtual_ticks;
  if (!clock_state.real_start_ticks) return time_of_day_ticks();
  uint32_t elapsed = ticks_for_ns(monotonic_ns() - clock_state.real_start_ns);
  return (*clock_state.real_start_ticks + elapsed) % ticks_per_day;
}

void clock_advance(uint32_t ticks) {
  clock_state.virtual_ticks =
      static_cast<uint32_t>((uint64_t{clock_state.virtual_ticks} + ticks) % ticks_per_day);
}

int64_t clock_ns_until_next_tick() {
  if (clock_state.is_virtual) return 0;
  if (!clock_state.real_start_ticks) return ns_to_next_tick(ns_since_midnight());
  return ns_to_next_tick(monotonic_ns() - clock_state.real_start_ns);
}

uint32_t ticks_between(uint32_t from, uint32_t to) {
  return to >= from ? to - from : ticks_per_day - from + to;
}
