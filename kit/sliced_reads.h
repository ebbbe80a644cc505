// A window's driver for real kits: reads that sleep in the driver, yet never hold the window for
// longer than a slice.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kit/clock.h"
#include "kit/forwarding_d2xx.h"

namespace enc {

// A read waits in the driver: the driver's own read timeout is at most one slice (10 ms), so a
// read blocks there until its bytes have come or the slice is over, and takes no CPU meanwhile.
// Between slices the caller's clock sleeps for no time at all, which lets a window's idle hook
// keep it painted; a read ends once it has its bytes or the read timeout the caller set is up (a
// slice later at most).
class SlicedReads : public ForwardingD2xx {
 public:
  static constexpr uint32_t kSliceMs = 10;

  SlicedReads(D2xx& inner, Clock& clock) : ForwardingD2xx(inner), clock_(clock) {}

  FtStatus SetTimeouts(FtHandle handle, uint32_t readMs, uint32_t writeMs) override {
    readTimeoutMs_ = readMs;
    return ForwardingD2xx::SetTimeouts(handle, std::clamp<uint32_t>(readMs, 1, kSliceMs), writeMs);
  }
  FtStatus Read(FtHandle handle, void* buffer, uint32_t wanted, uint32_t* got) override {
    if (got == nullptr || (buffer == nullptr && wanted > 0)) {
      return ForwardingD2xx::Read(handle, buffer, wanted, got);
    }
    *got = 0;
    const int64_t end = clock_.NowUs() + int64_t{readTimeoutMs_} * 1000;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (;;) {
      uint32_t part = 0;
      const FtStatus status = ForwardingD2xx::Read(handle, bytes + *got, wanted - *got, &part);
      *got += std::min(part, wanted - *got);
      if (status != FT_OK || *got >= wanted || clock_.NowUs() >= end) return status;
      clock_.SleepMs(0);
    }
  }

 private:
  Clock& clock_;
  uint32_t readTimeoutMs_ = 300;
};

}  // namespace enc
