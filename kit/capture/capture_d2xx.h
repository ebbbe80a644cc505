// A driver that records what another one does: every call goes through to the wrapped back-end
// unchanged, and what it does on the USB is written as the traffic of a dual-channel high-speed
// FTDI kit in the Linux usbmon format Wireshark reads. Because it sits at the driver interface it
// records the simulated kit and both real back-ends alike; times come from the program's clock.
// The capture starts with the kernel's enumeration of the first chip.
//
// What each call shows depends on the back-end, as each drives the chip in its own way:
//
// The vendor driver and the simulated kit: OpenEx the flow-control request that sets the opened
// channel up, ResetDevice a reset, Purge a purge request per buffer, SetChars the event and error
// characters, SetLatencyTimer and SetBitMode their requests; Write one bulk OUT transfer, Read a
// bulk IN transfer carrying the bytes read, with the chip's two status bytes at the start of every
// 512-byte packet, in URBs of the SetUSBParameters size. Listing, queue status, USB parameters,
// timeouts and Close stay on the host.
//
// libftdi1 (Name() "libftdi"), as libftdi1 1.5 over libusb 1.0 puts it on the wire: a listing
// reads each chip's product and serial string descriptors (the language list before each), OpenEx
// resets the channel and sets 9600 baud (no flow-control request), the set-up calls make the same
// requests as above; Write is cut into bulk OUT transfers of the write chunk size (4096, or the
// SetUSBParameters size); IN data is recorded when it left the chip, not when the program took
// it: bytes the driver received during a GetQueueStatus or Read are one IN transfer at that call
// (several when they exceed a read chunk, at most 16384 bytes), their content written once Read
// has handed them over. A call that brought nothing shows one empty poll (the status bytes alone);
// libftdi1 makes one more after most data, which is not shown. Bytes received and then purged or
// left at Close are shown with their length and no content.
//
// A call the driver refuses before it reaches the USB (bad handle or argument) shows nothing. A
// capture that cannot be written (disk full) stops; the kit traffic goes on, and the log sink gets
// one line saying so.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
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
  // A capture of inner's calls into a new file at path, or the reason when the file cannot be made
  // or its start cannot be written. epochUs is the calendar time (microseconds since 1970) at the
  // clock's zero; 0 leaves the times counted from the clock's start.
  static Result<std::unique_ptr<CaptureD2xx>> Open(D2xx& inner, Clock& clock,
                                                   const std::string& path, int64_t epochUs = 0);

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
    uint32_t inTransferSize = 4096;   // the driver's bulk IN request size
    uint32_t outTransferSize = 4096;  // libftdi1's write chunk
  };
  // Times of one driver call: when it was made and when it returned.
  struct Span {
    int64_t start = 0;
    int64_t end = 0;
  };

  // Bytes a libftdi1 back-end received from the chip at `when` whose content the program has not
  // taken yet; records made after them wait with them, so the capture stays in time order.
  struct Arrival {
    Port port;
    Span when;
    size_t count = 0;
    std::vector<uint8_t> bytes;  // those handed over so far
    std::vector<uint8_t> after;  // records of later transfers
  };

  bool Libftdi() const;
  Port* PortOf(FtHandle handle);
  // The string descriptor reads of a libftdi1 listing, for the chips of the entries given.
  void ListingReads(const FtDeviceListInfoNode* list, uint32_t count, Span when);
  // What a libftdi1 back-end received in a call: data the bytes handed over of `wanted` asked for,
  // `waiting` the bytes it now holds (-1: not told).
  void Received(const Port& port, std::span<const uint8_t> data, int64_t waiting, size_t wanted,
                Span when, int32_t status);
  // Writes out the arrivals whose content is complete.
  void Settle();
  // The driver let go of what it held: arrivals are written with their length alone.
  void DropArrivals();
  // Where a record goes: after the last arrival still waiting for its content, else out.
  std::vector<uint8_t>& Sink();
  // The USB device of a chip, enumerated when the chip is first seen.
  uint8_t DeviceFor(const std::string& chipSerial, int64_t timeUs);
  void Enumerate(uint8_t device, int64_t timeUs);
  void Control(uint8_t device, const std::array<uint8_t, 8>& setup, std::span<const uint8_t> answer,
               Span when, int32_t status);
  // The vendor requests one driver call makes on a handle, if the call reached the USB.
  void Requests(FtHandle handle, FtStatus status, Span when,
                std::initializer_list<std::pair<uint8_t, uint16_t>> requests);
  // A new bulk URB of the port's device on endpoint.
  UrbRecord BulkUrb(const Port& port, uint8_t endpoint);
  void BulkOut(const Port& port, std::span<const uint8_t> data, uint32_t written, Span when,
               int32_t status, size_t step);
  void BulkIn(std::vector<uint8_t>& out, const Port& port, std::span<const uint8_t> data, Span when,
              int32_t status, size_t unknownCount = 0);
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
  std::deque<Arrival> arrivals_;
  bool listed_ = false;  // a libftdi1 listing was recorded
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
