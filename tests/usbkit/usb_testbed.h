// A umockdev testbed with one USB device in it: its sysfs attributes (what libusb and our kit
// discovery read) and its usbfs device node, whose every ioctl is answered here. Programs started
// with the testbed's environment (UMOCKDEV_DIR and the preload library) see the device as if it
// were plugged in; the real libusb and libftdi1 drive it through usbfs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tests/usbkit/ftdi_usb_device.h"
#include "tests/usbkit/usb_function.h"
#include "tests/usbkit/usbmon_recorder.h"

namespace enc::usbkit {

class UsbTestbed {
 public:
  // `lock` guards everything behind the function; the ioctls are answered on umockdev's own
  // thread with it held.
  UsbTestbed(Clock& clock, std::mutex& lock);
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // Adds the device, with descriptors and names from `descriptors`, answered by `function`.
  bool AddDevice(const FtdiUsbDevice& descriptors, UsbFunction& function, std::string& error);
  // The device node may not be opened by anyone but its owner's superuser (mode 000), and the
  // testbed's folders can be read by every user.
  void DenyAccess();
  std::string RootDir() const;
  std::string DeviceNode() const { return "/dev/bus/usb/001/002"; }
  // Transfers that ended with a stall, a time-out or a vanished device, so far.
  int Failures() const;
  // Every transfer's submission and completion also goes to recorder (null: none); set it before
  // the program starts.
  void SetRecorder(UsbmonRecorder* recorder);

  struct Impl;  // umockdev's side, in usb_testbed.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace enc::usbkit
