// A stand-in for the vendor driver library, loaded through the real loader. It exports the calls
// under the library's names with our own declarations, records each call with its arguments, and
// pretends attached devices: the first is a kit "BOX_RD/RF71 B" whose MPSSE engine answers the
// invalid commands 0xAA and 0xAB with 0xFA and the same byte.
// Built without FT_SetBitMode when FAKE_FTD2XX_LEAVE_OUT_SET_BIT_MODE is defined.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/vendor/vendor_api.h"

using namespace enc::vendor;

namespace {

// A C library keeps its state per process; so does this stand-in (tests reset it).
struct Fake {
  int devices = 1;
  std::vector<bool> open = std::vector<bool>(1, false);
  // Bytes waiting to be read, in one queue for all devices, so a read on one handle can take what
  // a write on another produced.
  std::deque<uint8_t> answer;
  std::vector<std::string> calls;
  // Keeps the joined text alive after FakeFt_Calls has returned a pointer into it.
  std::string callText;
};

Fake& State() {
  static Fake fake;
  return fake;
}

// Device 0 is FK000001B: the number is one-based and padded to six digits.
std::string SerialOf(int device) {
  char text[16];
  std::snprintf(text, sizeof(text), "FK%06dB", device + 1);
  return text;
}

std::string DescriptionOf(int device) {
  return device == 0 ? "BOX_RD/RF71 B" : "OTHER DEVICE " + std::to_string(device);
}

// Handles start at 0x1000 so that device 0 does not get a null handle, which the device list uses
// for a device that is not open.
Handle HandleOf(int device) {
  return reinterpret_cast<Handle>(uintptr_t{0x1000} + device);
}

// Reverses HandleOf and gives -1 for a handle below 0x1000, past the last device or of a closed
// device. With one device, 0x1001 gives index 1 and is refused before open is indexed.
int DeviceOf(Handle handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value < 0x1000) return -1;
  const int device = static_cast<int>(value - 0x1000);
  Fake& fake = State();
  if (device >= fake.devices || !fake.open[device]) return -1;
  return device;
}

// Shows an open device as # and its index and an invalid handle as #?, so the recorded text has no
// raw pointer values.
std::string Name(Handle handle) {
  const int device = DeviceOf(handle);
  return device < 0 ? "#?" : "#" + std::to_string(device);
}

void Record(const std::string& call) {
  State().calls.push_back(call);
}

// Bytes AA and 01 become "AA 01": the first gets no leading space, and part has room for a space,
// two digits and the terminator.
std::string Hex(const void* buffer, Dword length) {
  std::string text;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (Dword i = 0; i < length; ++i) {
    char part[4];
    std::snprintf(part, sizeof(part), i == 0 ? "%02X" : " %02X", bytes[i]);
    text += part;
  }
  return text;
}

constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
constexpr Status kNotFound = 2;

}  // namespace

// C linkage keeps the names unmangled so that they can be looked up as written, and default
// visibility exports them even in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Replaces the whole state, so recorded calls, queued answers and open flags all go. open must
// have one entry per device, because DeviceOf indexes it after checking against devices.
FAKE_EXPORT void FakeFt_Reset(int devices) {
  Fake& fake = State();
  fake = Fake{};
  fake.devices = devices;
  fake.open.assign(static_cast<size_t>(devices), false);
}

// Every call so far, one per line.
FAKE_EXPORT const char* FakeFt_Calls() {
  // The text is rebuilt on each call, so the returned pointer holds only until the next
  // FakeFt_Calls or FakeFt_Reset.
  Fake& fake = State();
  fake.callText.clear();
  for (const std::string& call : fake.calls) fake.callText += call + "\n";
  return fake.callText.c_str();
}

FAKE_EXPORT Status FT_CreateDeviceInfoList(Dword* numDevs) {
  Record("FT_CreateDeviceInfoList");
  *numDevs = static_cast<Dword>(State().devices);
  return kOk;
}

