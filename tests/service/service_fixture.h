// Stations for the service page tests: one on a kit with no device at all, one on the simulated
// bench with a pulse-link encoder, and a temporary folder for production record files.
#pragma once

#include <filesystem>
#include <string>

#include "kit/clock.h"
#include "kit/d2xx.h"
#include "ui/station.h"

namespace enc::test {

// A driver with nothing attached: every call fails, so every link operation fails.
class NoDeviceDriver : public D2xx {
 public:
  std::string Name() const override { return "none"; }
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
  FtStatus GetQueueStatus(FtHandle, uint32_t*) override { return FT_INVALID_HANDLE; }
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
};

// A folder of its own for one test, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& text);

// A station with no kit, its record file in a temporary folder and the service page wired.
struct BareStation {
  VirtualClock clock;
  NoDeviceDriver driver;
  Station st{clock, driver};
  TempDir temp;
  BareStation();
};

}  // namespace enc::test
