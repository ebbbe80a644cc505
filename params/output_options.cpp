// Count direction, index length, index position, output circuit and hysteresis.
#include <algorithm>

#include "form/parameter_rows.h"
#include "form/station.h"
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/field_limits.h"
#include "params/held_values.h"
#include "params/parameters.h"
#include "params/change_frame.h"
#include "params/change_work.h"
#include "params/two_wire_steps.h"
#include "params/typed_changes.h"
#include "rules/param_rules.h"

namespace enc {

namespace {

// Register 0x8054 after an index length write: as the direction rewrite read it, or read now
// where that rewrite wrote nothing (no direction chosen) and so did not read it.
ReadBack IndexLengthHeld(Station& st) {
  // The cached value exists once CountDirectionPulse has read the register, so a second bus read
  // is saved. An empty cache means that read never ran or failed, and the register is then read
  // here.
  if (!st.enc.IndexLengthReadBack) return ReadBack8(st, reg::kIndexLength);
  ReadBack back;
  back.ok = true;
  back.value = *st.enc.IndexLengthReadBack;
  return back;
}

// The index length is read first because the direction code is chosen from the kind, the index
// length and the direction together. Each later step runs only if the one before succeeded; the
// status read at the end runs on every path.
void CountDirectionPulse(Station& st, int choice) {
  Image& icon = st.form.Image11;
  bool stored = false;
  uint8_t code = 0;
  uint16_t indexLength = 0;
  ReadBack back;
  // Without a chosen direction there is nothing to write.
  const bool chosen = choice == 0 || choice == 1;
  if (!chosen) ShowNothingChosen(st, icon, param_name::kDirection);
  if (chosen && StepSucceeded(st, icon, PulseRead(st, reg::kRead8, reg::kIndexLength))) {
    indexLength = st.pulse.PulseValue;
    // Left for IndexLengthPulse, which calls this change right after writing the index length and
    // uses the value as its read back.
    st.enc.IndexLengthReadBack = static_cast<uint8_t>(indexLength & 0xFF);
    code = DirectionCodeFor(st.enc.Kind, indexLength, choice == 0);
    if (StepSucceeded(st, icon, PulseWrite(st, reg::kWrite8, reg::kDirectionCode, code))) {
      st.clock.SleepMs(100);
      stored = StepSucceeded(st, icon, CommandApplyStore(st));
      if (stored) SetOkPicture(st, icon);
      st.clock.SleepMs(300);
      // Read before the status read, while the comparison waits until after it: the status read
      // refills Memo1 and would wipe a line the comparison had put there.
      if (stored) back = ReadBack8(st, reg::kDirectionCode);
    }
  }
  ReadEncoderStatus(st);
  if (stored) ConfirmPulseDirection(st, code, indexLength, choice, back);
}

void CountDirectionTwoWire(Station& st, int choice) {
  Image& icon = st.form.Image11;
  // The flag carries success from step to step. With nothing chosen it starts false, so neither
  // the store command nor the confirmation runs.
  bool chain = choice == 0 || choice == 1;
  if (!chain) ShowNothingChosen(st, icon, param_name::kDirection);
  // The old byte is needed for the bits that must survive. For example, 0xB3 gives 0x03 after the
  // mask, so entry 0 writes 0x23 and entry 1 writes 0x03, each before parity; bit 7 is dropped
  // because the parity bit takes its place.
  const uint8_t old = ChainRead(st, reg::kTwDirection, chain);
  // Bits 0-3 and 6 kept, bit 4 cleared, bit 5 the direction.
  const uint8_t value = static_cast<uint8_t>((old & 0x4F) | (choice == 0 ? 0x20 : 0x00));
  ChainModify(st, reg::kTwResolutionHigh, 0xFF, 0x20, chain);  // bit 5 set while writing
  // Has to stay between the two changes of the high resolution register, since bit 5 there is set
  // only for the duration of this write.
  ChainWriteParity(st, reg::kTwDirection, value, chain);
  ChainModify(st, reg::kTwResolutionHigh, 0x5F, 0x00, chain);  // bits 5 and 7 cleared
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  if (chain) {
    const ReadBack back = ReadTwoWireBack(st);
    SetOkPicture(st, icon);
    // The byte went out with its parity bit while value still has bit 7 clear, so parity is added
    // here to compare like with like.
    ConfirmTwoWireDirection(st, SetParityBit(value), back);
  }
}

// Writes and stores the index length, then runs the whole direction change, because a direction
// code chosen for the old index length may not fit the new one. That nested change also supplies
// the read back for this one.
void IndexLengthPulse(Station& st, int choice) {
  Image& icon = st.form.Image12;
  const bool chosen = choice == 0 || choice == 1;
  // The list position is itself the register value, 0 or 1. With no selection the cast yields a
  // meaningless byte, but the test of chosen keeps it from being written.
  const auto value = static_cast<uint8_t>(choice);
  bool stored = false;
  if (!chosen) ShowNothingChosen(st, icon, param_name::kIndexLength);
  if (chosen && StepSucceeded(st, icon, PulseWrite(st, reg::kWrite8, reg::kIndexLength, value))) {
    st.clock.SleepMs(100);
    stored = StepSucceeded(st, icon, CommandApplyStore(st));
    if (stored) SetOkPicture(st, icon);
  }
  st.clock.SleepMs(300);
  // The direction code depends on the index length: write it anew. Its first step reads the
  // index length back.
  st.enc.IndexLengthReadBack.reset();
  // Runs even if the index length was not written, and takes the direction from ComboBox3 at that
  // moment.
  ApplyCountDirection(st);
  st.clock.SleepMs(300);
  ReadBack back;
  if (stored) back = IndexLengthHeld(st);
  // The status read hides every icon; the operator still sees how the direction rewrite went.
  const bool directionShown = st.form.Image11.Visible;
  ReadEncoderStatus(st);
  st.form.Image11.Visible = directionShown;
  if (stored) ConfirmPulseIndexLength(st, value, back);
}

// Unlike the pulse kinds, the direction byte does not depend on the index length here, so one
// register is changed and no direction rewrite follows.
void IndexLengthTwoWire(Station& st, int choice) {
  Image& icon = st.form.Image12;
  bool chain = choice == 0 || choice == 1;
  if (!chain) ShowNothingChosen(st, icon, param_name::kIndexLength);
  // Bit 4: 1 for 90°el, 0 for 180°el; bits 0-3, 5 and 6 kept.
  const uint8_t written =
      ChainModify(st, reg::kTwSpeedClass, 0x6F, choice == 0 ? 0x10 : 0x00, chain);
  // ChainModify has already merged the bit: a register value of 0x0A becomes 0x1A for entry 0 and
  // stays 0x0A for entry 1, before any parity. Its result is kept for the comparison below.
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  if (chain) {
    const ReadBack back = ReadTwoWireBack(st);
    SetOkPicture(st, icon);
    ConfirmTwoWireIndexLength(st, written, back);
  }
}

// Copies the value out at once, because the next PulseRead reuses PulseValue. On failure word
// keeps what it had.
bool ReadPositionWord(Station& st, uint16_t address, uint16_t& word) {
  if (!PulseRead(st, reg::kRead16, address)) return false;
  word = st.pulse.PulseValue;
  return true;
}

// Makes the present position the index: the index position is set to zero, the position is read,
// and the offset computed from it and the resolution is written and stored.
void IndexPositionPulse(Station& st) {
  Image& icon = st.form.Image13;
  bool stored = false;
  uint16_t offset = 0;
  ReadBack back;
  // Zero is applied but not stored, so that the position read below does not include the previous
  // offset.
  if (PulseWrite(st, reg::kWrite16, reg::kIndexPosition, 0)) {
    st.clock.SleepMs(100);
    CommandApply(st);
  }
  st.clock.SleepMs(100);
  // The results of these reads are discarded; only the pair read after the loop enters the
  // calculation.
  for (int i = 0; i < 3; ++i) {
    PulseRead(st, reg::kRead16, reg::kPositionLow);
    PulseRead(st, reg::kRead16, reg::kPositionHigh);
  }
  // The position arrives as two 16-bit words: high 0x0001 and low 0x0010 join to 0x00010010, which
  // is 65552. If the low word fails, the high one is not requested.
  uint16_t low = 0;
  uint16_t high = 0;
  if (StepSucceeded(st, icon,
                    ReadPositionWord(st, reg::kPositionLow, low) &&
                        ReadPositionWord(st, reg::kPositionHigh, high))) {
    // The sign correction uses the resolution known before it is read again below; while none is
    // known yet the correction is skipped.
    uint32_t p = SignCorrected((uint32_t{high} << 16) | low, st.enc.PulseResolution);
    st.monitor.Position = p;
    if (StepSucceeded(st, icon, PulseRead(st, reg::kRead16, reg::kResolution))) {
      // A 16-bit register cannot hold 65536, so a reading of 0 stands for it. This also keeps a
      // zero resolution out of the offset calculation.
      st.enc.PulseResolution = st.pulse.PulseValue == 0 ? 65536u : st.pulse.PulseValue;
      offset = IndexOffset(p, st.enc.PulseResolution);
      if (StepSucceeded(st, icon, PulseWrite(st, reg::kWrite16, reg::kIndexPosition, offset))) {
        st.clock.SleepMs(100);
        stored = StepSucceeded(st, icon, CommandApplyStore(st));
        if (stored) SetOkPicture(st, icon);
        st.clock.SleepMs(300);
        if (stored) back = ReadBack16(st, reg::kIndexPosition);
      }
    }
  }
  ReadEncoderStatus(st);
  if (stored) ConfirmIndexPosition(st, offset, back);
}

// Both store commands are needed in this order, each followed by its pause. The second is skipped
// if the first fails, and the icon then keeps the failure picture set before the work began.
void IndexPositionTwoWire(Station& st) {
  bool ok = I2cCommandPulse(st, reg::kTwCommandStoreAll);
  st.clock.SleepMs(300);
  if (ok) ok = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  // The store commands have nothing to read back; that the encoder still answers its identity
  // shows the bus reached one.
  if (ok) ok = StepSucceeded(st, st.form.Image13, I2cEncoderAnswers(st));
  if (ok) SetOkPicture(st, st.form.Image13);
}

void OutputCircuitTwoWire(Station& st, int choice) {
  Image& icon = st.form.Image17;
  const uint8_t value = choice == 1 ? 1 : 0;
  // A plain byte: the output circuit register carries no parity bit.
  bool chain = I2cWriteByte(st, reg::kTwOutputCircuit, value);
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  ReadBack back;
  // One check covers both the register write and the store command; a failure of either leaves
  // back unfilled, and the comparison at the end is skipped.
  if (StepSucceeded(st, icon, chain)) {
    back = ReadTwoWireBack(st);
    SetOkPicture(st, icon);
  }
  ReadEncoderStatus(st);
  if (chain) ConfirmOutputCircuit(st, value, back);
}

// Splits h over two registers: bits 0-6 go into the low one, bit 7 into bit 0 of the high one. For
// h = 200 (0xC8) the low byte is 0x48 and the high bit is 1, before parity;
// ShowTwoWireSpeedAndHysteresis joins them the same way.
void HysteresisTwoWire(Station& st, uint32_t h) {
  Image& icon = st.form.Image31;
  // The high register is selected before it is read, because its other bits must be carried over.
  // If the selection fails, nothing is written.
  bool chain = I2cSelect(st, reg::kTwHysteresisHigh);
  // Steps whose failure the sequence goes on from; the change still fails with them, since a
  // high byte built from a failed read may have changed bits 1-6.
  bool steps = chain;
  uint8_t high = 0;
  uint8_t low = 0;
  if (chain) {
    steps = StepSucceeded(st, icon, I2cReadByte(st, reg::kTwHysteresisHigh));
    // Bits 1-6 kept, bit 7 of h in bit 0.
    high = SetParityBit(static_cast<uint8_t>(
        (st.twoWire.TwoWireImage[reg::kTwHysteresisHigh] & 0x7E) | ((h >> 7) & 0x01)));
    bool highWritten = StepSucceeded(st, icon, I2cWriteByte(st, reg::kTwHysteresisHigh, high));
    if (highWritten) {
      highWritten = StepSucceeded(st, icon, I2cWriteByte(st, reg::kTwHysteresisHigh, high));
    }
    // A failed read or high byte write is remembered here but does not stop the low byte or the
    // store command; chain alone decides about those.
    steps = steps && highWritten;
    low = SetParityBit(static_cast<uint8_t>(h & 0x7F));
    chain = I2cWriteByte(st, reg::kTwHysteresisLow, low);
    if (chain) chain = I2cWriteByte(st, reg::kTwHysteresisLow, low);
    if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  }
  st.clock.SleepMs(300);
  if (chain) {
    const ReadBack back = ReadTwoWireBack(st);
    // The sequence may have run to its end with an earlier step failed. The OK picture and the
    // comparison are then withheld, so the change still counts as failed.
    if (steps) {
      SetOkPicture(st, icon);
      ConfirmHysteresis(st, low, high, back);
    }
  }
}

}  // namespace

// Runs the variant that fits the connected kind's link. The result is true even for a kind without
// a link, so the surrounding frame goes on to show the icon and restart the monitor.
bool WorkOnLink(Station& st, ParameterKey key, int choice, void (*pulseLink)(Station&, int),
                void (*twoWire)(Station&, int)) {
  switch (Family(st).link) {
    case FamilyLink::PulseLink: pulseLink(st, choice); break;
    case FamilyLink::TwoWire: twoWire(st, choice); break;
    case FamilyLink::None: ShowNotOffered(st, RowOf(key)); break;
  }
  return true;
}

bool DirectionWork(Station& st, int choice) {
  return WorkOnLink(st, ParameterKey::Direction, choice, CountDirectionPulse,
                    CountDirectionTwoWire);
}

bool IndexLengthWork(Station& st, int choice) {
  return WorkOnLink(st, ParameterKey::IndexLength, choice, IndexLengthPulse, IndexLengthTwoWire);
}

namespace {

bool IndexPositionWork(Station& st) {
  const FamilyProfile& family = Family(st);
  // Must come before the link test below, which sends every link other than two-wire down the
  // pulse path.
  if (!family.indexPosition) return ShowNotOffered(st, RowOf(ParameterKey::IndexPosition));
  if (family.link == FamilyLink::TwoWire) {
    IndexPositionTwoWire(st);
  } else {
    IndexPositionPulse(st);
  }
  return true;
}

}  // namespace

bool OutputWork(Station& st, int choice) {
  // The work below speaks two-wire only, so this test is what keeps other kinds from reaching it.
  if (!Family(st).outputCircuit) return ShowNotOffered(st, RowOf(ParameterKey::Output));
  OutputCircuitTwoWire(st, choice);
  return true;
}

namespace {

bool HysteresisWork(Station& st, uint32_t h) {
  if (!Family(st).hysteresis) return ShowNotOffered(st, RowOf(ParameterKey::Hysteresis));
  HysteresisTwoWire(st, h);
  return true;
}

ChangeOutcome RunHysteresis(Station& st, int64_t typed) {
  const uint32_t h = PlanHysteresis(typed);
  // The field is set to the planned value before the work starts, so it shows the number being
  // sent even where that differs from the typed one.
  st.form.Edit6.Text = std::to_string(h);
  return RunParameterChange(st, RowOf(ParameterKey::Hysteresis),
                            [&st, h] { return HysteresisWork(st, h); });
}

}  // namespace

void ApplyCountDirection(Station& st) {
  // The list is read inside the work, so the selection that counts is the one present when the
  // work runs. IndexLengthPulse relies on this entry as well.
  RunParameterChange(st, RowOf(ParameterKey::Direction),
                     [&st] { return DirectionWork(st, st.form.ComboBox3.ItemIndex()); });
}

void ApplyIndexLength(Station& st) {
  RunParameterChange(st, RowOf(ParameterKey::IndexLength),
                     [&st] { return IndexLengthWork(st, st.form.ComboBox4.ItemIndex()); });
}

void SetIndexPosition(Station& st) { ChangeIndexPosition(st); }

void ApplyOutputCircuit(Station& st) {
  RunParameterChange(st, RowOf(ParameterKey::Output),
                     [&st] { return OutputWork(st, st.form.ComboBox5.ItemIndex()); });
}

void ApplyHysteresis(Station& st) {
  // A readout fills Edit6 itself; without this test its value could be sent straight back to the
  // encoder.
  if (st.enc.ReadoutBusy) return;
  int64_t typed = 0;
  if (!ReadIntField(st, st.form.Edit6, typed)) return;
  RunHysteresis(st, typed);
}

ChangeOutcome ChangeHysteresis(Station& st, int64_t hysteresis) {
  if (st.enc.ReadoutBusy) return {};
  return RunHysteresis(st, hysteresis);
}

ChangeOutcome ChangeIndexPosition(Station& st) {
  return RunParameterChange(st, RowOf(ParameterKey::IndexPosition),
                            [&st] { return IndexPositionWork(st); });
}

// Takes only the keys whose value is a number; any other key returns an empty outcome and touches
// nothing.
ChangeOutcome ChangeNumber(Station& st, ParameterKey key, int64_t value) {
  switch (key) {
    case ParameterKey::Resolution: return ChangeResolution(st, value);
    case ParameterKey::Interpolation: return ChangeInterpolation(st, value);
    case ParameterKey::Hysteresis: return ChangeHysteresis(st, value);
    default: return {};
  }
}

ChangeOutcome ChangeChoice(Station& st, ParameterKey key, int index) {
  const ParameterRow& row = RowOf(key);
  // Also protects the cast below: rows with limits are number fields and the index position has no
  // list, so neither may be treated as a ComboBox.
  if (st.enc.ReadoutBusy || row.limits != nullptr || key == ParameterKey::IndexPosition) return {};
  auto& box = static_cast<ComboBox&>(FieldOf(st.form, row));
  // The list shows the choice as the operator's selection would, without running its handler.
  ShowInList(st, box, index);
  // The work uses the index passed in, not the list's selection, and shares its functions with the
  // operator's handlers, so both routes write the same registers.
  return RunParameterChange(st, row, [&st, key, index] {
    switch (key) {
      case ParameterKey::Direction: return DirectionWork(st, index);
      case ParameterKey::IndexLength: return IndexLengthWork(st, index);
      case ParameterKey::Output: return OutputWork(st, index);
      case ParameterKey::Speed: return SpeedWork(st, index);
      default: return true;
    }
  });
}

}  // namespace enc
