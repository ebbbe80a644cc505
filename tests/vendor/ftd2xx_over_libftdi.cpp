// A stand-in for the vendor driver library that reaches a real USB kit: its calls go to our
// libftdi1 back-end, which drives the kit through libusb. Under encoder-usb-kit that kit is the
// emulated one, so a program that loads this library by the vendor library's name runs its
// encoder operations through the run-time loader, the vendor interface and a USB stack.
#include <cstring>
#include <type_traits>
#include <vector>

#include "kit/libftdi/libftdi_d2xx.h"
#include "kit/vendor/vendor_api.h"

using namespace enc::vendor;

namespace {

// A C library keeps one state per process.
enc::LibftdiD2xx& Kit() {
  static enc::LibftdiD2xx kit;
  return kit;
}

enc::FtHandle Of(Handle handle) {
  return reinterpret_cast<enc::FtHandle>(handle);
}

}  // namespace

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

STAND_IN_EXPORT Status FT_CreateDeviceInfoList(Dword* numDevs) {
  return Kit().CreateDeviceInfoList(numDevs);
}

// Like the library: fills every device it counted (the caller made room for them).
STAND_IN_EXPORT Status FT_GetDeviceInfoList(DeviceListInfoNode* dest, Dword* numDevs) {
  if (dest == nullptr || numDevs == nullptr) return enc::FT_INVALID_PARAMETER;
  uint32_t count = 0;
  Kit().GetDeviceInfoList(nullptr, &count);
  std::vector<enc::FtDeviceListInfoNode> nodes(64);
  count = static_cast<uint32_t>(nodes.size());
  const Status status = Kit().GetDeviceInfoList(nodes.data(), &count);
  for (uint32_t i = 0; i < count && i < nodes.size(); ++i) {
    DeviceListInfoNode& to = dest[i];
    std::memset(&to, 0, sizeof to);
    to.Flags = nodes[i].Flags;
    to.Type = 6;  // a dual-channel high-speed chip
    to.ID = nodes[i].ID;
    to.LocId = nodes[i].LocId;
    std::memcpy(to.SerialNumber, nodes[i].SerialNumber, sizeof to.SerialNumber);
    std::memcpy(to.Description, nodes[i].Description, sizeof to.Description);
    to.ftHandle = reinterpret_cast<Handle>(nodes[i].ftHandle);
  }
  *numDevs = count;
  return status;
}

STAND_IN_EXPORT Status FT_OpenEx(void* arg, Dword flags, Handle* handle) {
  enc::FtHandle opened = 0;
  const Status status = Kit().OpenEx(static_cast<const char*>(arg), flags, &opened);
  *handle = reinterpret_cast<Handle>(opened);
  return status;
}

STAND_IN_EXPORT Status FT_Close(Handle handle) {
  return Kit().Close(Of(handle));
}

STAND_IN_EXPORT Status FT_ResetDevice(Handle handle) {
  return Kit().ResetDevice(Of(handle));
}

STAND_IN_EXPORT Status FT_GetQueueStatus(Handle handle, Dword* rxBytes) {
  return Kit().GetQueueStatus(Of(handle), rxBytes);
}

STAND_IN_EXPORT Status FT_Read(Handle handle, void* buffer, Dword toRead, Dword* read) {
  return Kit().Read(Of(handle), buffer, toRead, read);
}

STAND_IN_EXPORT Status FT_Write(Handle handle, void* buffer, Dword toWrite, Dword* written) {
  return Kit().Write(Of(handle), buffer, toWrite, written);
}

STAND_IN_EXPORT Status FT_Purge(Handle handle, Ulong mask) {
  return Kit().Purge(Of(handle), mask);
}

STAND_IN_EXPORT Status FT_SetUSBParameters(Handle handle, Ulong inSize, Ulong outSize) {
  return Kit().SetUSBParameters(Of(handle), inSize, outSize);
}

STAND_IN_EXPORT Status FT_SetChars(Handle handle, Uchar eventChar, Uchar eventEnabled,
                                   Uchar errorChar, Uchar errorEnabled) {
  return Kit().SetChars(Of(handle), eventChar, eventEnabled, errorChar, errorEnabled);
}

STAND_IN_EXPORT Status FT_SetTimeouts(Handle handle, Ulong readMs, Ulong writeMs) {
  return Kit().SetTimeouts(Of(handle), readMs, writeMs);
}

STAND_IN_EXPORT Status FT_SetLatencyTimer(Handle handle, Uchar timerMs) {
  return Kit().SetLatencyTimer(Of(handle), timerMs);
}

STAND_IN_EXPORT Status FT_SetBitMode(Handle handle, Uchar mask, Uchar mode) {
  return Kit().SetBitMode(Of(handle), mask, mode);
}

// The stand-in's calls have exactly the types the loader expects.
static_assert(std::is_same_v<decltype(&FT_OpenEx), OpenExFn>);
static_assert(std::is_same_v<decltype(&FT_Read), ReadFn>);
static_assert(std::is_same_v<decltype(&FT_Write), WriteFn>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoList), GetDeviceInfoListFn>);
