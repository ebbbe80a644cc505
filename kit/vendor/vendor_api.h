// Our own declarations of the vendor driver library's calls, as its published interface describes
// them, for loading the library at run time. On every platform the library's DWORD and ULONG are
// 32 bits wide (so is its status), its handle is a pointer, and on 32-bit Windows the calls use
// the stdcall convention.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define ENC_VENDOR_CALL __stdcall
#else
#define ENC_VENDOR_CALL
#endif

namespace enc::vendor {

using Dword = uint32_t;
using Ulong = uint32_t;
using Uchar = unsigned char;
using Status = Ulong;
using Handle = void*;

// One entry of the library's device list, laid out as the library fills it.
struct DeviceListInfoNode {
  Ulong Flags;
  Ulong Type;
  Ulong ID;
  Dword LocId;
  char SerialNumber[16];
  char Description[64];
  Handle ftHandle;
};
static_assert(offsetof(DeviceListInfoNode, SerialNumber) == 16);
static_assert(offsetof(DeviceListInfoNode, Description) == 32);
static_assert(offsetof(DeviceListInfoNode, ftHandle) == 96);

extern "C" {
using CreateDeviceInfoListFn = Status(ENC_VENDOR_CALL*)(Dword* numDevs);
using GetDeviceInfoListFn = Status(ENC_VENDOR_CALL*)(DeviceListInfoNode* dest, Dword* numDevs);
using OpenExFn = Status(ENC_VENDOR_CALL*)(void* arg, Dword flags, Handle* handle);
using CloseFn = Status(ENC_VENDOR_CALL*)(Handle handle);
using ResetDeviceFn = Status(ENC_VENDOR_CALL*)(Handle handle);
using GetQueueStatusFn = Status(ENC_VENDOR_CALL*)(Handle handle, Dword* rxBytes);
using ReadFn = Status(ENC_VENDOR_CALL*)(Handle handle, void* buffer, Dword toRead, Dword* read);
using WriteFn = Status(ENC_VENDOR_CALL*)(Handle handle, void* buffer, Dword toWrite,
                                         Dword* written);
using PurgeFn = Status(ENC_VENDOR_CALL*)(Handle handle, Ulong mask);
using SetUSBParametersFn = Status(ENC_VENDOR_CALL*)(Handle handle, Ulong inSize, Ulong outSize);
using SetCharsFn = Status(ENC_VENDOR_CALL*)(Handle handle, Uchar eventChar, Uchar eventEnabled,
                                            Uchar errorChar, Uchar errorEnabled);
using SetTimeoutsFn = Status(ENC_VENDOR_CALL*)(Handle handle, Ulong readMs, Ulong writeMs);
using SetLatencyTimerFn = Status(ENC_VENDOR_CALL*)(Handle handle, Uchar timerMs);
using SetBitModeFn = Status(ENC_VENDOR_CALL*)(Handle handle, Uchar mask, Uchar mode);
}

// The exported names, in the order the loader resolves them.
struct Api {
  CreateDeviceInfoListFn CreateDeviceInfoList = nullptr;
  GetDeviceInfoListFn GetDeviceInfoList = nullptr;
  OpenExFn OpenEx = nullptr;
  CloseFn Close = nullptr;
  ResetDeviceFn ResetDevice = nullptr;
  GetQueueStatusFn GetQueueStatus = nullptr;
  ReadFn Read = nullptr;
  WriteFn Write = nullptr;
  PurgeFn Purge = nullptr;
  SetUSBParametersFn SetUSBParameters = nullptr;
  SetCharsFn SetChars = nullptr;
  SetTimeoutsFn SetTimeouts = nullptr;
  SetLatencyTimerFn SetLatencyTimer = nullptr;
  SetBitModeFn SetBitMode = nullptr;
};

}  // namespace enc::vendor
