// The driver calls this system makes on the programming kit: our own declarations of the vendor
// driver's interface. Back-ends: the vendor library loaded at run time, libftdi1, the simulated kit.
#pragma once

#include <cstdint>
#include <string>

#include "kit/reason.h"

namespace enc {

// Driver status; 0 is success. The values are those the vendor driver uses.
using FtStatus = uint32_t;

enum FtStatusCode : FtStatus {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
};

constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;
constexpr uint8_t FT_BITMODE_RESET = 0x00;
constexpr uint8_t FT_BITMODE_MPSSE = 0x02;

// Opaque device handle handed out by OpenEx. 0 is never a valid handle.
using FtHandle = uintptr_t;

// One entry of the device list. Only SerialNumber and Description are read by this system.
struct FtDeviceListInfoNode {
  uint32_t Flags = 0;
  uint32_t Type = 0;
  uint32_t ID = 0;
  uint32_t LocId = 0;
  char SerialNumber[16] = {};
  char Description[64] = {};
  FtHandle ftHandle = 0;
};

class D2xx {
 public:
  virtual ~D2xx() = default;
  // Short name of the back-end for the log: "sim", "d2xx", "libftdi".
  virtual std::string Name() const = 0;
  // What keeps the back-end from reaching a kit at all (library missing, no permission on the
  // USB device), found by the last call; empty when nothing does.
  virtual Reason Problem() const { return {}; }

  virtual FtStatus CreateDeviceInfoList(uint32_t* count) = 0;
  // Fills at most *count entries (the caller's room) and sets *count to the number of devices.
  virtual FtStatus GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) = 0;
  virtual FtStatus OpenEx(const char* serialNumber, uint32_t flags, FtHandle* handle) = 0;
  virtual FtStatus Close(FtHandle handle) = 0;
  virtual FtStatus ResetDevice(FtHandle handle) = 0;
  virtual FtStatus GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting) = 0;
  // Returns within the read timeout even when fewer bytes came.
  virtual FtStatus Read(FtHandle handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) = 0;
  virtual FtStatus Write(FtHandle handle, const void* buffer, uint32_t bytesToWrite,
                         uint32_t* bytesWritten) = 0;
  virtual FtStatus Purge(FtHandle handle, uint32_t mask) = 0;
  virtual FtStatus SetUSBParameters(FtHandle handle, uint32_t inTransferSize,
                                    uint32_t outTransferSize) = 0;
  virtual FtStatus SetChars(FtHandle handle, uint8_t eventChar, uint8_t eventCharEnabled,
                            uint8_t errorChar, uint8_t errorCharEnabled) = 0;
  virtual FtStatus SetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) = 0;
  virtual FtStatus SetLatencyTimer(FtHandle handle, uint8_t timerMs) = 0;
  virtual FtStatus SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) = 0;
};

}  // namespace enc
