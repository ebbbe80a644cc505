// Time source of the whole system. Every wait goes through a Clock so that tests and simulated
// runs use virtual time (a sleep advances the clock at once) and real runs the system clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace enc {

// Calendar fields of the local time, as the production record writes them.
struct CalendarTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread (or advances virtual time) by ms milliseconds.
  virtual void SleepMs(uint32_t ms) = 0;
  // Monotonic time in microseconds since the clock was created.
  virtual int64_t NowUs() const = 0;
  int64_t NowMs() const { return NowUs() / 1000; }
  // Local calendar time now.
  virtual CalendarTime LocalNow() const = 0;
  virtual bool IsVirtual() const = 0;
};

// Real time. While a handler sleeps, the optional idle hook runs every few milliseconds so that a
// window can repaint (it must not run operator input or timer ticks). A window that can wait for
// its own events gives an idle wait instead: the sleep is then that wait, until the sleep's end
// (NowUs), and wakes the thread only for the window's events; should it return before the end,
// the rest is slept in slices as with a hook.
class SystemClock : public Clock {
 public:
  SystemClock();
  void SleepMs(uint32_t ms) override;
  int64_t NowUs() const override;
  CalendarTime LocalNow() const override;
  bool IsVirtual() const override { return false; }
  void SetIdleHook(std::function<void()> hook) { idle_ = std::move(hook); }
  void SetIdleWait(std::function<void(int64_t untilUs)> wait) { wait_ = std::move(wait); }

 private:
  int64_t startNs_;
  std::function<void()> idle_;
  std::function<void(int64_t)> wait_;
};

// Virtual time: SleepMs returns at once after moving the time on. The calendar starts at a settable
// local time and moves with the clock.
class VirtualClock : public Clock {
 public:
  VirtualClock() = default;
  void SleepMs(uint32_t ms) override { nowUs_ += int64_t{ms} * 1000; }
  int64_t NowUs() const override { return nowUs_; }
  CalendarTime LocalNow() const override;
  bool IsVirtual() const override { return true; }

  void AdvanceUs(int64_t us) { nowUs_ += us; }
  void AdvanceToUs(int64_t us) {
    if (us > nowUs_) nowUs_ = us;
  }
  // Local calendar time at virtual time 0.
  void SetCalendarStart(const CalendarTime& t) { start_ = t; }

 private:
  int64_t nowUs_ = 0;
  CalendarTime start_{2025, 1, 1, 0, 0, 0};
};

}  // namespace enc
