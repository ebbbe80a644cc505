// Reads a usbmon capture back, field by field at the offsets the format gives, so that the tests
// look at what a reader of the file sees; and an output that keeps the capture in memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/capture/capture_output.h"

namespace enc::test {

struct UsbEvent {
  uint64_t id = 0;
  char type = 0;
  uint8_t transfer = 0;
  uint8_t endpoint = 0;
  uint8_t device = 0;
  uint16_t bus = 0;
  bool hasSetup = false;
  std::array<uint8_t, 8> setup{};
  char dataFlag = 0;
  int64_t timeUs = 0;
  int32_t status = 0;
  uint32_t length = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> data;

  uint8_t Request() const { return setup[1]; }
  uint16_t Value() const { return static_cast<uint16_t>(setup[2] | (setup[3] << 8)); }
  uint16_t Index() const { return static_cast<uint16_t>(setup[4] | (setup[5] << 8)); }
};

struct UsbCapture {
  uint32_t linkType = 0;
  std::vector<UsbEvent> events;
  std::string error;  // what did not fit the format; empty when all did
};

UsbCapture ReadUsbCapture(std::span<const uint8_t> bytes);

// Keeps what is written; fails every write once failAfter bytes have gone in, as a full disk.
class MemoryOutput : public capture::CaptureOutput {
 public:
  explicit MemoryOutput(std::vector<uint8_t>& bytes, size_t failAfter = SIZE_MAX)
      : bytes_(bytes), failAfter_(failAfter) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (bytes_.size() + size > failAfter_) return false;
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }
  std::string Error() const override { return "No space left on device"; }
  uint64_t Written() const override { return bytes_.size(); }

 private:
  std::vector<uint8_t>& bytes_;
  size_t failAfter_;
};

}  // namespace enc::test
