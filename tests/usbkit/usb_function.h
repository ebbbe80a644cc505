// What stands behind a USB device's endpoints: the emulated kit, or a recording played back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/usbkit/ftdi_usb_device.h"

namespace enc::usbkit {

class UsbFunction {
 public:
  virtual ~UsbFunction() = default;
  virtual Outcome Control(const SetupPacket& setup, const std::vector<uint8_t>& out,
                          std::vector<uint8_t>& in) = 0;
  virtual Outcome BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* taken) = 0;
  virtual Outcome BulkIn(uint8_t endpoint, size_t room, std::vector<uint8_t>& in,
                         int64_t* retryAtUs) = 0;
  // Why the function stopped answering (a replay that went off its recording); empty while it
  // answers.
  virtual std::string Stopped() const { return {}; }
};

// The emulated kit's device as a function.
class EmulatedKit : public UsbFunction {
 public:
  explicit EmulatedKit(FtdiUsbDevice& device) : device_(device) {}
  Outcome Control(const SetupPacket& setup, const std::vector<uint8_t>& out,
                  std::vector<uint8_t>& in) override {
    return device_.Control(setup, out, in);
  }
  Outcome BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* taken) override {
    return device_.BulkOut(endpoint, data, length, taken);
  }
  Outcome BulkIn(uint8_t endpoint, size_t room, std::vector<uint8_t>& in,
                 int64_t* retryAtUs) override {
    return device_.BulkIn(endpoint, room, in, retryAtUs);
  }

 private:
  FtdiUsbDevice& device_;
};

}  // namespace enc::usbkit
