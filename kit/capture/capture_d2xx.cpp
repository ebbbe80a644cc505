#include "kit/capture/capture_d2xx.h"

#include <algorithm>
#include <cstring>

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
constexpr uint8_t kStandardOut = 0x00;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kSetConfiguration = 0x09;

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

std::unique_ptr<CaptureD2xx> CaptureD2xx::Open(D2xx& inner, Clock& clock, const std::string& path,
                                               std::string& error, int64_t epochUs) {
  std::string why;
  std::unique_ptr<CaptureOutput> output = CreateCaptureFile(path, why);
  if (output == nullptr) {
    error = "cannot write the capture " + path + ": " + why;
    return nullptr;
  }
  auto capture = std::make_unique<CaptureD2xx>(inner, clock, std::move(output), path, epochUs);
  if (capture->Stopped()) {
    error = capture->StopMessage();
    return nullptr;
  }
  return capture;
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
  return inner_.CreateDeviceInfoList(count);
}

FtStatus CaptureD2xx::GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) {
  const uint32_t room = count != nullptr ? *count : 0;
  const FtStatus st = inner_.GetDeviceInfoList(list, count);
  if (st != FT_OK || list == nullptr || count == nullptr) return st;
  for (uint32_t i = 0; i < std::min(room, *count); ++i) {
    descriptions_[Bounded(list[i].SerialNumber, sizeof list[i].SerialNumber)] =
        Bounded(list[i].Description, sizeof list[i].Description);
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
  // The driver sets the opened channel up with flow control off.
  Control(port.device, VendorRequest(kRequestSetFlowCtrl, 0, port.channel), {}, {start, end}, 0);
  Commit();
  return st;
}

FtStatus CaptureD2xx::Close(FtHandle handle) {
  const FtStatus st = inner_.Close(handle);
  if (st == FT_OK || st == FT_INVALID_HANDLE) ports_.erase(handle);
  return st;
}

FtStatus CaptureD2xx::ResetDevice(FtHandle handle) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.ResetDevice(handle);
  Requests(handle, st, {start, Stamp()}, {{kRequestReset, kResetSio}});
  return st;
}

FtStatus CaptureD2xx::GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting) {
  return inner_.GetQueueStatus(handle, bytesWaiting);
}

FtStatus CaptureD2xx::Read(FtHandle handle, void* buffer, uint32_t bytesToRead,
                           uint32_t* bytesRead) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.Read(handle, buffer, bytesToRead, bytesRead);
  const Port* port = PortOf(handle);
  if (port == nullptr || !ReachedBus(st)) return st;
  const uint32_t got =
      bytesRead != nullptr && buffer != nullptr ? std::min(*bytesRead, bytesToRead) : 0;
  BulkIn(*port, {static_cast<const uint8_t*>(buffer), got}, {start, Stamp()}, UrbStatus(st));
  Commit();
  return st;
}

