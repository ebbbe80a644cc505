// Runs one handler at a time. Timer ticks run only between handlers and never overlap; a handler
// that another handler calls directly runs inline as part of it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/clock.h"
#include "form/controls.h"

namespace enc {

class Dispatcher {
 public:
  explicit Dispatcher(Clock& clock) : clock_(clock) {}

  // Timers the dispatcher fires, in priority order for ticks due at the same time.
  void AddTimer(Timer* timer) {
    timer->AttachClock(&clock_);
    timers_.push_back(timer);
  }

  // Runs an operator event (a click, a key, a selection) as one handler. Returns false when
  // another handler is running: the event then waits its turn (the caller queues it).
  bool Run(const std::function<void()>& handler);
  bool Busy() const { return busy_; }

  // Fires every timer tick that is due now (real time). Returns the number of ticks fired.
  int FireDue();

  // Virtual time: lets timers run for ms milliseconds. Each due tick moves the clock to its due
  // time first; a tick that takes longer than the interval makes the next one follow at once.
  // Requires a VirtualClock.
  void RunFor(uint32_t ms);

  // Virtual time: runs ticks until pred() holds or ms milliseconds have passed. Returns pred().
  bool RunUntil(const std::function<bool()>& pred, uint32_t ms);

  // Earliest due time of an enabled timer, or -1.
  int64_t NextDueUs() const;

 private:
  void FireTimer(Timer* t);
  Clock& clock_;
  std::vector<Timer*> timers_;
  bool busy_ = false;
};

}  // namespace enc
