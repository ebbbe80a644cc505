// The simulated programming kit: the driver interface over a list of simulated devices, each with
// an MPSSE chip emulator to which simulated encoders attach. Faults can be injected on demand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "kit/d2xx.h"
#include "sim/mpsse_chip.h"

namespace enc::sim {

struct SimDeviceSpec {
  std::string description = "BOX_RD/RF71 B";
  std::string serial = "SIM00001B";
};

// One USB round trip of a read: the chip sends what it has when its latency timer (1 ms, as the
// kit is set up) runs out, and the host's next transfer slot comes after it.
constexpr int64_t kUsbRoundTripUs = 1000;
// How much work a write may leave the chip on a real clock before it waits for the chip. A kit's
// write returns once its buffer holds the bytes; a whole pulse-link frame (655 command bytes, 41 ms
// of line time) fits in it.
constexpr int64_t kWriteAheadUs = 100000;

// How long the kit's calls take on the clock. A write returns once the chip has executed what it
// was given: the clock moves to the cycle where the chip ends (clocked bits at the divisor's bit
// period, pin and set-up commands at their fixed cycles). A read that finds its bytes costs one
// USB round trip after the chip is done. On a virtual clock the time moves at once. On any other
// clock (the system clock of --real-time) a read sleeps through Clock::SleepMs until the chip is
// done and the round trip has passed, in whole milliseconds (the chip is still busy for the rest
// when the next call comes, so nothing is lost over many calls), and a write returns at once while
// the chip clocks its bytes out, unless the chip's work then ends kWriteAheadUs or more from now:
// one sleep per exchange, not one per write.
struct SimKitTiming {
  bool lineTime = true;  // false: the calls take no time (the chip runs ahead of the clock)
  int64_t readRoundTripUs = kUsbRoundTripUs;
};

// Faults apply to every device of the kit; set them before the calls they should affect.
struct SimKitFaults {
  bool openRefused = false;         // OpenEx answers FT_DEVICE_NOT_OPENED
  bool neverEcho = false;           // the chip swallows the invalid-command echo
  std::vector<uint8_t> staleBytes;  // waiting in the receive queue when the device is opened
  uint32_t shortReadBy = 0;         // every Read delivers this many bytes fewer than asked
  uint32_t shortWriteBy = 0;        // every Write takes this many bytes fewer, reporting FT_OK
  // After this many driver calls every call fails (-1: never): calls on a handle answer
  // FT_IO_ERROR, listing and opening answer FT_DEVICE_NOT_FOUND.
  int64_t unplugAfterCalls = -1;
  // A driver call (by name without the FT_ prefix: "Write", "Read", "SetBitMode", ...) that
  // answers the given status instead of working.
  std::map<std::string, FtStatus> callStatus;
};

// Handles are numbered from 1 and never handed out twice, so a handle kept after its close is
// answered FT_INVALID_HANDLE like one never opened. A read that finds fewer bytes than asked waits
// the read timeout on the clock (1 s when no timeout was set; never longer than 10 s) and returns
// what is there; a read that finds them takes one USB round trip. A write takes the time the chip
// needs to execute it (see SimKitTiming). The call log holds one line per call, e.g.
// "OpenEx(SIM00001B, 1)", "Write(1, 3)", "SetBitMode(1, 0x00, 0x02)", "Read(1, 2)".
class SimKit : public D2xx {
 public:
  explicit SimKit(Clock& clock);
  ~SimKit() override;

  // The attached devices; the default is one kit described "BOX_RD/RF71 B". An empty list is
  // "no kit attached". Devices that stay (same index) keep their chip and its attached devices;
  // open handles of removed devices become invalid.
  void SetDevices(const std::vector<SimDeviceSpec>& devices);
  size_t DeviceCountAttached() const;
  MpsseChip& Chip(size_t device = 0);
  SimKitFaults& Faults() { return faults_; }
  SimKitTiming& Timing() { return timing_; }
  // Time the kit's calls have taken on the clock so far (line time and read round trips, not the
  // read timeouts of short reads), in microseconds.
  int64_t LineTimeUs() const { return lineTimeUs_; }
  uint64_t CallCount() const { return calls_; }
  // The latest driver calls, as "Name(args)" lines, for tests of call order and arguments. The log
  // is bounded: once it holds the limit's count of calls the older half is dropped, so a run of
  // hours costs no more than a short one. A limit of 0 keeps no log at all.
  const std::vector<std::string>& CallLog() const { return callLog_; }
  void ClearCallLog() { callLog_.clear(); }
  void SetCallLogLimit(size_t calls);
  size_t CallLogLimit() const { return callLogLimit_; }
  // Calls dropped from the front of the log so far.
  uint64_t CallLogDropped() const { return callLogDropped_; }
  static constexpr size_t kDefaultCallLogLimit = 16384;
  int OpenHandles() const;

  std::string Name() const override { return "sim"; }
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
  struct Device;
  struct OpenState;
  Clock& clock_;
  SimKitFaults faults_;
  SimKitTiming timing_;
  int64_t lineTimeUs_ = 0;
  int64_t lineEndUs_ = 0;  // the latest time a call took the clock to
  std::vector<std::unique_ptr<Device>> devices_;
  uint64_t calls_ = 0;
  std::vector<std::string> callLog_;
  size_t callLogLimit_ = kDefaultCallLogLimit;
  uint64_t callLogDropped_ = 0;
  // Internals are the implementer's; see sim_kit.cpp.
  friend struct SimKitAccess;
  Device* DeviceOf(FtHandle handle);
  bool Unplugged() const;
  // Counts and logs the call, then answers the fault status for it, if any (0 = go on).
  FtStatus Enter(const char* call, const std::string& args, FtHandle handle, bool needsHandle);
  // Lets the clock reach the given time (the call takes that long); on a real clock a call whose
  // answer is not awaited may return before (see SimKitTiming).
  void TakeUntilUs(int64_t endUs, bool awaited);
  FtHandle nextHandle_ = 1;
};

}  // namespace enc::sim
