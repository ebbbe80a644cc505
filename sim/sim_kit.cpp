/*
 * Answers the driver calls of a USB kit from memory, so that a program can run with no kit
 * attached. Each call first goes through Enter, which counts and logs it and may end it with an
 * injected failure before it touches a device; a valid handle is then turned into its device.
 * Write runs its bytes through that device's chip, and Read takes what the chip's receive queue
 * holds. Both can charge the time the chip needs to the clock. A handle comes from OpenEx and
 * works until Close or until its device is removed.
 */
#include "sim/sim_kit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace enc::sim {

namespace {

constexpr uint32_t kDefaultReadWaitMs = 1000;
constexpr uint32_t kLongestReadWaitMs = 10000;

std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
  return text;
}

std::string Args(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

std::string Num(uint64_t v) {
  return std::to_string(v);
}

// The microsecond by which the chip has executed everything it was given.
int64_t DoneUs(const MpsseChip& chip) {
  return static_cast<int64_t>((chip.NowCycle() + kCyclesPerUs - 1) / kCyclesPerUs);
}

}  // namespace

// Held by pointer in devices_, so references from Chip() stay valid when the list grows. open and
// handle change together: a closed device has handle 0.
struct SimKit::Device {
  Device(Clock& clock, SimDeviceSpec d) : info(std::move(d)), chip(clock) {}
  SimDeviceSpec info;
  MpsseChip chip;
  bool open = false;
  FtHandle handle = 0;
  uint32_t readTimeoutMs = 0;
  uint32_t writeTimeoutMs = 0;
  uint8_t latencyMs = 16;
  uint32_t inTransfer = 4096;
  uint32_t outTransfer = 4096;
};

SimKit::SimKit(Clock& clock) : clock_(clock) {
  SetDevices({SimDeviceSpec{}});
}

SimKit::~SimKit() = default;

void SimKit::SetDevices(const std::vector<SimDeviceSpec>& devices) {
  // Devices go from the end of the list. The ones that remain get new descriptions but keep their
  // chip, their handle and their open state, so the list can change under a running program; a
  // removed device's handle becomes invalid.
  if (devices_.size() > devices.size()) devices_.resize(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    if (i < devices_.size()) {
      devices_[i]->info = devices[i];
    } else {
      devices_.push_back(std::make_unique<Device>(clock_, devices[i]));
    }
  }
}

size_t SimKit::DeviceCountAttached() const {
  return devices_.size();
}

MpsseChip& SimKit::Chip(size_t device) {
  return devices_.at(device)->chip;
}

int SimKit::OpenHandles() const {
  return static_cast<int>(
      std::count_if(devices_.begin(), devices_.end(), [](const auto& d) { return d->open; }));
}

SimKit::Device* SimKit::DeviceOf(FtHandle handle) {
  if (handle == 0) return nullptr;
  for (auto& d : devices_) {
    if (d->open && d->handle == handle) return d.get();
  }
  return nullptr;
}

bool SimKit::Unplugged() const {
  // Enter counts the call before asking, so with unplugAfterCalls at 5 the failures begin when
  // calls_ reaches 6. A negative value turns the fault off.
  return faults_.unplugAfterCalls >= 0 && calls_ > static_cast<uint64_t>(faults_.unplugAfterCalls);
}

void SimKit::SetCallLogLimit(size_t calls) {
  callLogLimit_ = calls;
  if (calls == 0) {
    callLogDropped_ += callLog_.size();
    callLog_.clear();
    callLog_.shrink_to_fit();
  } else if (callLog_.size() > calls) {
    const size_t drop = callLog_.size() - calls;
    callLog_.erase(callLog_.begin(), callLog_.begin() + static_cast<std::ptrdiff_t>(drop));
    callLogDropped_ += drop;
  }
}

