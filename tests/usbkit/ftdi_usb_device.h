// The programming kit as the USB host sees it: a dual-channel high-speed FTDI chip (0403:6010,
// bcdDevice 0x0700) with its descriptors, the FTDI vendor requests on endpoint 0 and a bulk IN and
// OUT endpoint per channel. Behind each channel's endpoints is an MPSSE chip emulator. Nothing here
// knows how the transfers reach it (umockdev, a test); time comes from the clock given.
//
// Bulk IN follows the chip: every max-packet (512 bytes) starts with the two modem status bytes,
// a packet is sent as soon as it is full, and a packet that is not full (possibly only the status
// bytes) when the channel's latency timer runs out after the last packet. Bytes the MPSSE engine
// clocks in become readable once the engine has executed the command that made them, on the clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/capture/ftdi_usb.h"
#include "kit/clock.h"
#include "sim/mpsse_chip.h"

namespace enc::usbkit {

struct SetupPacket {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
  static SetupPacket From(const uint8_t bytes[8]);
};

// What the kit says about itself: the product string without a channel letter (each channel
// shows as "<product> A" and "<product> B") and the chip's serial number.
struct KitIdentity {
  std::string manufacturer = "FTDI";
  std::string product = "BOX_RD/RF71";
  std::string serial = "SIM00001";
};

// Faults of the USB device itself (the encoder's faults live with the encoder).
struct UsbFaults {
  bool stallIn = false;   // the bulk IN endpoints answer with a stall
  bool stallOut = false;  // the bulk OUT endpoints answer with a stall
  bool mute = false;      // nothing on the bulk endpoints ever completes
  // After this many more transfers (control, bulk OUT, bulk IN with data) the kit is gone: every
  // transfer in flight and every later one ends with "no such device". -1: never.
  int64_t unplugAfter = -1;
  uint32_t shortBy = 0;  // every bulk IN transfer with data loses this many of its bytes
};

enum class Outcome {
  Done,     // completed; data as given
  Stall,    // the endpoint stalled (EPIPE)
  Pending,  // not yet: ask again at retryAtUs
  Gone,     // the device was unplugged (ENODEV)
};

class FtdiUsbDevice {
 public:
  // chips[0] is channel A, chips[1] channel B; the device does not own them.
  FtdiUsbDevice(Clock& clock, sim::MpsseChip& channelA, sim::MpsseChip& channelB,
                KitIdentity identity);

  std::vector<uint8_t> DeviceDescriptor() const;
  std::vector<uint8_t> ConfigDescriptor() const;
  // String descriptor by index (0: the language list); empty for an unknown index.
  std::vector<uint8_t> StringDescriptor(uint8_t index) const;
  // The sysfs "descriptors" attribute: the device descriptor followed by the configuration.
  std::vector<uint8_t> SysfsDescriptors() const;
  const KitIdentity& Identity() const { return identity_; }

  // A control transfer; `out` holds the data stage of an OUT request, `in` receives the data of
  // an IN request (at most setup.length bytes).
  Outcome Control(const SetupPacket& setup, const std::vector<uint8_t>& out,
                  std::vector<uint8_t>& in);
  Outcome BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* taken);
  // A bulk IN transfer with room for `room` bytes. Pending with retryAtUs when nothing may be sent
  // yet.
  Outcome BulkIn(uint8_t endpoint, size_t room, std::vector<uint8_t>& in, int64_t* retryAtUs);
  // True once the device has been unplugged (a fault).
  bool Unplugged() const { return unplugged_; }
  UsbFaults& Faults() { return faults_; }
  // Every transfer as one text line, e.g. "setup 40 0b 020b 0002 0000" (type, request, value,
  // index, length), "out 04 3 8a 97 8d" (endpoint, count, bytes), "in 83 2 fa aa" (payload
  // without status bytes). Long payloads show their first 32 bytes followed by "...".
  std::function<void(const std::string&)> log;

  uint8_t LatencyMs(int channel) const { return channels_[channel].latencyMs; }

 private:
  struct Segment {
    int64_t readyAtUs;
    size_t count;
  };
  struct Channel {
    sim::MpsseChip* chip = nullptr;
    uint8_t latencyMs = 16;
    uint8_t bitMask = 0;
    uint8_t bitMode = 0;
    uint16_t baudValue = 0;
    uint16_t baudIndex = 0;
    int64_t lastPacketUs = 0;
    std::deque<Segment> segments;  // bytes in the chip's queue and when each may go
  };
  // Counts a transfer toward an unplug fault; true when the device is (now) gone.
  bool CountTransfer();
  Outcome Vendor(const SetupPacket& setup, std::vector<uint8_t>& in);
  Outcome Standard(const SetupPacket& setup, std::vector<uint8_t>& in);
  int ChannelOfEndpoint(uint8_t endpoint, bool in) const;
  int ChannelOfIndex(uint16_t index) const;
  size_t ReadyBytes(Channel& ch, int64_t nowUs) const;
  void Log(const std::string& line) const;
  void Purge(Channel& ch);

  Clock& clock_;
  KitIdentity identity_;
  Channel channels_[2];
  UsbFaults faults_;
  bool unplugged_ = false;
  int64_t transfers_ = 0;
};

// Hex text of bytes, "8a 97 8d", at most `most` bytes then "...".
std::string HexBytes(const uint8_t* data, size_t count, size_t most = 32);

}  // namespace enc::usbkit
