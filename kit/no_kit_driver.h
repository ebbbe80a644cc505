// A driver with nothing behind it: it lists no device and refuses every handle. The window uses it
// when no kit back-end could be loaded (it then opens in its "no kit" state); tests use it for a
// station on which every link operation fails.
#pragma once

#include <utility>

#include "kit/d2xx.h"

namespace enc {

class NoKitDriver : public D2xx {
 public:
  // problem: why no back-end could be loaded, when that is why this driver stands in.
  explicit NoKitDriver(Reason problem = {}) : problem_(std::move(problem)) {}
  std::string Name() const override { return "none"; }
  Reason Problem() const override { return problem_; }
  FtStatus CreateDeviceInfoList(uint32_t* count) override {
    *count = 0;
    return FT_OK;
  }
  FtStatus GetDeviceInfoList(FtDeviceListInfoNode*, uint32_t* count) override {
    *count = 0;
    return FT_OK;
  }
  FtStatus OpenEx(const char*, uint32_t, FtHandle*) override { return FT_DEVICE_NOT_FOUND; }
  FtStatus Close(FtHandle) override { return FT_INVALID_HANDLE; }
  FtStatus ResetDevice(FtHandle) override { return FT_INVALID_HANDLE; }
  FtStatus GetQueueStatus(FtHandle, uint32_t* waiting) override {
    *waiting = 0;
    return FT_INVALID_HANDLE;
  }
  FtStatus Read(FtHandle, void*, uint32_t, uint32_t* got) override {
    *got = 0;
    return FT_INVALID_HANDLE;
  }
  FtStatus Write(FtHandle, const void*, uint32_t, uint32_t* put) override {
    *put = 0;
    return FT_INVALID_HANDLE;
  }
  FtStatus Purge(FtHandle, uint32_t) override { return FT_INVALID_HANDLE; }
  FtStatus SetUSBParameters(FtHandle, uint32_t, uint32_t) override { return FT_INVALID_HANDLE; }
  FtStatus SetChars(FtHandle, uint8_t, uint8_t, uint8_t, uint8_t) override {
    return FT_INVALID_HANDLE;
  }
  FtStatus SetTimeouts(FtHandle, uint32_t, uint32_t) override { return FT_INVALID_HANDLE; }
  FtStatus SetLatencyTimer(FtHandle, uint8_t) override { return FT_INVALID_HANDLE; }
  FtStatus SetBitMode(FtHandle, uint8_t, uint8_t) override { return FT_INVALID_HANDLE; }
 private:
  Reason problem_;
};

}  // namespace enc