FAKE_EXPORT Status FT_GetDeviceInfoList(DeviceListInfoNode* dest, Dword* numDevs) {
  Record("FT_GetDeviceInfoList");
  Fake& fake = State();
  // Like the library: fills every device it counted, whatever room the caller has.
  for (int i = 0; i < fake.devices; ++i) {
    DeviceListInfoNode& node = dest[i];
    std::memset(&node, 0, sizeof(node));
    // Bit 0 of Flags marks an open device; ftHandle below follows the same state.
    node.Flags = fake.open[i] ? 1 : 0;
    node.Type = 6;
    node.ID = 0x04036010;
    node.LocId = 0x100 + static_cast<Dword>(i);
    std::snprintf(node.SerialNumber, sizeof(node.SerialNumber), "%s", SerialOf(i).c_str());
    std::snprintf(node.Description, sizeof(node.Description), "%s", DescriptionOf(i).c_str());
    node.ftHandle = fake.open[i] ? HandleOf(i) : nullptr;
  }
  *numDevs = static_cast<Dword>(fake.devices);
  return kOk;
}

// Takes arg as a serial number whatever flags says; flags is only recorded. The match is exact:
// with two devices FK000002B opens index 1. An unknown serial leaves handle unwritten.
FAKE_EXPORT Status FT_OpenEx(void* arg, Dword flags, Handle* handle) {
  const std::string serial = static_cast<const char*>(arg);
  Record("FT_OpenEx(" + serial + "," + std::to_string(flags) + ")");
  Fake& fake = State();
  for (int i = 0; i < fake.devices; ++i) {
    if (serial == SerialOf(i)) {
      fake.open[i] = true;
      *handle = HandleOf(i);
      return kOk;
    }
  }
  return kNotFound;
}

FAKE_EXPORT Status FT_Close(Handle handle) {
  // Recorded before the flag is cleared, since Name would show a closed handle as #?.
  Record("FT_Close(" + Name(handle) + ")");
  const int device = DeviceOf(handle);
  if (device < 0) return kInvalidHandle;
  State().open[device] = false;
  return kOk;
}

// The call is recorded before the handle is checked, so a refused call is in the list too.
FAKE_EXPORT Status FT_ResetDevice(Handle handle) {
  Record("FT_ResetDevice(" + Name(handle) + ")");
  return DeviceOf(handle) < 0 ? kInvalidHandle : kOk;
}

FAKE_EXPORT Status FT_GetQueueStatus(Handle handle, Dword* rxBytes) {
  Record("FT_GetQueueStatus(" + Name(handle) + ")");
  if (DeviceOf(handle) < 0) return kInvalidHandle;
  *rxBytes = static_cast<Dword>(State().answer.size());
  return kOk;
}

FAKE_EXPORT Status FT_Read(Handle handle, void* buffer, Dword toRead, Dword* read) {
  Record("FT_Read(" + Name(handle) + "," + std::to_string(toRead) + ")");
  if (DeviceOf(handle) < 0) return kInvalidHandle;
  Fake& fake = State();
  Dword count = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // Does not wait for more: with 2 bytes queued and 5 asked for, it hands over 2 and still returns
  // kOk, so the caller must look at read.
  while (count < toRead && !fake.answer.empty()) {
    out[count++] = fake.answer.front();
    fake.answer.pop_front();
  }
  *read = count;
  return kOk;
}

FAKE_EXPORT Status FT_Write(Handle handle, void* buffer, Dword toWrite, Dword* written) {
  Record("FT_Write(" + Name(handle) + "," + Hex(buffer, toWrite) + ")");
  if (DeviceOf(handle) < 0) return kInvalidHandle;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Only the first byte of a write is looked at: AA 01 queues FA AA, while 01 AA queues nothing.
  if (toWrite > 0 && (bytes[0] == 0xAA || bytes[0] == 0xAB)) {
    State().answer.push_back(0xFA);
    State().answer.push_back(bytes[0]);
  }
  *written = toWrite;
  return kOk;
}

