// The MPSSE command engine: set-up and echo check, byte shifting and the timed pin sequences of
// the two-wire bus. Each operation gathers its commands in MpsseBuffer and sends them in one write.
#include <algorithm>

#include "kit/kit_link.h"

namespace enc {

namespace {

// Low pin byte: SK bit 0, DO bit 1, DI bit 2, CS bit 3.
constexpr uint8_t kAllOutputs = 0x0B;  // SK, DO, CS driven
constexpr uint8_t kClockOnly = 0x01;   // data line released
constexpr uint8_t kCalLineBit = 0x04;  // high pin byte

// Longest wait for the chip's answer to an echo command. A chip answers within microseconds; a
// kit that stays silent this long is not running its command processor.
constexpr uint32_t kEchoWaitMs = 500;
constexpr uint32_t kEchoPollMs = 1;

void AppendPins(KitLink& kit, uint32_t times, uint8_t value, uint8_t direction) {
  for (uint32_t i = 0; i < times; ++i) {
    kit.MpsseBuffer.insert(kit.MpsseBuffer.end(), {0x80, value, direction});
  }
}

// Sends MpsseBuffer in one write and empties it. A write that took fewer bytes than it was given
// sent half a command stream: that is an I/O error, whatever the driver said.
FtStatus Send(KitLink& kit, FtHandle handle) {
  const auto size = static_cast<uint32_t>(kit.MpsseBuffer.size());
  uint32_t written = 0;
  FtStatus st = kit.driver->Write(handle, kit.MpsseBuffer.data(), size, &written);
  kit.MpsseBuffer.clear();
  ++kit.counters.writes;
  kit.counters.bytesWritten += written;
  kit.counters.lastWriteSize = size;
  if (st == FT_OK && written < size) st = FT_IO_ERROR;
  return st;
}

FtStatus ReadInto(KitLink& kit, FtHandle handle, uint8_t* buffer, uint32_t wanted, uint32_t& got) {
  got = 0;
  const FtStatus st = kit.driver->Read(handle, buffer, wanted, &got);
  got = std::min(got, wanted);
  ++kit.counters.reads;
  kit.counters.bytesRead += got;
  return st;
}

// Empties the receive queue into SyncBuffer, a buffer's worth at a time.
FtStatus DrainQueue(KitLink& kit, FtHandle handle, uint32_t waiting) {
  FtStatus status = FT_OK;
  while (waiting > 0) {
    const uint32_t chunk = std::min<uint32_t>(waiting, kit.SyncBuffer.size());
    uint32_t got = 0;
    status |= ReadInto(kit, handle, kit.SyncBuffer.data(), chunk, got);
    kit.SyncCount = got;
    if (status != FT_OK || got == 0) break;
    waiting -= got;
  }
  return status;
}

// Sends one invalid command and looks for the chip's answer 0xFA and the same byte.
bool EchoCheck(KitLink& kit, FtHandle handle, uint8_t command, const char* label) {
  kit.MpsseBuffer.clear();
  kit.MpsseBuffer.push_back(command);
  FtStatus status = Send(kit, handle);
  uint32_t waiting = 0;
  if (status == FT_OK) {
    for (uint32_t waited = 0;; waited += kEchoPollMs) {
      status = kit.driver->GetQueueStatus(handle, &waiting);
      if (status != FT_OK || waiting > 0 || waited >= kEchoWaitMs) break;
      kit.clock->SleepMs(kEchoPollMs);
    }
  }
  kit.SyncCount = 0;
  if (status == FT_OK && waiting > 0) {
    const uint32_t wanted = std::min<uint32_t>(waiting, kit.SyncBuffer.size());
    uint32_t got = 0;
    status = ReadInto(kit, handle, kit.SyncBuffer.data(), wanted, got);
    kit.SyncCount = got;
  }
  for (uint32_t i = 0; i + 1 < kit.SyncCount; ++i) {
    if (kit.SyncBuffer[i] == 0xFA && kit.SyncBuffer[i + 1] == command) {
      kit.LastStatus = status;
      return true;
    }
  }
  kit.LastStatus = status;
  ReportStatus(kit, status, label);
  // The driver answered but the chip did not echo: the kit's command processor is not running.
  if (status == FT_OK) NoteFailure(kit, reason::KitSetupFailed());
  return false;
}

}  // namespace

FtHandle KitLink::CurrentHandle() const {
  if (CurrentDevice < 0 || CurrentDevice >= static_cast<int>(DeviceTable.size())) return 0;
  return DeviceTable[static_cast<size_t>(CurrentDevice)].handle;
}

bool MpsseInit(KitLink& kit, FtHandle handle, KitType type) {
  D2xx& drv = *kit.driver;
  kit.MpsseBuffer.clear();
  FtStatus status = drv.ResetDevice(handle);
  uint32_t waiting = 0;
  const FtStatus queueStatus = drv.GetQueueStatus(handle, &waiting);
  if (status == FT_OK && queueStatus == FT_OK && waiting > 0) {
    status |= DrainQueue(kit, handle, waiting);
  }
  status |= queueStatus;
  status |= drv.SetUSBParameters(handle, 16384, 16384);
  status |= drv.SetChars(handle, 0, 0, 0, 0);
  status |= drv.SetTimeouts(handle, 300, 300);
  status |= drv.SetLatencyTimer(handle, 1);
  status |= drv.SetBitMode(handle, 0x00, FT_BITMODE_RESET);
  status |= drv.SetBitMode(handle, 0x00, FT_BITMODE_MPSSE);
  kit.LastStatus = status;
  if (status != FT_OK) {
    ReportStatus(kit, status, "RF71_SPI_Initial");
    return false;
  }
  kit.clock->SleepMs(50);

  if (!EchoCheck(kit, handle, 0xAA, "synchronization MPSSE with command '0xAA'")) return false;
  if (!EchoCheck(kit, handle, 0xAB, "synchronization MPSSE with command '0xAB'")) return false;

  // 60 MHz base clock, adaptive and three-phase clocking off.
  kit.MpsseBuffer.insert(kit.MpsseBuffer.end(), {0x8A, 0x97, 0x8D});
  status = Send(kit, handle);
  if (status == FT_OK) {
    if (type == KitType::TwoWire) kit.ClockDivisor = 299;
    if (type == KitType::PulseLink) kit.ClockDivisor = 936;
    AppendPins(kit, 1, kAllOutputs, kAllOutputs);
    kit.MpsseBuffer.insert(kit.MpsseBuffer.end(),
                           {0x86, static_cast<uint8_t>(kit.ClockDivisor & 0xFF),
                            static_cast<uint8_t>((kit.ClockDivisor >> 8) & 0xFF)});
    status = Send(kit, handle);
  }
  if (status == FT_OK) {
    kit.clock->SleepMs(20);
    kit.MpsseBuffer.push_back(0x85);  // loop-back off
    status = Send(kit, handle);
  }
  kit.LastStatus = status;
  if (status != FT_OK) {
    // The clock set-up did not reach the chip: the kit is not usable.
    ReportStatus(kit, status, "RF71_SPI_Initial");
    return false;
  }
  kit.clock->SleepMs(30);
  return true;
}

void BusStart(KitLink& kit) {
  const uint32_t d = kit.ClockDivisor;
  AppendPins(kit, d / 12, 0x03, kAllOutputs);
  AppendPins(kit, d / 24, 0x01, kAllOutputs);
  AppendPins(kit, d / 24, 0x00, kAllOutputs);
}

void BusStop(KitLink& kit) {
  const uint32_t d = kit.ClockDivisor;
  AppendPins(kit, d / 24, 0x00, kAllOutputs);
  AppendPins(kit, d / 24, 0x01, kAllOutputs);
  AppendPins(kit, d / 24, 0x03, kAllOutputs);
  AppendPins(kit, 1, 0x03, 0x00);
}

void AckClock(KitLink& kit) {
  const uint32_t d = kit.ClockDivisor;
  AppendPins(kit, d / 12, 0x00, kClockOnly);
  AppendPins(kit, d / 12, 0x01, kClockOnly);
  AppendPins(kit, d / 12, 0x00, kClockOnly);
}

void BusHold(KitLink& kit) {
  AppendPins(kit, kit.ClockDivisor, 0x00, kClockOnly);
}

FtStatus ShiftOut(KitLink& kit, FtHandle handle, const uint8_t* bytes, size_t count, Shift options) {
  AppendPins(kit, 1, 0x03, kAllOutputs);
  if (Has(options, Shift::Start)) BusStart(kit);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && Has(options, Shift::RedrivePerByte)) AppendPins(kit, 1, 0x00, kAllOutputs);
    kit.MpsseBuffer.insert(kit.MpsseBuffer.end(), {0x11, 0x00, 0x00, bytes[i]});
    if (Has(options, Shift::AckPerByte)) AckClock(kit);
  }
  if (Has(options, Shift::Stop)) BusStop(kit);
  if (Has(options, Shift::HoldAfter)) BusHold(kit);
  return Send(kit, handle);
}

