// The driver interface over the FTDI D2XX library, loaded at run time by name from the system's
// library search path. A missing library or a missing call leaves a back-end that lists no device
// and answers every call with an error, after one clear log line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit/d2xx.h"
#include "kit/driver_log.h"
#include "kit/vendor/shared_library.h"
#include "kit/vendor/vendor_api.h"

namespace enc {

// File name the vendor library is loaded by (no folder: the system search path decides).
const char* VendorLibraryName();

// For tests only: a stand-in library at an absolute path. A relative path is refused, so nothing
// is ever loaded from the working directory.
struct VendorLibraryPathForTests {
  std::string path;
};

class VendorD2xx : public D2xx {
 public:
  VendorD2xx();
  explicit VendorD2xx(const VendorLibraryPathForTests& library);
  ~VendorD2xx() override = default;

  bool Loaded() const { return loaded_; }
  // "driver: FTDI D2XX library (libftd2xx.so)" when loaded, else why it is not.
  const std::string& LoadMessage() const { return loadMessage_; }
  void AttachLog(DriverLogSink sink) { log_.Attach(std::move(sink)); }

  std::string Name() const override { return "d2xx"; }
  Reason Problem() const override {
    return loaded_ ? Reason{} : reason::DriverMissing(loadMessage_);
  }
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
  void Load(const std::string& name);
  void Refuse(const std::string& why);
  // FT_OK when a call on the handle may go to the library.
  FtStatus Usable(FtHandle handle) const;

  SharedLibrary library_;
  vendor::Api api_;
  bool loaded_ = false;
  std::string loadMessage_;
  DriverLog log_;
  // The library fills as many list entries as its last listing counted, whatever room the
  // caller has; the entries come here first.
  bool listed_ = false;
  uint32_t listedCount_ = 0;
  std::vector<vendor::DeviceListInfoNode> nodes_;
};

}  // namespace enc