FtStatus CaptureD2xx::Write(FtHandle handle, const void* buffer, uint32_t bytesToWrite,
                            uint32_t* bytesWritten) {
  const int64_t start = Stamp();
  const FtStatus st = inner_.Write(handle, buffer, bytesToWrite, bytesWritten);
  const Port* port = PortOf(handle);
  if (port == nullptr || !ReachedBus(st) || buffer == nullptr) return st;
  const uint32_t written = bytesWritten != nullptr ? std::min(*bytesWritten, bytesToWrite) : 0;
  BulkOut(*port, {static_cast<const uint8_t*>(buffer), bytesToWrite}, written, {start, Stamp()},
          UrbStatus(st));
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
  if (st == FT_OK && port != nullptr && inTransferSize > 0) port->inTransferSize = inTransferSize;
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

// What the host reads of a chip when it is plugged in: its device and configuration descriptors,
// then it selects the configuration.
void CaptureD2xx::Enumerate(uint8_t device, int64_t timeUs) {
  const std::array<uint8_t, 18> deviceDescriptor = DeviceDescriptor();
  const std::vector<uint8_t> configuration = ConfigurationDescriptor();
  const Span when{timeUs, timeUs};
  Control(device,
          SetupPacket(kStandardIn, kGetDescriptor, 0x0100, 0,
                      static_cast<uint16_t>(deviceDescriptor.size())),
          deviceDescriptor, when, 0);
  Control(device,
          SetupPacket(kStandardIn, kGetDescriptor, 0x0200, 0,
                      static_cast<uint16_t>(configuration.size())),
          configuration, when, 0);
  Control(device, SetupPacket(kStandardOut, kSetConfiguration, 1, 0, 0), {}, when, 0);
}

void CaptureD2xx::Control(uint8_t device, const std::array<uint8_t, 8>& setup,
                          std::span<const uint8_t> answer, Span when, int32_t status) {
  const bool in = (setup[0] & kDirectionIn) != 0;
  const uint16_t wLength = static_cast<uint16_t>(setup[6] | (setup[7] << 8));
  UrbRecord r;
  r.id = NextUrb();
  r.transfer = kTransferControl;
  r.endpoint = in ? kDirectionIn : 0;
  r.device = device;
  r.bus = kBus;
  r.transferFlags = in ? kUrbDirIn : 0;

  r.event = 'S';
  r.hasSetup = true;
  r.setup = setup;
  r.timeUs = when.start;
  r.status = kUrbInProgress;
  r.length = wLength;
  r.dataFlag = in ? '<' : 0;
  Record(r);

  r.event = 'C';
  r.hasSetup = false;
  r.timeUs = when.end;
  r.status = status;
  r.length = in && status == 0 ? static_cast<uint32_t>(answer.size()) : 0;
  r.data = in && status == 0 ? answer : std::span<const uint8_t>();
  r.dataFlag = in ? 0 : '>';
  Record(r);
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

void CaptureD2xx::BulkOut(const Port& port, std::span<const uint8_t> data, uint32_t written,
                          Span when, int32_t status) {
  UrbRecord r;
  r.id = NextUrb();
  r.transfer = kTransferBulk;
  r.endpoint = OutEndpoint(port.channel);
  r.device = port.device;
  r.bus = kBus;

  r.event = 'S';
  r.timeUs = when.start;
  r.status = kUrbInProgress;
  r.length = static_cast<uint32_t>(data.size());
  r.data = data;
  Record(r);

  r.event = 'C';
  r.timeUs = when.end;
  r.status = status;
  r.length = written;
  r.data = {};
  r.dataFlag = '>';
  Record(r);
}

// The bytes read arrive in as many URBs of the driver's request size as they need.
void CaptureD2xx::BulkIn(const Port& port, std::span<const uint8_t> data, Span when,
                         int32_t status) {
  const size_t packetsPerUrb = std::max<size_t>(1, port.inTransferSize / kHighSpeedPacketSize);
  const size_t payloadPerUrb = packetsPerUrb * kPacketPayload;
  size_t done = 0;
  int64_t start = when.start;
  do {
    const size_t chunk = std::min(payloadPerUrb, data.size() - done);
    const std::vector<uint8_t> packets = InPackets(data.subspan(done, chunk));
    done += chunk;
    UrbRecord r;
    r.id = NextUrb();
    r.transfer = kTransferBulk;
    r.endpoint = InEndpoint(port.channel);
    r.device = port.device;
    r.bus = kBus;
    r.transferFlags = kUrbDirIn;

    r.event = 'S';
    r.timeUs = start;
    r.status = kUrbInProgress;
    r.length = static_cast<uint32_t>(std::max<size_t>(port.inTransferSize, packets.size()));
    r.dataFlag = '<';
    Record(r);

    r.event = 'C';
    r.timeUs = when.end;
    r.status = done < data.size() ? 0 : status;
    r.length = static_cast<uint32_t>(packets.size());
    r.data = packets;
    r.dataFlag = 0;
    Record(r);
    start = when.end;
  } while (done < data.size());
}

void CaptureD2xx::Record(const UrbRecord& record) {
  if (!stopped_) AppendRecord(pending_, record);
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
