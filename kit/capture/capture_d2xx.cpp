#include "kit/capture/capture_d2xx.h"

#include <algorithm>
#include <cstring>

#include "kit/capture/usbmon_transfers.h"

namespace enc::capture {

namespace {

constexpr uint16_t kBus = 1;
constexpr uint8_t kFirstDevice = 2;  // 1 is the bus's root hub
// URB ids look like the kernel's (addresses); they only need to tell transfers apart.
constexpr uint64_t kFirstUrb = 0xFFFF'8880'0000'0000;
constexpr uint64_t kUrbStep = 0x100;
constexpr int32_t kNoDevice = -19;       // -ENODEV
constexpr int32_t kProtocolError = -71;  // -EPROTO
constexpr uint32_t kOpenByDescription = 2;

constexpr uint8_t kStandardIn = 0x80;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint16_t kUsEnglish = 0x0409;
// libusb asks for the language list with room for one language and for a string with room for
// the longest.
constexpr uint16_t kLanguageListRoom = 4;
constexpr uint16_t kStringRoom = 255;
// libftdi1's read buffer on Linux: a larger chunk size is cut to this.
constexpr uint32_t kLibftdiLongestRead = 16384;

// A call the driver refuses on the host (bad handle, bad argument) never reaches the USB.
bool ReachedBus(FtStatus status) {
  switch (status) {
    case FT_INVALID_HANDLE:
    case FT_DEVICE_NOT_OPENED:
    case FT_INVALID_PARAMETER:
    case FT_INVALID_ARGS:
    case FT_NOT_SUPPORTED:
    case FT_INSUFFICIENT_RESOURCES:
    case FT_INVALID_BAUD_RATE:
      return false;
    default:
      return true;
  }
}

int32_t UrbStatus(FtStatus status) {
  if (status == FT_OK) return 0;
  return status == FT_DEVICE_NOT_FOUND ? kNoDevice : kProtocolError;
}

// The list's text fields need not end in a terminator.
std::string Bounded(const char* text, size_t room) {
  return std::string(text, strnlen(text, room));
}

}  // namespace

Result<std::unique_ptr<CaptureD2xx>> CaptureD2xx::Open(D2xx& inner, Clock& clock,
                                                       const std::string& path, int64_t epochUs) {
  using Opened = Result<std::unique_ptr<CaptureD2xx>>;
  Result<std::unique_ptr<CaptureOutput>> output = CreateCaptureFile(path);
  if (!output) {
    const Reason& why = output.Why();
    const std::string what = "cannot write the capture " + path + ": ";
    return Opened::Fail({what + why.en, what + why.it});
  }
  auto capture = std::make_unique<CaptureD2xx>(inner, clock, std::move(*output), path, epochUs);
  if (capture->Stopped()) return Opened::Fail(Reason(capture->StopMessage()));
  return Opened(std::move(capture));
}

CaptureD2xx::CaptureD2xx(D2xx& inner, Clock& clock, std::unique_ptr<CaptureOutput> output,
                         std::string name, int64_t epochUs)
    : inner_(inner),
      clock_(clock),
      output_(std::move(output)),
      name_(std::move(name)),
      epochUs_(epochUs),
      nextUrb_(kFirstUrb) {
  // A capture that goes on after an earlier one (the next unit of a batch) has its file header.
  if (output_->Written() == 0) pending_ = PcapFileHeader();
  // The first chip is enumerated before anything else; it is the one of the first serial opened.
  Enumerate(kFirstDevice, Stamp());
  Commit();
}

CaptureD2xx::~CaptureD2xx() {
  DropArrivals();
  Commit();
}

void CaptureD2xx::SetLog(std::function<void(const std::string&)> log) {
  log_ = std::move(log);
  if (stopped_ && !told_ && log_) {
    told_ = true;
    log_(stopMessage_);
  }
}

// --- Calls -------------------------------------------------------------------------------------

FtStatus CaptureD2xx::CreateDeviceInfoList(uint32_t* count) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.CreateDeviceInfoList(count);
  if (count == nullptr || !Libftdi()) return st;
  // libftdi1 read the names of every chip it lists; which chips they were, the list tells (it is
  // the one just made: reading it goes to no device).
  const Span when{start, Stamp()};
  std::vector<FtDeviceListInfoNode> list(*count);
  uint32_t listed = *count;
  if (!list.empty() && inner_.GetDeviceInfoList(list.data(), &listed) == FT_OK) {
    ListingReads(list.data(), std::min<uint32_t>(listed, *count), when);
  }
  listed_ = true;
  return st;
}

