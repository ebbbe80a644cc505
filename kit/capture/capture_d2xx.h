// A driver that records what another one does: every call goes through to the wrapped back-end
// unchanged, and what it does on the USB is written as the traffic of a dual-channel high-speed
// FTDI kit in the Linux usbmon format Wireshark reads. Because it sits at the driver interface it
// records the simulated kit and both real back-ends alike; times come from the program's clock.
//
// What each call shows: OpenEx the flow-control request that sets the opened channel up,
// ResetDevice a reset, Purge a purge request per buffer, SetChars the event and error characters,
// SetLatencyTimer and SetBitMode their requests; Write a bulk OUT transfer, Read a bulk IN transfer
// carrying the bytes read, with the chip's two status bytes at the start of every 512-byte packet.
// Listing, queue status, USB parameters, timeouts and Close stay on the host. A call the driver
// refuses before it reaches the USB (bad handle or argument) shows nothing.
//
// A capture that cannot be written (disk full) stops; the kit traffic goes on, and the log sink
// gets one line saying so.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/capture/capture_output.h"
#include "kit/capture/ftdi_usb.h"
#include "kit/capture/usbmon_format.h"
#include "kit/clock.h"
#include "kit/d2xx.h"

namespace enc::capture {

class CaptureD2xx : public D2xx {
 public:
  // A capture of inner's calls into a new file at path. nullptr, with the reason in error, when the
  // file cannot be made or its start cannot be written. epochUs is the calendar time (microseconds
  // since 1970) at the clock's zero; 0 leaves the times counted from the clock's start.
  static std::unique_ptr<CaptureD2xx> Open(D2xx& inner, Clock& clock, const std::string& path,
                                           std::string& error, int64_t epochUs = 0);

  // The same into any output; name is what the stop message calls it. Check Stopped() after.
  CaptureD2xx(D2xx& inner, Clock& clock, std::unique_ptr<CaptureOutput> output, std::string name,
              int64_t epochUs = 0);
  ~CaptureD2xx() override;
  CaptureD2xx(const CaptureD2xx&) = delete;
  CaptureD2xx& operator=(const CaptureD2xx&) = delete;

  // Where the line about a stopped capture goes (the link log); a stop that came before is told
  // at once.
  void SetLog(std::function<void(const std::string&)> log);
  bool Stopped() const { return stopped_; }
  // "capture stopped: PATH: REASON" once stopped, else empty.
  const std::string& StopMessage() const { return stopMessage_; }

  std::string Name() const override { return inner_.Name(); }
  Reason Problem() const override { return inner_.Problem(); }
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
  // An open handle: the USB device of its chip and its channel.
  struct Port {
    uint8_t device = 0;
    Channel channel = Channel::A;
    uint32_t inTransferSize = 4096;  // the driver's bulk IN request size
  };
  // Times of one driver call: when it was made and when it returned.
  struct Span {
    int64_t start = 0;
    int64_t end = 0;
  };

  Port* PortOf(FtHandle handle);
  // The USB device of a chip, enumerated when the chip is first seen.
  uint8_t DeviceFor(const std::string& chipSerial, int64_t timeUs);
  void Enumerate(uint8_t device, int64_t timeUs);
  void Control(uint8_t device, const std::array<uint8_t, 8>& setup, std::span<const uint8_t> answer,
               Span when, int32_t status);
  // The vendor requests one driver call makes on a handle, if the call reached the USB.
  void Requests(FtHandle handle, FtStatus status, Span when,
                std::initializer_list<std::pair<uint8_t, uint16_t>> requests);
  void BulkOut(const Port& port, std::span<const uint8_t> data, uint32_t written, Span when,
               int32_t status);
  void BulkIn(const Port& port, std::span<const uint8_t> data, Span when, int32_t status);
  void Record(const UrbRecord& record);
  uint64_t NextUrb();
  int64_t Stamp() const;
  // Writes what the call left in pending_.
  void Commit();
  void Stop(const std::string& reason);

  D2xx& inner_;
  Clock& clock_;
  std::unique_ptr<CaptureOutput> output_;
  std::string name_;
  int64_t epochUs_;
  std::vector<uint8_t> pending_;
  uint64_t nextUrb_;
  std::map<FtHandle, Port> ports_;
  std::map<std::string, std::string> descriptions_;  // serial -> description, from the last list
  std::vector<std::string> chips_;  // chip serial of each USB device from the first on
  bool stopped_ = false;
  bool told_ = false;
  std::string stopMessage_;
  std::function<void(const std::string&)> log_;
};

}  // namespace enc::capture
