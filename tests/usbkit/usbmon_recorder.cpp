/*
 * Turns usbfs transfers into usbmon records and writes them to a pcap capture. Open writes the
 * file header and a made-up enumeration first; after that the caller reports a transfer through
 * Submitted and then Completed, with the same id so that a reader can pair the two events. Both
 * get a record from Event, fill in status, length and data, serialize it and hand the bytes to
 * Write. The first failed write is kept in error_ and turns later writes into no-ops.
 */
#include "tests/usbkit/usbmon_recorder.h"

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "kit/capture/usbmon_format.h"
#include "kit/capture/usbmon_transfers.h"

namespace enc::usbkit {

namespace {

constexpr size_t kSetupSize = 8;
// URB ids of the enumeration, apart from the program's own (its buffer addresses).
constexpr uint64_t kEnumerationUrb = 0xFFFF'8880'0000'0000;

int64_t CalendarUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// 0 and 1 are usbmon's codes for isochronous and interrupt transfers; a type not listed here is
// recorded as bulk.
uint8_t TransferOf(uint8_t usbfsType) {
  switch (usbfsType) {
    case USBDEVFS_URB_TYPE_CONTROL:
      return capture::kTransferControl;
    case USBDEVFS_URB_TYPE_ISO:
      return 0;
    case USBDEVFS_URB_TYPE_INTERRUPT:
      return 1;
    default:
      return capture::kTransferBulk;
  }
}

// USB sends 16-bit fields low byte first: bytes 40 00 give 0x0040, 64.
uint16_t Word(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The direction of a control transfer is in its setup packet, of the others in the endpoint.
bool IsIn(uint8_t usbfsType, uint8_t endpoint, const uint8_t* buffer, size_t length) {
  if (usbfsType == USBDEVFS_URB_TYPE_CONTROL) {
    // The length test comes first so that a short buffer is not read; such a transfer counts as
    // OUT.
    return length >= kSetupSize && (buffer[0] & capture::kDirectionIn) != 0;
  }
  return (endpoint & capture::kDirectionIn) != 0;
}

}  // namespace

std::unique_ptr<UsbmonRecorder> UsbmonRecorder::Open(const std::string& path, uint16_t bus,
                                                     uint8_t device, std::string& error) {
  auto output = capture::CreateCaptureFile(path);
  if (!output) {
    error = output.Why().en;
    return nullptr;
  }
  std::unique_ptr<UsbmonRecorder> recorder(new UsbmonRecorder(std::move(*output), bus, device));
  std::vector<uint8_t> start = capture::PcapFileHeader();
  uint64_t next = kEnumerationUrb;
  capture::AppendEnumeration(
      start, [&next] { return next += 0x100; }, bus, device, CalendarUs());
  recorder->Write(start);
  if (!recorder->error_.empty()) {
    error = recorder->error_;
    return nullptr;
  }
  return recorder;
}

void UsbmonRecorder::Write(const std::vector<uint8_t>& bytes) {
  if (!error_.empty()) return;
  if (!output_->Write(bytes.data(), bytes.size())) error_ = output_->Error();
}

capture::UrbRecord UsbmonRecorder::Event(uint64_t id, char event, uint8_t usbfsType,
                                         uint8_t endpoint, bool in) const {
  capture::UrbRecord r;
  r.id = id;
  r.event = event;
  r.transfer = TransferOf(usbfsType);
  // A control transfer is shown on endpoint 0 with only its direction bit, so the endpoint
  // argument is ignored for it.
  r.endpoint = usbfsType == USBDEVFS_URB_TYPE_CONTROL ? (in ? capture::kDirectionIn : 0) : endpoint;
  r.device = device_;
  r.bus = bus_;
  r.timeUs = CalendarUs();
  r.transferFlags = in ? capture::kUrbDirIn : 0;
  return r;
}

void UsbmonRecorder::Submitted(uint64_t id, uint8_t usbfsType, uint8_t endpoint,
                               const uint8_t* buffer, size_t length) {
  const bool control = usbfsType == USBDEVFS_URB_TYPE_CONTROL;
  const bool in = IsIn(usbfsType, endpoint, buffer, length);
  capture::UrbRecord r = Event(id, 'S', usbfsType, endpoint, in);
  r.status = capture::kUrbInProgress;
  if (control && length >= kSetupSize) {
    r.hasSetup = true;
    std::copy(buffer, buffer + kSetupSize, r.setup.begin());
    // wLength, bytes 6 and 7 of the setup packet, is capped at what the buffer holds past the
    // setup: wLength 64 in a 40-byte buffer gives 32.
    const size_t wLength = std::min<size_t>(Word(buffer + 6), length - kSetupSize);
    r.length = static_cast<uint32_t>(wLength);
    if (!in) r.data = {buffer + kSetupSize, wLength};
  } else {
    r.length = static_cast<uint32_t>(length);
    if (!in) r.data = {buffer, length};
  }
  // A nonzero flag tells the reader that the record has no data: IN bytes do not exist until
  // completion.
  r.dataFlag = in ? '<' : 0;
  std::vector<uint8_t> bytes;
  capture::AppendRecord(bytes, r);
  Write(bytes);
}

void UsbmonRecorder::Completed(uint64_t id, uint8_t usbfsType, uint8_t endpoint, int status,
                               const uint8_t* buffer, size_t actual) {
  const bool control = usbfsType == USBDEVFS_URB_TYPE_CONTROL;
  // No buffer length is passed here, so a control buffer must hold at least its 8 setup bytes.
  const bool in = IsIn(usbfsType, endpoint, buffer, control ? kSetupSize : 0);
  capture::UrbRecord r = Event(id, 'C', usbfsType, endpoint, in);
  r.status = status;
  r.length = static_cast<uint32_t>(actual);
  if (in && status == 0) r.data = {control ? buffer + kSetupSize : buffer, actual};
  r.dataFlag = in ? 0 : '>';
  std::vector<uint8_t> bytes;
  capture::AppendRecord(bytes, r);
  Write(bytes);
}

}  // namespace enc::usbkit
