// A kit's USB traffic played back from a usbmon capture (pcap, link type 220 or 189), recorded
// with Wireshark on a real kit or written by the programs' --capture: the program's bulk OUT bytes
// must be those of the recording, in order, and the recorded bulk IN data is handed out once the
// OUT transfers before it have arrived. Empty IN polls need not match in number: between data the
// program gets the status bytes alone, paced like a chip's latency timer.
//
// FTDI vendor requests are answered as recorded when the program makes the recording's next one;
// a set-up request the recording lacks (a driver sets a chip up in its own way) is acknowledged
// and logged, and recorded ones the program leaves out are passed over. Standard requests
// (descriptors) are answered from the kit's own descriptors, with the recording's names when it
// has them. The first bulk OUT that differs stops the replay, and every transfer after it stalls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/usbkit/ftdi_usb_device.h"
#include "tests/usbkit/usb_function.h"

namespace enc::usbkit {

class PcapReplay : public UsbFunction {
 public:
  // Null, with why in `problem`, for a file that is not a usbmon pcap, is cut short, or holds no
  // dual-channel FTDI kit (0403:6010).
  static std::unique_ptr<PcapReplay> Open(const std::string& path, std::string& problem);
  // Parses the file's bytes (for tests).
  static std::unique_ptr<PcapReplay> FromBytes(const std::vector<uint8_t>& bytes,
                                               std::string& problem);

  const KitIdentity& Identity() const { return identity_; }
  // Standard requests are answered by this device; null: they stall.
  void SetStandardRequests(FtdiUsbDevice* device) { standard_ = device; }
  // The recorded transfers that carry data or a vendor request (empty polls left out).
  size_t Transfers() const { return items_.size(); }
  // Transfers handed out so far.
  size_t Replayed() const { return cursor_; }

  Outcome Control(const SetupPacket& setup, const std::vector<uint8_t>& out,
                  std::vector<uint8_t>& in) override;
  Outcome BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* taken) override;
  Outcome BulkIn(uint8_t endpoint, size_t room, std::vector<uint8_t>& in,
                 int64_t* retryAtUs) override;
  std::string Stopped() const override { return stopped_; }
  // Lines for the log: requests acknowledged without a recorded match, the stop.
  std::function<void(const std::string&)> log;
  // Time for the pacing of empty polls (microseconds), on the clock of whoever retries pending
  // transfers; the steady clock unless set.
  std::function<int64_t()> nowUs;

  enum class Kind { Control, BulkOut, BulkIn };
  struct Item {
    Kind kind = Kind::BulkOut;
    size_t record = 0;  // the pcap record (1-based) it was taken from
    uint8_t endpoint = 0;
    std::vector<uint8_t> setup;  // control: the 8 setup bytes
    std::vector<uint8_t> data;   // OUT data, or IN data as it came (status bytes included)
    int32_t status = 0;
  };

 private:
  PcapReplay() = default;
  void Stop(const std::string& why);
  std::string Describe(const Item& item) const;
  int64_t Now() const;

  KitIdentity identity_;
  std::vector<Item> items_;
  size_t cursor_ = 0;
  size_t handed_ = 0;  // bytes of the IN item at the cursor already handed out
  std::string stopped_;
  FtdiUsbDevice* standard_ = nullptr;
  int64_t lastPollUs_ = 0;
};

}  // namespace enc::usbkit
