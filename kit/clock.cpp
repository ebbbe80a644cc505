/*
 * Supplies real time from the steady clock, so waits and NowUs are unaffected when the wall clock
 * is set. Only SystemClock::LocalNow reads the wall clock. VirtualClock derives its calendar from
 * a start date plus the virtual microseconds that have passed.
 */
#include "kit/clock.h"

#include <chrono>
#include <thread>

namespace enc {

namespace {
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SystemClock::SystemClock() : startNs_(SteadyNs()) {}

void SystemClock::SleepMs(uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (!idle_ && !wait_) {
    std::this_thread::sleep_until(end);
    return;
  }
  // The wait hook compares against NowUs, so the end is given on that scale. The 64-bit product
  // matters: 32 bits would overflow above 4294967 ms.
  const int64_t endUs = NowUs() + int64_t{ms} * 1000;
  // Sleep in short slices and let the window repaint in between, unless the window waits itself.
  for (;;) {
    // The wait takes precedence over the idle hook, and either one runs at least once, even for 0
    // ms.
    if (wait_) {
      wait_(endUs);
    } else {
      idle_();
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= end) break;
    // With a hook that returns at once, 12 ms is slept as about 5, 5 and 2.
    auto slice = std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(5));
    std::this_thread::sleep_for(slice);
  }
}

int64_t SystemClock::NowUs() const { return (SteadyNs() - startNs_) / 1000; }

CalendarTime SystemClock::LocalNow() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

CalendarTime VirtualClock::LocalNow() const {
  // Calendar arithmetic through timegm/gmtime keeps month and year changes right.
  std::tm tm{};
  tm.tm_year = start_.year - 1900;
  tm.tm_mon = start_.month - 1;
  tm.tm_mday = start_.day;
  tm.tm_hour = start_.hour;
  tm.tm_min = start_.minute;
  tm.tm_sec = start_.second;
  std::time_t base = timegm(&tm);
  // Whole seconds only. A start of 2025-12-31 23:59:30 plus 45 s gives 2026-01-01 00:00:15;
  // reading the fields as UTC keeps daylight saving out of it.
  std::time_t t = base + static_cast<std::time_t>(nowUs_ / 1000000);
  std::tm out{};
  gmtime_r(&t, &out);
  return CalendarTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

}  // namespace enc