FtStatus SimKit::Enter(const char* call, const std::string& args, FtHandle handle,
                       bool needsHandle) {
  ++calls_;
  if (callLogLimit_ > 0) {
    callLog_.push_back(std::string(call) + "(" + args + ")");
    if (callLog_.size() > callLogLimit_) {
      // Trimming to half the limit makes the costly erase at the front rare: with a limit of 1000,
      // entry 1001 triggers it and the newest 500 stay.
      const size_t drop = callLog_.size() - callLogLimit_ / 2;
      callLog_.erase(callLog_.begin(), callLog_.begin() + static_cast<std::ptrdiff_t>(drop));
      callLogDropped_ += drop;
    }
  }
  // The order decides what is reported: an unplugged kit fails even a call with a bad handle as an
  // I/O error, and a fault set by call name shows only if a needed handle is valid. After FT_OK, a
  // caller that asked for the handle check may use DeviceOf without testing for null.
  if (Unplugged()) return needsHandle ? FT_IO_ERROR : FT_DEVICE_NOT_FOUND;
  if (needsHandle && DeviceOf(handle) == nullptr) return FT_INVALID_HANDLE;
  const auto fault = faults_.callStatus.find(call);
  if (fault != faults_.callStatus.end()) return fault->second;
  return FT_OK;
}

// Charges the time up to endUs to the line and lets the clock catch up. With now at 1000,
// lineEndUs_ at 1400 and endUs at 1900, only 500 us are added to lineTimeUs_, since the first 400
// were counted before.
void SimKit::TakeUntilUs(int64_t endUs, bool awaited) {
  const int64_t now = clock_.NowUs();
  if (endUs <= now) return;
  // Time the chip was already busy for before now was counted by the call that made it busy.
  lineTimeUs_ += endUs - std::max(now, lineEndUs_);
  lineEndUs_ = std::max(lineEndUs_, endUs);
  if (auto* virtualClock = dynamic_cast<VirtualClock*>(&clock_)) {
    virtualClock->AdvanceToUs(endUs);  // not a wait of the program's: no SleepMs
    return;
  }
  // On a real clock a write returns while the chip clocks its bytes out, as a kit's write returns
  // once its buffer holds them, unless the chip has much left to do; a read waits for the chip and
  // the round trip in one sleep. Whole milliseconds only: what is left below one stays with the
  // chip, which is still busy when the next call comes and goes on from where it is, so nothing is
  // lost over many calls.
  if (!awaited && endUs - now < kWriteAheadUs) return;
  // The clock is read again after each sleep, so the loop goes by the time that really passed.
  // With 2700 us left it sleeps 2 ms and leaves 700 us to the chip.
  for (int64_t left = endUs - now; left >= 1000; left = endUs - clock_.NowUs()) {
    clock_.SleepMs(static_cast<uint32_t>(left / 1000));
  }
}

FtStatus SimKit::CreateDeviceInfoList(uint32_t* count) {
  const FtStatus st = Enter("CreateDeviceInfoList", "", 0, false);
  if (st != FT_OK) return st;
  if (count == nullptr) return FT_INVALID_PARAMETER;
  *count = static_cast<uint32_t>(devices_.size());
  return FT_OK;
}

// count goes in as the room in list and comes out as the number of devices attached, which can be
// larger than the number of entries filled in.
FtStatus SimKit::GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) {
  const FtStatus st =
      Enter("GetDeviceInfoList", count != nullptr ? Num(*count) : std::string("null"), 0, false);
  if (st != FT_OK) return st;
  if (list == nullptr || count == nullptr) return FT_INVALID_PARAMETER;
  const size_t room = std::min<size_t>(*count, devices_.size());
  for (size_t i = 0; i < room; ++i) {
    const Device& d = *devices_[i];
    FtDeviceListInfoNode node{};
    node.Flags = d.open ? 1 : 0;
    node.LocId = static_cast<uint32_t>(i + 1);
    std::strncpy(node.SerialNumber, d.info.serial.c_str(), sizeof node.SerialNumber - 1);
    std::strncpy(node.Description, d.info.description.c_str(), sizeof node.Description - 1);
    node.ftHandle = d.open ? d.handle : 0;
    list[i] = node;
  }
  *count = static_cast<uint32_t>(devices_.size());
  return FT_OK;
}