FtStatus CaptureD2xx::GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) {
  const int64_t start = Stamp();
  const uint32_t room = count != nullptr ? *count : 0;
  const FtStatus st = inner_.GetDeviceInfoList(list, count);
  if (st != FT_OK || list == nullptr || count == nullptr) return st;
  const uint32_t filled = std::min(room, *count);
  for (uint32_t i = 0; i < filled; ++i) {
    descriptions_[Bounded(list[i].SerialNumber, sizeof list[i].SerialNumber)] =
        Bounded(list[i].Description, sizeof list[i].Description);
  }
  // Without a listing before, libftdi1 lists the devices now.
  if (!listed_ && Libftdi()) {
    ListingReads(list, filled, {start, Stamp()});
    listed_ = true;
  }
  return st;
}

FtStatus CaptureD2xx::OpenEx(const char* serialNumber, uint32_t flags, FtHandle* handle) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.OpenEx(serialNumber, flags, handle);
  if (st != FT_OK || handle == nullptr || *handle == 0) return st;
  std::string serial;
  std::string description;
  if (serialNumber != nullptr && flags == FT_OPEN_BY_SERIAL_NUMBER) {
    serial = serialNumber;
    const auto it = descriptions_.find(serial);
    if (it != descriptions_.end()) description = it->second;
  } else if (serialNumber != nullptr && flags == kOpenByDescription) {
    description = serialNumber;
    for (const auto& [s, d] : descriptions_) {
      if (d == description) serial = s;
    }
  }
  const int64_t end = Stamp();
  Port port;
  port.device = DeviceFor(ChipSerial(serial), start);
  port.channel = ChannelOf(serial, description);
  ports_[*handle] = port;
  if (Libftdi()) {
    // libftdi1 resets the channel it claimed and sets its baud rate to 9600.
    Control(port.device, VendorRequest(kRequestReset, kResetSio, port.channel), {}, {start, end},
            0);
    Control(port.device,
            SetupPacket(
                kVendorOut, kRequestSetBaudRate, kBaud9600Value,
                static_cast<uint16_t>(kBaud9600IndexHigh | static_cast<uint8_t>(port.channel)), 0),
            {}, {end, end}, 0);
  } else {
    // The driver sets the opened channel up with flow control off.
    Control(port.device, VendorRequest(kRequestSetFlowCtrl, 0, port.channel), {}, {start, end}, 0);
  }
  Commit();
  return st;
}

FtStatus CaptureD2xx::Close(FtHandle handle) {
  const FtStatus st = inner_.Close(handle);
  if (st == FT_OK || st == FT_INVALID_HANDLE) {
    if (ports_.erase(handle) != 0 && Libftdi()) DropArrivals();
    Commit();
  }
  return st;
}

FtStatus CaptureD2xx::ResetDevice(FtHandle handle) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.ResetDevice(handle);
  if (PortOf(handle) != nullptr && ReachedBus(st) && Libftdi()) DropArrivals();
  Requests(handle, st, {start, Stamp()}, {{kRequestReset, kResetSio}});
  return st;
}

