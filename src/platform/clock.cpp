#include "platform/clock.h"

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

uint32_t time_of_day_ticks() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  int64_t since_midnight =
      (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1'000'000'000 +
      now.tv_nsec;
  return ticks_for_ns(since_midnight);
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

uint32_t ticks_between(uint32_t from, uint32_t to) {
  return to >= from ? to - from : ticks_per_day - from + to;
}