FtStatus SimKit::OpenEx(const char* serialNumber, uint32_t flags, FtHandle* handle) {
  const std::string serial = serialNumber != nullptr ? std::string(serialNumber) : "null";
  const FtStatus st = Enter("OpenEx", Args({serial, Num(flags)}), 0, false);
  if (st != FT_OK) return st;
  if (serialNumber == nullptr || handle == nullptr) return FT_INVALID_PARAMETER;
  if (flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
  Device* found = nullptr;
  for (auto& d : devices_) {
    // Only the first 15 characters are compared; if two serials agree that far, the first device
    // in the list is opened.
    if (std::strncmp(d->info.serial.c_str(), serialNumber, 15) == 0) {
      found = d.get();
      break;
    }
  }
  if (found == nullptr) return FT_DEVICE_NOT_FOUND;
  if (found->open || faults_.openRefused) return FT_DEVICE_NOT_OPENED;
  found->open = true;
  found->handle = nextHandle_++;
  found->chip.Reset();
  // The queue is emptied before the stale bytes go in, so after opening it holds exactly those, as
  // if left by an earlier session.
  found->chip.ReceiveQueue().clear();
  found->chip.ReceiveQueue().insert(found->chip.ReceiveQueue().end(), faults_.staleBytes.begin(),
                                    faults_.staleBytes.end());
  *handle = found->handle;
  return FT_OK;
}

FtStatus SimKit::Close(FtHandle handle) {
  const FtStatus st = Enter("Close", Num(handle), handle, true);
  if (st != FT_OK) return st;
  Device* d = DeviceOf(handle);
  d->chip.Reset();
  d->chip.ReceiveQueue().clear();
  d->open = false;
  d->handle = 0;
  return FT_OK;
}

FtStatus SimKit::ResetDevice(FtHandle handle) {
  const FtStatus st = Enter("ResetDevice", Num(handle), handle, true);
  if (st != FT_OK) return st;
  DeviceOf(handle)->chip.Reset();
  return FT_OK;
}

FtStatus SimKit::GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting) {
  const FtStatus st = Enter("GetQueueStatus", Num(handle), handle, true);
  if (st != FT_OK) return st;
  if (bytesWaiting == nullptr) return FT_INVALID_PARAMETER;
  *bytesWaiting = static_cast<uint32_t>(DeviceOf(handle)->chip.ReceiveQueue().size());
  return FT_OK;
}

FtStatus SimKit::Read(FtHandle handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
  const FtStatus st = Enter("Read", Args({Num(handle), Num(bytesToRead)}), handle, true);
  // Zeroed before the status is looked at, so a caller that ignores a failure does not see an old
  // count.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (st != FT_OK) return st;
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) return FT_INVALID_PARAMETER;
  Device* d = DeviceOf(handle);
  std::deque<uint8_t>& rx = d->chip.ReceiveQueue();
  // Clamped at 0 because the unsigned subtraction would wrap. Asking for 10 with shortReadBy at 3
  // and 20 bytes queued delivers 7; the rest stay in the queue.
  uint32_t deliver = bytesToRead > faults_.shortReadBy ? bytesToRead - faults_.shortReadBy : 0;
  deliver = std::min<uint32_t>(deliver, static_cast<uint32_t>(rx.size()));
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < deliver; ++i) {
    out[i] = rx.front();
    rx.pop_front();
  }
  *bytesRead = deliver;
  // Too few bytes is no error: the call sleeps out the timeout once and returns FT_OK with the
  // smaller count.
  if (deliver < bytesToRead) {
    const uint32_t wait = d->readTimeoutMs == 0 ? kDefaultReadWaitMs : d->readTimeoutMs;
    clock_.SleepMs(std::min(wait, kLongestReadWaitMs));
  } else if (timing_.lineTime) {
    // The answer leaves the chip once the chip has clocked it in.
    TakeUntilUs(std::max(clock_.NowUs(), DoneUs(d->chip)) + timing_.readRoundTripUs, true);
  }
  return FT_OK;
}

