// A driver that hands every call to another one: the base of the decorators that watch or shape
// the calls (a capture of the traffic, reads in slices, test faults) and override only those.
#pragma once

#include "kit/d2xx.h"

namespace enc {

// Overriding one call changes that call alone: the others still go straight to the inner driver
// and do not pass through the override. Decorators can be stacked, since the inner driver may
// itself be a ForwardingD2xx.
class ForwardingD2xx : public D2xx {
 public:
  // Only a reference is kept, so the inner driver must outlive this object; a subclass that should
  // own it has to hold it itself, as OneKitD2xx does.
  explicit ForwardingD2xx(D2xx& inner) : inner_(inner) {}
  // Lets an override reach the wrapped driver without calling itself again.
  D2xx& Inner() const { return inner_; }

  std::string Name() const override { return inner_.Name(); }
  // D2xx has a default that reports no problem, so without this line the inner driver's reason
  // would be lost silently.
  Reason Problem() const override { return inner_.Problem(); }
  FtStatus CreateDeviceInfoList(uint32_t* count) override {
    return inner_.CreateDeviceInfoList(count);
  }
  FtStatus GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) override {
    return inner_.GetDeviceInfoList(list, count);
  }
  // The handle comes from the inner driver unchanged, and the later calls hand the same value back
  // to it.
  FtStatus OpenEx(const char* serial, uint32_t flags, FtHandle* handle) override {
    return inner_.OpenEx(serial, flags, handle);
  }
  FtStatus Close(FtHandle handle) override { return inner_.Close(handle); }
  FtStatus ResetDevice(FtHandle handle) override { return inner_.ResetDevice(handle); }
  FtStatus GetQueueStatus(FtHandle handle, uint32_t* waiting) override {
    return inner_.GetQueueStatus(handle, waiting);
  }
  // A short read passes through as it is: status and got are the inner driver's own.
  FtStatus Read(FtHandle handle, void* buffer, uint32_t wanted, uint32_t* got) override {
    return inner_.Read(handle, buffer, wanted, got);
  }
  FtStatus Write(FtHandle handle, const void* buffer, uint32_t count, uint32_t* put) override {
    return inner_.Write(handle, buffer, count, put);
  }
  FtStatus Purge(FtHandle handle, uint32_t mask) override { return inner_.Purge(handle, mask); }
  FtStatus SetUSBParameters(FtHandle handle, uint32_t in, uint32_t out) override {
    return inner_.SetUSBParameters(handle, in, out);
  }
  FtStatus SetChars(FtHandle handle, uint8_t eventChar, uint8_t eventOn, uint8_t errorChar,
                    uint8_t errorOn) override {
    return inner_.SetChars(handle, eventChar, eventOn, errorChar, errorOn);
  }
  FtStatus SetTimeouts(FtHandle handle, uint32_t readMs, uint32_t writeMs) override {
    return inner_.SetTimeouts(handle, readMs, writeMs);
  }
  FtStatus SetLatencyTimer(FtHandle handle, uint8_t ms) override {
    return inner_.SetLatencyTimer(handle, ms);
  }
  FtStatus SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) override {
    return inner_.SetBitMode(handle, mask, mode);
  }

 private:
  D2xx& inner_;
};

}  // namespace enc