FtStatus CaptureD2xx::GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.GetQueueStatus(handle, bytesWaiting);
  const Port* port = PortOf(handle);
  // libftdi1 reads from the chip to tell what is waiting; the other drivers know it on the host.
  if (port == nullptr || bytesWaiting == nullptr || !ReachedBus(st) || !Libftdi()) return st;
  Received(*port, {}, st == FT_OK ? int64_t{*bytesWaiting} : -1, 0, {start, Stamp()},
           UrbStatus(st));
  return st;
}

FtStatus CaptureD2xx::Read(FtHandle handle, void* buffer, uint32_t bytesToRead,
                           uint32_t* bytesRead) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.Read(handle, buffer, bytesToRead, bytesRead);
  const Port* port = PortOf(handle);
  if (port == nullptr || !ReachedBus(st)) return st;
  const uint32_t got =
      bytesRead != nullptr && buffer != nullptr ? std::min(*bytesRead, bytesToRead) : 0;
  const std::span<const uint8_t> data(static_cast<const uint8_t*>(buffer), got);
  if (Libftdi()) {
    Received(*port, data, -1, bytesToRead, {start, Stamp()}, UrbStatus(st));
    return st;
  }
  BulkIn(Sink(), *port, data, {start, Stamp()}, UrbStatus(st));
  Commit();
  return st;
}

FtStatus CaptureD2xx::Write(FtHandle handle, const void* buffer, uint32_t bytesToWrite,
                            uint32_t* bytesWritten) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.Write(handle, buffer, bytesToWrite, bytesWritten);
  const Port* port = PortOf(handle);
  if (port == nullptr || !ReachedBus(st) || buffer == nullptr) return st;
  if (bytesToWrite == 0 && Libftdi()) return st;  // libftdi1 sends nothing for nothing
  const uint32_t written = bytesWritten != nullptr ? std::min(*bytesWritten, bytesToWrite) : 0;
  // libftdi1 sends a write in chunks of its chunk size, the vendor driver in one transfer.
  BulkOut(*port, {static_cast<const uint8_t*>(buffer), bytesToWrite}, written, {start, Stamp()},
          UrbStatus(st), Libftdi() ? port->outTransferSize : bytesToWrite);
  Commit();
  return st;
}

FtStatus CaptureD2xx::Purge(FtHandle handle, uint32_t mask) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.Purge(handle, mask);
  const Span when{start, Stamp()};
  // The driver's receive buffer holds what the chip transmits, and the other way round.
  const bool rx = (mask & FT_PURGE_RX) != 0;
  const bool tx = (mask & FT_PURGE_TX) != 0;
  if (rx && PortOf(handle) != nullptr && ReachedBus(st) && Libftdi()) DropArrivals();
  if (rx && tx) {
    Requests(handle, st, when,
             {{kRequestReset, kPurgeChipReceive}, {kRequestReset, kPurgeChipTransmit}});
  } else if (rx) {
    Requests(handle, st, when, {{kRequestReset, kPurgeChipTransmit}});
  } else if (tx) {
    Requests(handle, st, when, {{kRequestReset, kPurgeChipReceive}});
  }
  return st;
}

FtStatus CaptureD2xx::SetUSBParameters(FtHandle handle, uint32_t inTransferSize,
                                       uint32_t outTransferSize) {
  const FtStatus st = inner_.SetUSBParameters(handle, inTransferSize, outTransferSize);
  Port* port = PortOf(handle);
  if (st != FT_OK || port == nullptr) return st;
  if (inTransferSize > 0) port->inTransferSize = inTransferSize;
  if (outTransferSize > 0) port->outTransferSize = outTransferSize;
  if (Libftdi()) port->inTransferSize = std::min(port->inTransferSize, kLibftdiLongestRead);
  return st;
}

