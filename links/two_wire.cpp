#include "links/two_wire.h"

#include <bit>

#include "kit/kit_link.h"
#include "links/link_reasons.h"
#include "links/link_state.h"
#include "links/registers.h"

namespace enc {

namespace {

constexpr uint32_t kWaitBeforeOperationMs = 2;
constexpr uint8_t kReadAddress = TwoWireState::DeviceAddress + 1;

void Trace(LinkContext& st, const char* operation, uint8_t device, uint8_t reg, uint32_t data,
           bool ok) {
  st.trace.Add(TraceEntry{st.clock.NowUs(), "two-wire", operation, device, reg, data, ok});
}

// Wait, purge and one write of the bytes with start, acknowledges, redrive and hold; the status
// goes to LastStatus and a failure is logged. The pins are not yet released.
bool SendBytes(LinkContext& st, const uint8_t* bytes, size_t count, bool withStop) {
  KitLink& kit = st.kit;
  st.clock.SleepMs(kWaitBeforeOperationMs);
  const FtHandle handle = kit.CurrentHandle();
  kit.driver->Purge(handle, FT_PURGE_RX | FT_PURGE_TX);  // status ignored on purpose
  const FtStatus status = ShiftOut(kit, handle, bytes, count,
                                   Shift::Start | (withStop ? Shift::Stop : Shift::None) |
                                       Shift::AckPerByte | Shift::HoldAfter | Shift::RedrivePerByte);
  kit.LastStatus = status;
  if (status != FT_OK) ReportStatus(kit, status, "SPI_WriteBytes");
  return status == FT_OK;
}

bool WriteFrame(LinkContext& st, const char* operation, uint8_t reg, uint8_t value, bool withStop) {
  const uint8_t bytes[] = {TwoWireState::DeviceAddress, reg, value};
  const bool ok = SendBytes(st, bytes, sizeof bytes, withStop);
  ReleasePins(st.kit, st.kit.CurrentHandle());
  Trace(st, operation, TwoWireState::DeviceAddress, reg, value, ok);
  return ok;
}

}  // namespace

uint8_t SetParityBit(uint8_t value) {
  const auto low = static_cast<uint8_t>(value & 0x7F);
  return (std::popcount(low) % 2) != 0 ? static_cast<uint8_t>(low | 0x80) : low;
}

bool I2cSelect(LinkContext& st, uint8_t reg) {
  const uint8_t bytes[] = {TwoWireState::DeviceAddress, reg};
  const bool ok = SendBytes(st, bytes, sizeof bytes, false);
  ReleasePins(st.kit, st.kit.CurrentHandle());
  Trace(st, "select", TwoWireState::DeviceAddress, reg, 0, ok);
  return ok;
}

bool I2cReadByte(LinkContext& st, uint8_t reg) {
  KitLink& kit = st.kit;
  // The image has one slot per register 0..254; there is nowhere to put a read of 255.
  if (reg >= st.twoWire.TwoWireImage.size()) return false;
  kit.LastStatus = FT_OK;
  const uint8_t bytes[] = {kReadAddress};
  // A failed address phase is logged and the byte is clocked in all the same.
  SendBytes(st, bytes, sizeof bytes, false);
  const FtStatus status = ShiftIn(kit, kit.CurrentHandle(), 1, Shift::AckPerByte | Shift::HoldAfter);
  kit.LastStatus = status;
  // A read that delivered no byte would leave a stale byte in the receive buffer.
  const bool ok = status == FT_OK && kit.BytesReceived >= 1;
  if (ok) {
    st.twoWire.TwoWireImage[reg] = kit.ReceiveBuffer[0];
  } else {
    ReportStatus(kit, status, "SPI_ReadBytes");
  }
  ReleasePins(kit, kit.CurrentHandle());
  Trace(st, "read-byte", kReadAddress, reg, st.twoWire.TwoWireImage[reg], ok);
  return ok;
}

bool I2cEncoderAnswers(LinkContext& st) {
  if (!I2cSelect(st, reg::kTwProbe) || !I2cReadByte(st, reg::kTwProbe)) return false;
  if (reg::IsTwoWireIdentity(st.twoWire.TwoWireImage[reg::kTwProbe])) return true;
  NoteFailure(st.kit, reason::EncoderSilent());
  return false;
}

bool I2cWriteByte(LinkContext& st, uint8_t reg, uint8_t value) {
  return WriteFrame(st, "write-byte", reg, value, false);
}

bool I2cWriteByteStop(LinkContext& st, uint8_t reg, uint8_t value) {
  return WriteFrame(st, "write-stop", reg, value, true);
}

}  // namespace enc
