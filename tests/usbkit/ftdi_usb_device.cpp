/*
 * Answers USB control and bulk transfers as an FTDI chip with two channels would, with a simulated
 * MPSSE chip behind each channel. Bulk OUT data is executed at once, and the replies it produces
 * are noted as segments with the time at which they become readable. Bulk IN hands over only
 * replies whose time has come, or just the status bytes once the latency timer has run out. Vendor
 * requests change the same channel state: they purge replies, set the latency and switch the
 * chip's mode. Injected faults can mute, stall, shorten or unplug along the way.
 */
#include "tests/usbkit/ftdi_usb_device.h"

#include <algorithm>
#include <cstdio>

namespace enc::usbkit {

namespace {

constexpr size_t kMaxPacket = capture::kHighSpeedPacketSize;
constexpr size_t kPayloadPerPacket = capture::kPacketPayload;
constexpr size_t kStatusBytes = 2;
// A muted endpoint has no moment at which data will arrive, so the caller is told to look again a
// second later.
constexpr int64_t kMuteRetryUs = 1000000;

// FTDI vendor requests.
enum : uint8_t {
  kReset = 0x00,
  kModemCtrl = 0x01,
  kSetFlowCtrl = 0x02,
  kSetBaudRate = 0x03,
  kSetData = 0x04,
  kPollModemStatus = 0x05,
  kSetEventChar = 0x06,
  kSetErrorChar = 0x07,
  kSetLatencyTimer = 0x09,
  kGetLatencyTimer = 0x0A,
  kSetBitMode = 0x0B,
  kReadPins = 0x0C,
  kReadEeprom = 0x90,
};
// wValue of the reset request: the whole channel, or one of its buffers as the chip names them
// (its receive buffer holds what the host sent, its transmit buffer what the host is to read).
enum : uint16_t { kResetChannel = 0, kPurgeChipRx = 1, kPurgeChipTx = 2 };

// The microsecond by which the chip has executed everything it was given.
int64_t DoneUs(const sim::MpsseChip& chip) {
  // Rounds up, so that a reply is not readable before the chip has finished. With 60 cycles to the
  // microsecond, cycle 61 would give (61 + 59) / 60 = 2.
  return static_cast<int64_t>((chip.NowCycle() + sim::kCyclesPerUs - 1) / sim::kCyclesPerUs);
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  // The digits are a minimum width: 0xA with 2 digits gives "0a", and a larger value is not cut.
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

}  // namespace

// Writes at most the given number of bytes and marks a cut with dots: 80 06 00 with a limit of 2
// gives "80 06 ...".
std::string HexBytes(const uint8_t* data, size_t count, size_t most) {
  std::string text;
  for (size_t i = 0; i < count && i < most; ++i) {
    if (i > 0) text += ' ';
    text += Hex(data[i], 2);
  }
  if (count > most) text += " ...";
  return text;
}

SetupPacket SetupPacket::From(const uint8_t bytes[8]) {
  SetupPacket s;
  s.requestType = bytes[0];
  s.request = bytes[1];
  // The 16-bit fields arrive low byte first: bytes 00 03 give the value 0x0300.
  s.value = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  s.index = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
  s.length = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
  return s;
}

FtdiUsbDevice::FtdiUsbDevice(Clock& clock, sim::MpsseChip& channelA, sim::MpsseChip& channelB,
                             KitIdentity identity)
    : clock_(clock), identity_(std::move(identity)) {
  // Only the addresses are kept, so both chips must outlive this device.
  channels_[0].chip = &channelA;
  channels_[1].chip = &channelB;
}

std::vector<uint8_t> FtdiUsbDevice::DeviceDescriptor() const {
  const auto d = capture::DeviceDescriptor();
  return {d.begin(), d.end()};
}

std::vector<uint8_t> FtdiUsbDevice::ConfigDescriptor() const {
  return capture::ConfigurationDescriptor();
}

std::vector<uint8_t> FtdiUsbDevice::StringDescriptor(uint8_t index) const {
  if (index == 0) return capture::LanguageList();
  if (index == 1) return capture::StringDescriptor(identity_.manufacturer);
  if (index == 2) return capture::StringDescriptor(identity_.product);
  if (index == 3) return capture::StringDescriptor(identity_.serial);
  // Standard turns an empty descriptor into a stall, which is how the host learns that the string
  // does not exist.
  return {};
}

std::vector<uint8_t> FtdiUsbDevice::SysfsDescriptors() const {
  std::vector<uint8_t> d = DeviceDescriptor();
  const std::vector<uint8_t> config = ConfigDescriptor();
  d.insert(d.end(), config.begin(), config.end());
  return d;
}

void FtdiUsbDevice::Log(const std::string& line) const {
  if (log) log(line);
}

// Returns true once the device is gone, and stays so. With unplugAfter at 3, three transfers pass
// and the fourth unplugs; a negative value turns the fault off.
bool FtdiUsbDevice::CountTransfer() {
  if (unplugged_) return true;
  ++transfers_;
  if (faults_.unplugAfter >= 0 && transfers_ > faults_.unplugAfter) {
    unplugged_ = true;
    Log("unplugged");
  }
  return unplugged_;
}

// The direction must fit the endpoint: 0x81 is channel 0 for IN, but gives -1 when asked for as
// OUT.
int FtdiUsbDevice::ChannelOfEndpoint(uint8_t endpoint, bool in) const {
  if (in) {
    if (endpoint == 0x81) return 0;
    if (endpoint == 0x83) return 1;
  } else {
    if (endpoint == 0x02) return 0;
    if (endpoint == 0x04) return 1;
  }
  return -1;
}

int FtdiUsbDevice::ChannelOfIndex(uint16_t index) const {
  // The low byte names the channel: 1 for A, 2 for B (0 is taken as A).
  const int port = index & 0xFF;
  if (port <= 1) return 0;
  if (port == 2) return 1;
  return -1;
}

// Segments describe the tail of the chip's queue, oldest first. Those now due are dropped, and the
// bytes of the rest are held back. With 10 bytes queued in segments of 4 due at 100 and 6 due at
// 200, time 150 gives 10 - 6 = 4.
size_t FtdiUsbDevice::ReadyBytes(Channel& ch, int64_t nowUs) const {
  while (!ch.segments.empty() && ch.segments.front().readyAtUs <= nowUs) ch.segments.pop_front();
  size_t notYet = 0;
  for (const Segment& s : ch.segments) notYet += s.count;
  const size_t queued = ch.chip->ReceiveQueue().size();
  // The sizes are unsigned, so the comparison keeps the difference from wrapping around.
  return queued > notYet ? queued - notYet : 0;
}

// Queue and segments are cleared together, since a leftover segment would hold back bytes that
// arrive later.
void FtdiUsbDevice::Purge(Channel& ch) {
  ch.chip->ReceiveQueue().clear();
  ch.segments.clear();
}

Outcome FtdiUsbDevice::Control(const SetupPacket& setup, const std::vector<uint8_t>& out,
                               std::vector<uint8_t>& in) {
  in.clear();
  std::string line = "setup " + Hex(setup.requestType, 2) + " " + Hex(setup.request, 2) + " " +
                     Hex(setup.value, 4) + " " + Hex(setup.index, 4) + " " + Hex(setup.length, 4);
  if (!out.empty()) line += " " + HexBytes(out.data(), out.size());
  Log(line);
  // Counted after logging, so the request that hits the unplug limit still appears in the log.
  if (CountTransfer()) return Outcome::Gone;
  // Bits 5 and 6 hold the request type: 0x80 gives 0, standard, and 0xC0 gives 2, vendor. Other
  // types keep the stall set below.
  const int type = (setup.requestType >> 5) & 0x03;
  Outcome outcome = Outcome::Stall;
  if (type == 0) outcome = Standard(setup, in);
  if (type == 2) outcome = Vendor(setup, in);
  // The host may ask for less than there is, as when it reads the first 8 bytes of a descriptor to
  // learn its length.
  if (in.size() > setup.length) in.resize(setup.length);
  if (outcome == Outcome::Stall) Log("stall 00");
  return outcome;
}

Outcome FtdiUsbDevice::Standard(const SetupPacket& setup, std::vector<uint8_t>& in) {
  constexpr uint8_t kGetStatus = 0x00, kGetDescriptor = 0x06, kGetConfiguration = 0x08,
                    kSetConfiguration = 0x09;
  if (setup.requestType == 0x80 && setup.request == kGetDescriptor) {
    // The high byte is the descriptor kind and the low byte its index: 0x0302 asks for string 2,
    // the product name.
    const uint8_t kind = static_cast<uint8_t>(setup.value >> 8);
    const uint8_t index = static_cast<uint8_t>(setup.value & 0xFF);
    if (kind == 1) in = DeviceDescriptor();
    if (kind == 2 && index == 0) in = ConfigDescriptor();
    if (kind == 3) in = StringDescriptor(index);
    return in.empty() ? Outcome::Stall : Outcome::Done;
  }
  if (setup.requestType == 0x80 && setup.request == kGetStatus) {
    in = {0x00, 0x00};
    return Outcome::Done;
  }
  if (setup.requestType == 0x80 && setup.request == kGetConfiguration) {
    in = {1};
    return Outcome::Done;
  }
  if (setup.requestType == 0x00 && setup.request == kSetConfiguration && setup.value == 1) {
    return Outcome::Done;
  }
  return Outcome::Stall;
}

Outcome FtdiUsbDevice::Vendor(const SetupPacket& setup, std::vector<uint8_t>& in) {
  const int index = ChannelOfIndex(setup.index);
  if (index < 0) return Outcome::Stall;
  Channel& ch = channels_[index];
  const bool toHost = (setup.requestType & 0x80) != 0;
  switch (setup.request) {
    case kReset:
      if (toHost) return Outcome::Stall;
      if (setup.value == kResetChannel) {
        ch.chip->Reset();
        Purge(ch);
      } else if (setup.value == kPurgeChipTx) {
        // The chip's transmit buffer holds the replies waiting for the host. Purging its receive
        // buffer succeeds with nothing to do, as BulkOut leaves no bytes waiting there.
        Purge(ch);
      } else if (setup.value != kPurgeChipRx) {
        return Outcome::Stall;
      }
      return Outcome::Done;
    case kModemCtrl:
    case kSetFlowCtrl:
    case kSetData:
    case kSetEventChar:
    case kSetErrorChar:
      // Accepted so that a driver's set-up sequence goes through, but nothing is stored.
      return toHost ? Outcome::Stall : Outcome::Done;
    case kSetBaudRate:
      if (toHost) return Outcome::Stall;
      ch.baudValue = setup.value;
      ch.baudIndex = setup.index;
      return Outcome::Done;
    case kSetLatencyTimer:
      if (toHost) return Outcome::Stall;
      // Only the low byte counts, and 0 is raised to 1, so the timer in BulkIn has a length of at
      // least one millisecond.
      ch.latencyMs = static_cast<uint8_t>(std::max(1, setup.value & 0xFF));
      return Outcome::Done;
    case kGetLatencyTimer:
      if (!toHost) return Outcome::Stall;
      in = {ch.latencyMs};
      return Outcome::Done;
    case kPollModemStatus:
      if (!toHost) return Outcome::Stall;
      in = {capture::kModemStatus, capture::kLineStatus};
      return Outcome::Done;
    case kSetBitMode: {
      if (toHost) return Outcome::Stall;
      // The low byte is the pin mask and the high byte the mode: 0x020B stores mask 0x0B and
      // selects mode 0x02, MPSSE.
      ch.bitMask = static_cast<uint8_t>(setup.value & 0xFF);
      ch.bitMode = static_cast<uint8_t>(setup.value >> 8);
      if (ch.bitMode == 0x02) {
        ch.chip->SetMpsseMode(true);
      } else if (ch.bitMode == 0x00) {
        ch.chip->Reset();
      } else {
        ch.chip->SetMpsseMode(false);  // other bit modes are not emulated
      }
      return Outcome::Done;
    }
    case kReadPins:
      if (!toHost) return Outcome::Stall;
      in = {0xFF};
      return Outcome::Done;
    case kReadEeprom:
      if (!toHost) return Outcome::Stall;
      in = {0xFF, 0xFF};  // an empty EEPROM
      return Outcome::Done;
    default:
      return Outcome::Stall;
  }
}

Outcome FtdiUsbDevice::BulkOut(uint8_t endpoint, const uint8_t* data, size_t length,
                               size_t* taken) {
  *taken = 0;
  if (unplugged_) return Outcome::Gone;
  const int index = ChannelOfEndpoint(endpoint, false);
  if (index < 0) return Outcome::Stall;
  // A muted transfer is neither logged nor counted towards unplugAfter. The stall below is logged
  // but not counted.
  if (faults_.mute) return Outcome::Pending;
  Log("out " + Hex(endpoint, 2) + " " + std::to_string(length) + " " + HexBytes(data, length));
  if (faults_.stallOut) {
    Log("stall " + Hex(endpoint, 2));
    return Outcome::Stall;
  }
  // The transfer that hits the limit does not reach the chip, and taken stays 0.
  if (CountTransfer()) return Outcome::Gone;
  Channel& ch = channels_[index];
  // Replies are measured by the growth of the queue: 5 bytes before and 8 after make a segment of
  // 3, readable when the chip is done.
  const size_t before = ch.chip->ReceiveQueue().size();
  ch.chip->Execute(data, length);
  const size_t after = ch.chip->ReceiveQueue().size();
  if (after > before) ch.segments.push_back(Segment{DoneUs(*ch.chip), after - before});
  *taken = length;
  return Outcome::Done;
}

Outcome FtdiUsbDevice::BulkIn(uint8_t endpoint, size_t room, std::vector<uint8_t>& in,
                              int64_t* retryAtUs) {
  in.clear();
  const int64_t now = clock_.NowUs();
  *retryAtUs = now;
  if (unplugged_) return Outcome::Gone;
  const int index = ChannelOfEndpoint(endpoint, true);
  if (index < 0 || room < kStatusBytes) return Outcome::Stall;
  if (faults_.mute) {
    *retryAtUs = now + kMuteRetryUs;
    return Outcome::Pending;
  }
  if (faults_.stallIn) {
    Log("stall " + Hex(endpoint, 2));
    return Outcome::Stall;
  }
  Channel& ch = channels_[index];
  const size_t packets = std::max<size_t>(1, room / kMaxPacket);
  // Each packet gives up two bytes to the status. With 512-byte packets, room for 1024 carries 2 *
  // 510 = 1020 bytes and room for 64 carries 62. Room for 700 counts as one packet.
  const size_t capacity = room < kMaxPacket ? room - kStatusBytes : packets * kPayloadPerPacket;
  const size_t ready = ReadyBytes(ch, now);
  const int64_t latencyEndsUs = ch.lastPacketUs + int64_t{ch.latencyMs} * 1000;
  // Too little for a full packet, or for the room given, waits until the latency timer ends. After
  // that whatever is ready goes out, even if it is nothing but status.
  if (ready < std::min(capacity, kPayloadPerPacket) && now < latencyEndsUs) {
    *retryAtUs = latencyEndsUs;
    // ReadyBytes has dropped the segments already due, so the front one lies in the future. It may
    // still be too little, and then the next call answers Pending again.
    if (!ch.segments.empty()) *retryAtUs = std::min(*retryAtUs, ch.segments.front().readyAtUs);
    return Outcome::Pending;
  }
  // An answer without payload restarts the latency timer too.
  ch.lastPacketUs = now;
  std::deque<uint8_t>& queue = ch.chip->ReceiveQueue();
  size_t count = std::min(ready, capacity);
  // A transfer cut short loses the end of what it carried.
  const size_t lost = count > 0 ? std::min<size_t>(faults_.shortBy, count) : 0;
  std::vector<uint8_t> payload(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  // The full count leaves the queue, including the part lost below. With 10 bytes and shortBy at 3
  // the host gets 7, and the other 3 are not sent later.
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  payload.resize(count - lost);
  in = capture::InPackets(payload);
  // Empty polls are neither logged nor counted, so the unplug point does not depend on how often
  // the host asks.
  if (!payload.empty()) {
    Log("in " + Hex(endpoint, 2) + " " + std::to_string(payload.size()) + " " +
        HexBytes(payload.data(), payload.size()));
    if (CountTransfer()) {
      in.clear();
      return Outcome::Gone;
    }
  }
  return Outcome::Done;
}

}  // namespace enc::usbkit