FtStatus CaptureD2xx::SetChars(FtHandle handle, uint8_t eventChar, uint8_t eventCharEnabled,
                               uint8_t errorChar, uint8_t errorCharEnabled) {
  const int64_t start = Stamp();
  const FtStatus st =
      inner_.SetChars(handle, eventChar, eventCharEnabled, errorChar, errorCharEnabled);
  const auto withFlag = [](uint8_t c, uint8_t enabled) {
    return static_cast<uint16_t>(c | (enabled != 0 ? 0x100 : 0));
  };
  Requests(handle, st, {start, Stamp()},
           {{kRequestSetEventChar, withFlag(eventChar, eventCharEnabled)},
            {kRequestSetErrorChar, withFlag(errorChar, errorCharEnabled)}});
  return st;
}

FtStatus CaptureD2xx::SetTimeouts(FtHandle handle, uint32_t readTimeoutMs,
                                  uint32_t writeTimeoutMs) {
  return inner_.SetTimeouts(handle, readTimeoutMs, writeTimeoutMs);
}

FtStatus CaptureD2xx::SetLatencyTimer(FtHandle handle, uint8_t timerMs) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.SetLatencyTimer(handle, timerMs);
  Requests(handle, st, {start, Stamp()}, {{kRequestSetLatencyTimer, timerMs}});
  return st;
}

FtStatus CaptureD2xx::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.SetBitMode(handle, mask, mode);
  Requests(handle, st, {start, Stamp()},
           {{kRequestSetBitMode, static_cast<uint16_t>(mask | (mode << 8))}});
  return st;
}

// --- Traffic -----------------------------------------------------------------------------------

CaptureD2xx::Port* CaptureD2xx::PortOf(FtHandle handle) {
  const auto it = ports_.find(handle);
  return it == ports_.end() ? nullptr : &it->second;
}

uint8_t CaptureD2xx::DeviceFor(const std::string& chipSerial, int64_t timeUs) {
  const auto it = std::find(chips_.begin(), chips_.end(), chipSerial);
  if (it != chips_.end()) return static_cast<uint8_t>(kFirstDevice + (it - chips_.begin()));
  chips_.push_back(chipSerial);
  const auto device = static_cast<uint8_t>(kFirstDevice + chips_.size() - 1);
  // The first device was enumerated when the capture began.
  if (device != kFirstDevice) Enumerate(device, timeUs);
  return device;
}

// What the host reads of a chip when it is plugged in.
void CaptureD2xx::Enumerate(uint8_t device, int64_t timeUs) {
  if (stopped_) return;
  AppendEnumeration(
      Sink(), [this] { return NextUrb(); }, kBus, device, timeUs);
}

void CaptureD2xx::Control(uint8_t device, const std::array<uint8_t, 8>& setup,
                          std::span<const uint8_t> answer, Span when, int32_t status) {
  const uint64_t id = NextUrb();
  if (!stopped_)
    AppendControl(Sink(), id, kBus, device, setup, answer, when.start, when.end, status);
}

void CaptureD2xx::Requests(FtHandle handle, FtStatus status, Span when,
                           std::initializer_list<std::pair<uint8_t, uint16_t>> requests) {
  const Port* port = PortOf(handle);
  if (port == nullptr || !ReachedBus(status)) return;
  int64_t start = when.start;
  for (const auto& [request, value] : requests) {
    Control(port->device, VendorRequest(request, value, port->channel), {}, {start, when.end},
            UrbStatus(status));
    start = when.end;
  }
  Commit();
}

bool CaptureD2xx::Libftdi() const {
  return inner_.Name() == "libftdi";
}