FAKE_EXPORT Status FT_Purge(Handle handle, Ulong mask) {
  Record("FT_Purge(" + Name(handle) + "," + std::to_string(mask) + ")");
  if (DeviceOf(handle) < 0) return kInvalidHandle;
  // Bit 0 selects the receive side, so masks 1 and 3 drop the queued answers and mask 2 leaves
  // them.
  if (mask & 1) State().answer.clear();
  return kOk;
}

FAKE_EXPORT Status FT_SetUSBParameters(Handle handle, Ulong inSize, Ulong outSize) {
  Record("FT_SetUSBParameters(" + Name(handle) + "," + std::to_string(inSize) + "," +
         std::to_string(outSize) + ")");
  return DeviceOf(handle) < 0 ? kInvalidHandle : kOk;
}

FAKE_EXPORT Status FT_SetChars(Handle handle, Uchar eventChar, Uchar eventEnabled, Uchar errorChar,
                               Uchar errorEnabled) {
  // to_string promotes the Uchar values to int, so they are recorded as decimal numbers, not
  // characters: 0x0A shows as 10.
  Record("FT_SetChars(" + Name(handle) + "," + std::to_string(eventChar) + "," +
         std::to_string(eventEnabled) + "," + std::to_string(errorChar) + "," +
         std::to_string(errorEnabled) + ")");
  return DeviceOf(handle) < 0 ? kInvalidHandle : kOk;
}

FAKE_EXPORT Status FT_SetTimeouts(Handle handle, Ulong readMs, Ulong writeMs) {
  Record("FT_SetTimeouts(" + Name(handle) + "," + std::to_string(readMs) + "," +
         std::to_string(writeMs) + ")");
  return DeviceOf(handle) < 0 ? kInvalidHandle : kOk;
}

FAKE_EXPORT Status FT_SetLatencyTimer(Handle handle, Uchar timerMs) {
  Record("FT_SetLatencyTimer(" + Name(handle) + "," + std::to_string(timerMs) + ")");
  return DeviceOf(handle) < 0 ? kInvalidHandle : kOk;
}

#if !defined(FAKE_FTD2XX_LEAVE_OUT_SET_BIT_MODE)
FAKE_EXPORT Status FT_SetBitMode(Handle handle, Uchar mask, Uchar mode) {
  Record("FT_SetBitMode(" + Name(handle) + "," + std::to_string(mask) + "," + std::to_string(mode) +
         ")");
  return DeviceOf(handle) < 0 ? kInvalidHandle : kOk;
}
// Sits inside the condition because the function does not exist when it is left out.
static_assert(std::is_same_v<decltype(&FT_SetBitMode), SetBitModeFn>);
#endif

// The stand-in's calls have exactly the types the loader expects.
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), CreateDeviceInfoListFn>);
// A lookup by name checks no types, so without these a mismatch would show only as a bad call at
// run time.
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoList), GetDeviceInfoListFn>);
static_assert(std::is_same_v<decltype(&FT_OpenEx), OpenExFn>);
static_assert(std::is_same_v<decltype(&FT_Close), CloseFn>);
static_assert(std::is_same_v<decltype(&FT_ResetDevice), ResetDeviceFn>);
static_assert(std::is_same_v<decltype(&FT_GetQueueStatus), GetQueueStatusFn>);
static_assert(std::is_same_v<decltype(&FT_Read), ReadFn>);
static_assert(std::is_same_v<decltype(&FT_Write), WriteFn>);
static_assert(std::is_same_v<decltype(&FT_Purge), PurgeFn>);
static_assert(std::is_same_v<decltype(&FT_SetUSBParameters), SetUSBParametersFn>);
static_assert(std::is_same_v<decltype(&FT_SetChars), SetCharsFn>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), SetTimeoutsFn>);
static_assert(std::is_same_v<decltype(&FT_SetLatencyTimer), SetLatencyTimerFn>);
