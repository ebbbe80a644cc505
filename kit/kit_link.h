// The one kit state of the program and the MPSSE command engine over the driver interface.
// Nothing here knows about encoders; failures are logged through the log sink (the window's
// link log).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kit/clock.h"
#include "kit/d2xx.h"
#include "kit/reason.h"

namespace enc {

constexpr size_t kDeviceListSize = 20;
constexpr size_t kDeviceTableSize = 10;

struct DeviceEntry {
  FtHandle handle = 0;  // 0 when the entry holds no handle of an open device
  bool open = false;    // set once MpsseInit succeeded on the entry
};

// Counters of driver traffic, for benchmarks and tests.
struct KitCounters {
  uint64_t writes = 0;
  uint64_t reads = 0;
  uint64_t bytesWritten = 0;
  uint64_t bytesRead = 0;
  size_t lastWriteSize = 0;
};

struct KitLink {
  D2xx* driver = nullptr;
  Clock* clock = nullptr;
  // Receives one line per driver failure (the window puts it into Memo3).
  std::function<void(const std::string&)> log;

  std::array<FtDeviceListInfoNode, kDeviceListSize> DeviceList{};
  uint32_t DeviceCount = 0;
  std::array<DeviceEntry, kDeviceTableSize> DeviceTable{};
  int CurrentDevice = 0;
  FtStatus LastStatus = FT_OK;
  bool KitConnected = false;

  std::vector<uint8_t> MpsseBuffer;  // fill length = size(); empty between operations
  uint32_t ClockDivisor = 0;
  std::array<uint8_t, 512> SyncBuffer{};
  uint32_t SyncCount = 0;
  std::array<uint8_t, 150> ReceiveBuffer{};
  uint32_t BytesReceived = 0;
  uint8_t HighPinValue = 0x04;
  uint8_t HighPinDirection = 0xFF;

  KitCounters counters;

  // Why the latest kit or link step failed, sticky inside one exchange. Operations never clear it
  // by hand: the kit steps below hand each step's reason upwards as a Result. What explains an
  // icon that was given no reason of its own falls back on it (the latest failure).
  Reason Failure;

  // Handle of the kit in use (DeviceTable entry CurrentDevice).
  FtHandle CurrentHandle() const;
};

// --- Status log -------------------------------------------------------------------------------
// Text of a driver status: "No error", "Error: ..." for 1..18, "Error: unexpected error" else.
std::string StatusText(int64_t status);
// One log line: status text, " using ", label. It is also the failure's reason.
void ReportStatus(KitLink& kit, int64_t status, const std::string& label);
// Records why a step failed (the latest reason wins).
void NoteFailure(KitLink& kit, Reason why);

// How an operation over the kit learns why a step failed: each of these runs one step and hands
// back its own reason as a Result, never an older step's. A step that returns a truth value failed
// when it returns false; a step that returns nothing (work that goes on past a failed read) failed
// when a link step inside it noted a reason. `otherwise` explains a failure that noted none. They
// differ in what the latch holds afterwards.
namespace kit_detail {
template <class Step>
Result<> RunStep(KitLink& kit, Step& step, const Reason& otherwise) {
  bool ok = true;
  if constexpr (std::is_void_v<std::invoke_result_t<Step&>>) {
    step();
    ok = kit.Failure.Empty();
  } else {
    ok = static_cast<bool>(step());
  }
  if (ok) return Done{};
  return Result<>::Fail(kit.Failure.Empty() ? otherwise : kit.Failure);
}
}  // namespace kit_detail

// An operation begins (a handler, an encoder-cli action): no reason from before it explains its
// failures, and the latch is left with its own latest one.
template <class Step>
Result<> KitOperation(KitLink& kit, Step&& step, const Reason& otherwise = {}) {
  kit.Failure = {};
  return kit_detail::RunStep(kit, step, otherwise);
}

// A step inside an operation: the latch goes on holding the operation's latest failure, this
// step's when it noted one.
template <class Step>
Result<> KitStep(KitLink& kit, Step&& step, const Reason& otherwise = {}) {
  Reason earlier = std::exchange(kit.Failure, {});
  Result<> done = kit_detail::RunStep(kit, step, otherwise);
  if (kit.Failure.Empty()) kit.Failure = std::move(earlier);
  return done;
}

// A step inside another operation that tells its own outcome (a status read after a change, a
// readout after a connect): a reason the operation already had stays the kit's latest, for the
// operation's own icon.
template <class Step>
Result<> InnerKitStep(KitLink& kit, Step&& step, const Reason& otherwise = {}) {
  Reason earlier = std::exchange(kit.Failure, {});
  Result<> done = kit_detail::RunStep(kit, step, otherwise);
  if (!earlier.Empty()) kit.Failure = std::move(earlier);
  return done;
}

// --- Kit discovery ----------------------------------------------------------------------------
// True when a device description names a programming kit.
bool IsAcceptedKit(const char* description);
bool KitOpen(KitLink& kit, int index);
bool KitClose(KitLink& kit, int index);
void KitCloseAll(KitLink& kit);

// --- MPSSE engine -----------------------------------------------------------------------------
// The clock the engine is set up for: the two-wire bus runs at 100 kHz (divisor 299), the pulse
// link at 32.017 kHz (divisor 936); Unchanged keeps the divisor the engine has.
enum class KitType : int { Unchanged = 0, TwoWire = 1, PulseLink = 2 };
bool MpsseInit(KitLink& kit, FtHandle handle, KitType type);

// What a shift adds around its bytes: a bus start before and a stop after, an acknowledge clock
// after each byte, a hold of one clock period at the end, the lines driven low again between
// bytes. The pulse link shifts with none of them.
enum class Shift : uint8_t {
  None = 0,
  Start = 1 << 0,
  Stop = 1 << 1,
  AckPerByte = 1 << 2,
  HoldAfter = 1 << 3,
  RedrivePerByte = 1 << 4,
};
constexpr Shift operator|(Shift a, Shift b) {
  return static_cast<Shift>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool Has(Shift set, Shift flag) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(flag)) != 0;
}

FtStatus ShiftOut(KitLink& kit, FtHandle handle, const uint8_t* bytes, size_t count, Shift options);
// Only AckPerByte and HoldAfter mean anything to a shift in.
FtStatus ShiftIn(KitLink& kit, FtHandle handle, size_t count, Shift options);
FtStatus ReleasePins(KitLink& kit, FtHandle handle);
FtStatus SetHighPins(KitLink& kit, FtHandle handle, uint8_t direction, uint8_t value);
bool CalLineLow(KitLink& kit);
bool CalLineHigh(KitLink& kit);
// Timed pin sequences: they only append to MpsseBuffer.
void BusStart(KitLink& kit);
void BusStop(KitLink& kit);
void AckClock(KitLink& kit);
void BusHold(KitLink& kit);

}  // namespace enc
