// Count direction, index length, index position, output circuit and hysteresis.
#include <algorithm>

#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/param_rules.h"
#include "params/parameters.h"
#include "params/two_wire_steps.h"
#include "ui/station.h"

namespace enc {

namespace {

// After a pulse-link write: apply and store, confirm, settle.
void StorePulseWrite(Station& st, Image& icon) {
  st.clock.SleepMs(100);
  if (CommandApplyStore(st)) SetOkPicture(st, icon);
  st.clock.SleepMs(300);
}

void CountDirectionPulse(Station& st) {
  const int choice = st.form.ComboBox3.ItemIndex();
  // Without a chosen direction there is nothing to write.
  if ((choice == 0 || choice == 1) && PulseRead(st, reg::kRead8, reg::kIndexLength)) {
    const bool standard = choice == 0;
    const uint8_t code = DirectionCodeFor(st.enc.Kind, st.pulse.PulseValue, standard);
    if (PulseWrite(st, reg::kWrite8, reg::kDirectionCode, code)) {
      st.clock.SleepMs(100);
      if (CommandApplyStore(st)) {
        SetOkPicture(st, st.form.Image11);
        st.enc.CountStandard = standard ? 1 : 0;
      }
      st.clock.SleepMs(300);
    }
  }
  ReadEncoderStatus(st);
}

void CountDirectionTwoWire(Station& st) {
  const int choice = st.form.ComboBox3.ItemIndex();
  bool chain = choice == 0 || choice == 1;
  const uint8_t old = ChainRead(st, reg::kTwDirection, chain);
  // Bits 0-3 and 6 kept, bit 4 cleared, bit 5 the direction.
  const uint8_t value = static_cast<uint8_t>((old & 0x4F) | (choice == 0 ? 0x20 : 0x00));
  ChainModify(st, reg::kTwResolutionHigh, 0xFF, 0x20, chain);  // bit 5 set while writing
  ChainWriteParity(st, reg::kTwDirection, value, chain);
  ChainModify(st, reg::kTwResolutionHigh, 0x5F, 0x00, chain);  // bits 5 and 7 cleared
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  if (chain) {
    ReadTwoWireParameters(st);
    SetOkPicture(st, st.form.Image11);
  }
}

void IndexLengthPulse(Station& st) {
  const int choice = st.form.ComboBox4.ItemIndex();
  if ((choice == 0 || choice == 1) &&
      PulseWrite(st, reg::kWrite8, reg::kIndexLength, static_cast<uint16_t>(choice))) {
    st.clock.SleepMs(100);
    if (CommandApplyStore(st)) SetOkPicture(st, st.form.Image12);
  }
  st.clock.SleepMs(300);
  // The direction code depends on the index length: write it anew.
  ApplyCountDirection(st);
  st.clock.SleepMs(300);
  // The status read hides every icon; the operator still sees how the direction rewrite went.
  const bool directionShown = st.form.Image11.Visible;
  ReadEncoderStatus(st);
  st.form.Image11.Visible = directionShown;
}

void IndexLengthTwoWire(Station& st) {
  const int choice = st.form.ComboBox4.ItemIndex();
  bool chain = choice == 0 || choice == 1;
  // Bit 4: 1 for 90°el, 0 for 180°el; bits 0-3, 5 and 6 kept.
  ChainModify(st, reg::kTwSpeedClass, 0x6F, choice == 0 ? 0x10 : 0x00, chain);
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  if (chain) {
    ReadTwoWireParameters(st);
    SetOkPicture(st, st.form.Image12);
  }
}

bool ReadPositionWord(Station& st, uint16_t address, uint16_t& word) {
  if (!PulseRead(st, reg::kRead16, address)) return false;
  word = st.pulse.PulseValue;
  return true;
}

void IndexPositionPulse(Station& st) {
  if (PulseWrite(st, reg::kWrite16, reg::kIndexPosition, 0)) {
    st.clock.SleepMs(100);
    CommandApply(st);
  }
  st.clock.SleepMs(100);
  for (int i = 0; i < 3; ++i) {
    PulseRead(st, reg::kRead16, reg::kPositionLow);
    PulseRead(st, reg::kRead16, reg::kPositionHigh);
  }
  uint16_t low = 0;
  uint16_t high = 0;
  if (ReadPositionWord(st, reg::kPositionLow, low) &&
      ReadPositionWord(st, reg::kPositionHigh, high)) {
    // The sign correction uses the resolution known before it is read again below; while none is
    // known yet the correction is skipped.
    uint32_t p = SignCorrected((uint32_t{high} << 16) | low, st.enc.PulseResolution);
    st.monitor.Position = p;
    if (PulseRead(st, reg::kRead16, reg::kResolution)) {
      st.enc.PulseResolution = st.pulse.PulseValue == 0 ? 65536u : st.pulse.PulseValue;
      const uint16_t offset = IndexOffset(p, st.enc.PulseResolution);
      if (PulseWrite(st, reg::kWrite16, reg::kIndexPosition, offset)) {
        StorePulseWrite(st, st.form.Image13);
      }
    }
  }
  ReadEncoderStatus(st);
}

void IndexPositionTwoWire(Station& st) {
  bool ok = I2cCommandPulse(st, reg::kTwCommandStoreAll);
  st.clock.SleepMs(300);
  if (ok) ok = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  if (ok) SetOkPicture(st, st.form.Image13);
}

void OutputCircuitTwoWire(Station& st) {
  const uint8_t value = st.form.ComboBox5.ItemIndex() == 1 ? 1 : 0;
  // A plain byte: the output circuit register carries no parity bit.
  bool chain = I2cWriteByte(st, reg::kTwOutputCircuit, value);
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  if (chain) {
    ReadTwoWireParameters(st);
    SetOkPicture(st, st.form.Image17);
  }
  ReadEncoderStatus(st);
}

void HysteresisTwoWire(Station& st, uint32_t h) {
  bool chain = I2cSelect(st, reg::kTwHysteresisHigh);
  if (chain) {
    I2cReadByte(st, reg::kTwHysteresisHigh);
    // Bits 1-6 kept, bit 7 of h in bit 0.
    const uint8_t high = static_cast<uint8_t>(
        (st.twoWire.TwoWireImage[reg::kTwHysteresisHigh] & 0x7E) | ((h >> 7) & 0x01));
    if (I2cWriteByte(st, reg::kTwHysteresisHigh, SetParityBit(high))) {
      I2cWriteByte(st, reg::kTwHysteresisHigh, SetParityBit(high));
    }
    const uint8_t low = SetParityBit(static_cast<uint8_t>(h & 0x7F));
    chain = I2cWriteByte(st, reg::kTwHysteresisLow, low);
    if (chain) chain = I2cWriteByte(st, reg::kTwHysteresisLow, low);
    if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  }
  st.clock.SleepMs(300);
  if (chain) {
    ReadTwoWireParameters(st);
    SetOkPicture(st, st.form.Image31);
  }
}

}  // namespace

void ApplyCountDirection(Station& st) {
  ParameterChangeFrame(st, st.form.Image11, st.remembered.direction, [&st] {
    if (IsPulseKind(st.enc.Kind)) CountDirectionPulse(st);
    if (IsTwoWireKind(st.enc.Kind)) CountDirectionTwoWire(st);
    return true;
  });
}

void ApplyIndexLength(Station& st) {
  ParameterChangeFrame(st, st.form.Image12, st.remembered.indexLength, [&st] {
    if (IsPulseKind(st.enc.Kind)) IndexLengthPulse(st);
    if (IsTwoWireKind(st.enc.Kind)) IndexLengthTwoWire(st);
    return true;
  });
}

void SetIndexPosition(Station& st) {
  ParameterChangeFrame(st, st.form.Image13, st.remembered.indexPosition, [&st] {
    if (st.enc.Kind == ModelKind::KindRF71) IndexPositionPulse(st);
    if (IsTwoWireKind(st.enc.Kind)) IndexPositionTwoWire(st);
    return true;
  });
}

void ApplyOutputCircuit(Station& st) {
  ParameterChangeFrame(st, st.form.Image17, st.remembered.output, [&st] {
    if (IsTwoWireKind(st.enc.Kind)) OutputCircuitTwoWire(st);
    return true;
  });
}

void ApplyHysteresis(Station& st) {
  if (st.enc.ReadoutBusy) return;
  TForm1& f = st.form;
  int64_t typed = 0;
  if (!ReadIntField(st, f.Edit6, typed)) return;
  const uint32_t h = static_cast<uint32_t>(std::clamp<int64_t>(typed, 0, 252));
  f.Edit6.Text = std::to_string(h);
  ParameterChangeFrame(st, f.Image31, st.remembered.hysteresis, [&st, h] {
    if (IsTwoWireKind(st.enc.Kind)) HysteresisTwoWire(st, h);
    return true;
  });
}

}  // namespace enc