FtStatus ShiftIn(KitLink& kit, FtHandle handle, size_t count, Shift options) {
  kit.BytesReceived = 0;
  if (count > kit.ReceiveBuffer.size()) {
    kit.MpsseBuffer.clear();
    return FT_INVALID_PARAMETER;
  }
  for (size_t i = 0; i < count; ++i) {
    kit.MpsseBuffer.insert(kit.MpsseBuffer.end(), {0x20, 0x00, 0x00});
    if (Has(options, Shift::AckPerByte)) AckClock(kit);
  }
  if (Has(options, Shift::HoldAfter)) BusHold(kit);
  const FtStatus written = Send(kit, handle);
  if (written != FT_OK) return written;
  uint32_t got = 0;
  const FtStatus st =
      ReadInto(kit, handle, kit.ReceiveBuffer.data(), static_cast<uint32_t>(count), got);
  kit.BytesReceived = got;
  return st;
}

FtStatus ReleasePins(KitLink& kit, FtHandle handle) {
  AppendPins(kit, 1, 0x00, 0x00);
  return Send(kit, handle);
}

FtStatus SetHighPins(KitLink& kit, FtHandle handle, uint8_t direction, uint8_t value) {
  kit.MpsseBuffer.insert(kit.MpsseBuffer.end(), {0x82, value, direction});
  return Send(kit, handle);
}

namespace {

bool DriveCalLine(KitLink& kit) {
  kit.LastStatus = SetHighPins(kit, kit.CurrentHandle(), kit.HighPinDirection, kit.HighPinValue);
  if (kit.LastStatus != FT_OK) {
    ReportStatus(kit, kit.LastStatus, "FT_WriteGPIO");
    return false;
  }
  return true;
}

}  // namespace

bool CalLineLow(KitLink& kit) {
  kit.HighPinValue &= static_cast<uint8_t>(~kCalLineBit);
  return DriveCalLine(kit);
}

bool CalLineHigh(KitLink& kit) {
  kit.HighPinValue |= kCalLineBit;
  return DriveCalLine(kit);
}

}  // namespace enc
