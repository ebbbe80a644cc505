// A window's driver for real kits: reads that never block the window for longer than a slice.
#pragma once

#include <cstdint>

#include "kit/clock.h"
#include "kit/forwarding_d2xx.h"

namespace enc {

// Reads that wait in the caller's clock: a read is made once the bytes it wants have arrived or
// its time is up, and the wait in between goes through Clock::SleepMs in 1 ms slices, so a
// window's idle hook keeps it painted while the kit clocks out a long frame.
class SlicedReads : public ForwardingD2xx {
 public:
  SlicedReads(D2xx& inner, Clock& clock) : ForwardingD2xx(inner), clock_(clock) {}

  FtStatus SetTimeouts(FtHandle handle, uint32_t readMs, uint32_t writeMs) override {
    readTimeoutMs_ = readMs;
    return ForwardingD2xx::SetTimeouts(handle, readMs, writeMs);
  }
  FtStatus Read(FtHandle handle, void* buffer, uint32_t wanted, uint32_t* got) override {
    const int64_t end = clock_.NowUs() + int64_t{readTimeoutMs_} * 1000;
    for (;;) {
      uint32_t waiting = 0;
      if (Inner().GetQueueStatus(handle, &waiting) != FT_OK || waiting >= wanted) break;
      if (clock_.NowUs() >= end) break;
      clock_.SleepMs(1);
    }
    return ForwardingD2xx::Read(handle, buffer, wanted, got);
  }

 private:
  Clock& clock_;
  uint32_t readTimeoutMs_ = 300;
};

}  // namespace enc
