/*
 * Serialises handlers with one flag, busy_: operator events and ticks both pass through Run, which
 * refuses a handler while another is running. FireDue serves the ticks that are due now, while
 * RunUntil steps from one due time to the next; RunFor is RunUntil with a condition that never
 * holds.
 */
#include "form/dispatcher.h"

namespace enc {

bool Dispatcher::Run(const std::function<void()>& handler) {
  if (busy_) return false;
  busy_ = true;
  // Clears busy_ even when the handler throws; otherwise every later Run would be refused.
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{busy_};
  handler();
  return true;
}

int64_t Dispatcher::NextDueUs() const {
  int64_t best = -1;
  for (const Timer* t : timers_) {
    if (t->IsEnabled() && (best < 0 || t->NextDueUs < best)) best = t->NextDueUs;
  }
  return best;
}

void Dispatcher::FireTimer(Timer* t) {
  const int64_t due = t->NextDueUs;
  ++t->Ticks;
  Run([t] {
    if (t->OnTimer) t->OnTimer();
  });
  if (t->IsEnabled() && t->NextDueUs == due) {
    // Not re-enabled during the tick: schedule the next one, at once if this one overran.
    t->NextDueUs = due + int64_t{t->Interval} * 1000;
    // A tick due at 1000000 with 200 ms gives 1200000; if the clock already reads 1350000, that is
    // taken instead and the missed ticks are not made up.
    if (t->NextDueUs < clock_.NowUs()) t->NextDueUs = clock_.NowUs();
  }
}

int Dispatcher::FireDue() {
  if (busy_) return 0;
  int fired = 0;
  for (Timer* t : timers_) {
    if (t->IsEnabled() && t->NextDueUs <= clock_.NowUs()) {
      FireTimer(t);
      ++fired;
    }
  }
  return fired;
}

void Dispatcher::RunFor(uint32_t ms) {
  RunUntil([] { return false; }, ms);
}

bool Dispatcher::RunUntil(const std::function<bool()>& pred, uint32_t ms) {
  auto* vclock = dynamic_cast<VirtualClock*>(&clock_);
  const int64_t end = clock_.NowUs() + int64_t{ms} * 1000;
  while (!pred()) {
    // The earliest due timer; ties go to the timer added first.
    Timer* next = nullptr;
    for (Timer* t : timers_) {
      if (t->IsEnabled() && (next == nullptr || t->NextDueUs < next->NextDueUs)) next = t;
    }
    // A tick due exactly at end still runs.
    if (next == nullptr || next->NextDueUs > end) {
      if (vclock != nullptr) vclock->AdvanceToUs(end);
      return pred();
    }
    if (vclock != nullptr) {
      vclock->AdvanceToUs(next->NextDueUs);
    } else {
      const int64_t wait = next->NextDueUs - clock_.NowUs();
      // Rounded up so that the sleep asked for is not shorter than the wait: 1500 us becomes 2 ms.
      if (wait > 0) clock_.SleepMs(static_cast<uint32_t>((wait + 999) / 1000));
    }
    FireTimer(next);
  }
  return true;
}

}  // namespace enc