FtStatus SimKit::Write(FtHandle handle, const void* buffer, uint32_t bytesToWrite,
                       uint32_t* bytesWritten) {
  const FtStatus st = Enter("Write", Args({Num(handle), Num(bytesToWrite)}), handle, true);
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (st != FT_OK) return st;
  if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
    return FT_INVALID_PARAMETER;
  }
  Device* d = DeviceOf(handle);
  const uint32_t taken =
      bytesToWrite > faults_.shortWriteBy ? bytesToWrite - faults_.shortWriteBy : 0;
  // Copied on each write, so a fault switched on while the device is open takes effect with the
  // next one. Execute comes before the time is taken because DoneUs depends on what the chip was
  // given.
  d->chip.silentEcho = faults_.neverEcho;
  d->chip.Execute(static_cast<const uint8_t*>(buffer), taken);
  *bytesWritten = taken;
  if (timing_.lineTime) TakeUntilUs(DoneUs(d->chip), false);
  return FT_OK;
}

FtStatus SimKit::Purge(FtHandle handle, uint32_t mask) {
  const FtStatus st = Enter("Purge", Args({Num(handle), Num(mask)}), handle, true);
  if (st != FT_OK) return st;
  // Only the receive side has a queue to empty; Write hands its bytes to the chip at once.
  if ((mask & FT_PURGE_RX) != 0) DeviceOf(handle)->chip.ReceiveQueue().clear();
  return FT_OK;
}

FtStatus SimKit::SetUSBParameters(FtHandle handle, uint32_t inTransferSize,
                                  uint32_t outTransferSize) {
  const FtStatus st =
      Enter("SetUSBParameters", Args({Num(handle), Num(inTransferSize), Num(outTransferSize)}),
            handle, true);
  if (st != FT_OK) return st;
  Device* d = DeviceOf(handle);
  d->inTransfer = inTransferSize;
  d->outTransfer = outTransferSize;
  return FT_OK;
}

FtStatus SimKit::SetChars(FtHandle handle, uint8_t eventChar, uint8_t eventCharEnabled,
                          uint8_t errorChar, uint8_t errorCharEnabled) {
  return Enter("SetChars",
               Args({Num(handle), Num(eventChar), Num(eventCharEnabled), Num(errorChar),
                     Num(errorCharEnabled)}),
               handle, true);
}

FtStatus SimKit::SetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
  const FtStatus st = Enter(
      "SetTimeouts", Args({Num(handle), Num(readTimeoutMs), Num(writeTimeoutMs)}), handle, true);
  if (st != FT_OK) return st;
  Device* d = DeviceOf(handle);
  d->readTimeoutMs = readTimeoutMs;
  d->writeTimeoutMs = writeTimeoutMs;
  return FT_OK;
}

FtStatus SimKit::SetLatencyTimer(FtHandle handle, uint8_t timerMs) {
  const FtStatus st = Enter("SetLatencyTimer", Args({Num(handle), Num(timerMs)}), handle, true);
  if (st != FT_OK) return st;
  DeviceOf(handle)->latencyMs = timerMs;
  return FT_OK;
}

FtStatus SimKit::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  const FtStatus st =
      Enter("SetBitMode", Args({Num(handle), Hex2(mask), Hex2(mode)}), handle, true);
  if (st != FT_OK) return st;
  MpsseChip& chip = DeviceOf(handle)->chip;
  // mask goes into the call log only; the mode alone decides whether the chip takes MPSSE
  // commands.
  if (mode == FT_BITMODE_MPSSE) {
    chip.SetMpsseMode(true);
  } else if (mode == FT_BITMODE_RESET) {
    chip.Reset();
  } else {
    // Other bit modes are not emulated: the command processor is off.
    chip.SetMpsseMode(false);
  }
  return FT_OK;
}

}  // namespace enc::sim
