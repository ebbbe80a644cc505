// The kit's own usbmon capture: every transfer that reached the emulated device, as the kernel's
// monitor shows it on the bus. A transfer's submission carries its setup packet and OUT data, its
// completion the status and IN data; a transfer the program cancelled completes with -ENOENT. The
// capture starts with the enumeration the kernel made when the kit was plugged in. Times are the
// calendar's, so a capture written by the program in the same run lines up with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/capture/capture_output.h"
#include "kit/capture/usbmon_format.h"

namespace enc::usbkit {

class UsbmonRecorder {
 public:
  // A new capture at path for the device at bus/device; null with the reason when it cannot be
  // written.
  static std::unique_ptr<UsbmonRecorder> Open(const std::string& path, uint16_t bus, uint8_t device,
                                              std::string& error);

  // usbfs transfer types and fields as the program gave them; buffer holds buffer_length bytes.
  void Submitted(uint64_t id, uint8_t usbfsType, uint8_t endpoint, const uint8_t* buffer,
                 size_t length);
  void Completed(uint64_t id, uint8_t usbfsType, uint8_t endpoint, int status,
                 const uint8_t* buffer, size_t actual);
  // Why the capture stopped (a write failed); empty while it goes on.
  const std::string& Error() const { return error_; }

 private:
  UsbmonRecorder(std::unique_ptr<capture::CaptureOutput> output, uint16_t bus, uint8_t device)
      : output_(std::move(output)), bus_(bus), device_(device) {}
  void Write(const std::vector<uint8_t>& bytes);
  // An event of a transfer on the device, stamped now.
  capture::UrbRecord Event(uint64_t id, char event, uint8_t usbfsType, uint8_t endpoint,
                           bool in) const;

  std::unique_ptr<capture::CaptureOutput> output_;
  uint16_t bus_;
  uint8_t device_;
  std::string error_;
};

}  // namespace enc::usbkit