void CaptureD2xx::ListingReads(const FtDeviceListInfoNode* list, uint32_t count, Span when) {
  std::vector<uint8_t> read;  // the devices whose names were read; each chip's once
  for (uint32_t i = 0; i < count; ++i) {
    const std::string serial = Bounded(list[i].SerialNumber, sizeof list[i].SerialNumber);
    const std::string description = Bounded(list[i].Description, sizeof list[i].Description);
    // A chip that may not be opened shows no names: none were read.
    if (serial.empty()) continue;
    const uint8_t device = DeviceFor(ChipSerial(serial), when.start);
    if (std::find(read.begin(), read.end(), device) != read.end()) continue;
    read.push_back(device);
    const std::vector<uint8_t> languages = LanguageList();
    const std::pair<uint8_t, std::string> names[] = {{2, ChipProduct(description)},
                                                     {3, ChipSerial(serial)}};
    for (const auto& [index, text] : names) {
      Control(device, SetupPacket(kStandardIn, kGetDescriptor, 0x0300, 0, kLanguageListRoom),
              languages, when, 0);
      Control(device,
              SetupPacket(kStandardIn, kGetDescriptor, static_cast<uint16_t>(0x0300 | index),
                          kUsEnglish, kStringRoom),
              StringDescriptor(text), when, 0);
    }
  }
  Commit();
}

UrbRecord CaptureD2xx::BulkUrb(const Port& port, uint8_t endpoint) {
  UrbRecord r;
  r.id = NextUrb();
  r.transfer = kTransferBulk;
  r.endpoint = endpoint;
  r.device = port.device;
  r.bus = kBus;
  return r;
}

// Bulk OUT transfers of at most `step` bytes each; a write that failed or fell short ends with
// the transfer it failed in.
void CaptureD2xx::BulkOut(const Port& port, std::span<const uint8_t> data, uint32_t written,
                          Span when, int32_t status, size_t step) {
  step = std::max<size_t>(step, 1);
  size_t at = 0;
  int64_t start = when.start;
  do {
    const size_t chunk = std::min(step, data.size() - at);
    const bool whole = at + chunk <= written;
    UrbRecord r = BulkUrb(port, OutEndpoint(port.channel));
    r.event = 'S';
    r.timeUs = start;
    r.status = kUrbInProgress;
    r.length = static_cast<uint32_t>(chunk);
    r.data = data.subspan(at, chunk);
    Record(r);

    r.event = 'C';
    r.timeUs = when.end;
    r.status = whole ? 0 : status;
    r.length = static_cast<uint32_t>(whole ? chunk : std::max<size_t>(written, at) - at);
    r.data = {};
    r.dataFlag = '>';
    Record(r);
    at += chunk;
    start = when.end;
    if (!whole) break;
  } while (at < data.size());
}

// The bytes read arrive in as many URBs of the driver's request size as they need. With
// unknownCount, that many bytes arrived whose content was never seen: the URBs carry their length
// and no data.
void CaptureD2xx::BulkIn(std::vector<uint8_t>& out, const Port& port, std::span<const uint8_t> data,
                         Span when, int32_t status, size_t unknownCount) {
  const size_t packetsPerUrb = std::max<size_t>(1, port.inTransferSize / kHighSpeedPacketSize);
  const size_t payloadPerUrb = packetsPerUrb * kPacketPayload;
  const size_t total = unknownCount > 0 ? unknownCount : data.size();
  size_t done = 0;
  int64_t start = when.start;
  do {
    const size_t chunk = std::min(payloadPerUrb, total - done);
    const size_t packetCount = std::max<size_t>(1, (chunk + kPacketPayload - 1) / kPacketPayload);
    const std::vector<uint8_t> packets =
        unknownCount > 0 ? std::vector<uint8_t>() : InPackets(data.subspan(done, chunk));
    done += chunk;
    UrbRecord r = BulkUrb(port, InEndpoint(port.channel));
    r.transferFlags = kUrbDirIn;
    r.event = 'S';
    r.timeUs = start;
    r.status = kUrbInProgress;
    r.length =
        static_cast<uint32_t>(std::max<size_t>(port.inTransferSize, chunk + 2 * packetCount));
    r.dataFlag = '<';
    if (!stopped_) AppendRecord(out, r);

    r.event = 'C';
    r.timeUs = when.end;
    r.status = done < total ? 0 : status;
    r.length = static_cast<uint32_t>(chunk + 2 * packetCount);
    r.data = packets;
    r.dataFlag = 0;
    if (!stopped_) AppendRecord(out, r);
    start = when.end;
  } while (done < total);
}

