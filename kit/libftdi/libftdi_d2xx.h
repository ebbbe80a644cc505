// The driver interface over libftdi1: the attached MPSSE-capable FTDI chips, each channel listed
// and opened as a device of its own, as the vendor driver does. Unlike the vendor driver, libftdi1
// has no queue status and its reads return early; received bytes wait in a local queue.
#pragma once

#include <memory>
#include <string>

#include "kit/d2xx.h"
#include "kit/driver_log.h"

namespace enc {

class LibftdiD2xx : public D2xx {
 public:
  LibftdiD2xx();
  ~LibftdiD2xx() override;
  LibftdiD2xx(const LibftdiD2xx&) = delete;
  LibftdiD2xx& operator=(const LibftdiD2xx&) = delete;

  // Lines for the operator: devices it may not open ("no permission: install the udev rule"),
  // USB that cannot be used, opens that fail and why.
  void AttachLog(DriverLogSink sink);
  // Version text of the libftdi1 in use.
  static std::string LibraryVersion();

  std::string Name() const override { return "libftdi"; }
  Reason Problem() const override;
  FtStatus CreateDeviceInfoList(uint32_t* count) override;
  FtStatus GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) override;
  FtStatus OpenEx(const char* serialNumber, uint32_t flags, FtHandle* handle) override;
  FtStatus Close(FtHandle handle) override;
  FtStatus ResetDevice(FtHandle handle) override;
  FtStatus GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting) override;
  FtStatus Read(FtHandle handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) override;
  FtStatus Write(FtHandle handle, const void* buffer, uint32_t bytesToWrite,
                 uint32_t* bytesWritten) override;
  FtStatus Purge(FtHandle handle, uint32_t mask) override;
  FtStatus SetUSBParameters(FtHandle handle, uint32_t inTransferSize,
                            uint32_t outTransferSize) override;
  FtStatus SetChars(FtHandle handle, uint8_t eventChar, uint8_t eventCharEnabled, uint8_t errorChar,
                    uint8_t errorCharEnabled) override;
  FtStatus SetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) override;
  FtStatus SetLatencyTimer(FtHandle handle, uint8_t timerMs) override;
  FtStatus SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace enc