void CaptureD2xx::Received(const Port& port, std::span<const uint8_t> data, int64_t waiting,
                           size_t wanted, Span when, int32_t status) {
  size_t held = 0;
  for (const Arrival& a : arrivals_) held += a.count - a.bytes.size();
  // A read of bytes the driver already held goes to no device.
  const bool polled = waiting >= 0 || held < wanted || status != 0;
  // What came in this call: what the driver now holds or handed over beyond what it held before.
  size_t arrived = 0;
  if (waiting >= 0 && static_cast<size_t>(waiting) > held) {
    arrived = static_cast<size_t>(waiting) - held;
  } else if (waiting < 0 && data.size() > held) {
    arrived = data.size() - held;
  }
  if (arrived > 0) {
    Arrival a;
    a.port = port;
    a.when = when;
    a.count = arrived;
    arrivals_.push_back(std::move(a));
  }
  // Nothing came: the chip answered a poll with its status bytes alone, or the poll failed (after
  // the data, when some came first).
  if ((arrived == 0 && polled) || status != 0) {
    BulkIn(Sink(), port, {}, arrived > 0 ? Span{when.end, when.end} : when, status);
  }
  // The bytes handed over complete the arrivals from the oldest on.
  size_t at = 0;
  for (Arrival& a : arrivals_) {
    if (at >= data.size()) break;
    const size_t take = std::min(a.count - a.bytes.size(), data.size() - at);
    a.bytes.insert(a.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
  }
  Settle();
  Commit();
}

void CaptureD2xx::Settle() {
  while (!arrivals_.empty() && arrivals_.front().bytes.size() == arrivals_.front().count) {
    Arrival a = std::move(arrivals_.front());
    arrivals_.pop_front();
    std::vector<uint8_t>& out = Sink();
    BulkIn(out, a.port, a.bytes, a.when, 0);
    out.insert(out.end(), a.after.begin(), a.after.end());
  }
}

void CaptureD2xx::DropArrivals() {
  while (!arrivals_.empty()) {
    Arrival a = std::move(arrivals_.front());
    arrivals_.pop_front();
    // What was handed over is known; the rest never reached the program.
    std::vector<uint8_t>& out = Sink();
    if (!a.bytes.empty()) BulkIn(out, a.port, a.bytes, a.when, 0);
    const size_t unknown = a.count - a.bytes.size();
    if (unknown > 0) BulkIn(out, a.port, {}, a.when, 0, unknown);
    out.insert(out.end(), a.after.begin(), a.after.end());
  }
}

std::vector<uint8_t>& CaptureD2xx::Sink() {
  return arrivals_.empty() ? pending_ : arrivals_.back().after;
}

void CaptureD2xx::Record(const UrbRecord& record) {
  if (!stopped_) AppendRecord(Sink(), record);
}

uint64_t CaptureD2xx::NextUrb() {
  const uint64_t id = nextUrb_;
  nextUrb_ += kUrbStep;
  return id;
}

int64_t CaptureD2xx::Stamp() const {
  return epochUs_ + clock_.NowUs();
}

void CaptureD2xx::Commit() {
  if (stopped_ || pending_.empty()) {
    pending_.clear();
    return;
  }
  const bool ok = output_->Write(pending_.data(), pending_.size());
  pending_.clear();
  if (!ok) Stop(output_->Error());
}

void CaptureD2xx::Stop(const std::string& reason) {
  stopped_ = true;
  stopMessage_ = "capture stopped: " + name_ + ": " + reason;
  output_.reset();
  if (log_) {
    told_ = true;
    log_(stopMessage_);
  }
}

}  // namespace enc::capture
