/*
 * Compares what was written to an encoder register with what the encoder holds afterwards, and
 * shows a failure in the parameter's icon when they differ or the read-back failed. Each Confirm
 * function builds a WriteCheck, with the raw register values and the same values as the page words
 * them, and passes it to Holds for the verdict. Pulse values come from the ReadBack, while most
 * two-wire values come from TwoWireImage, which must therefore be refreshed before the call. After
 * a failure the field shows what the encoder holds, or is emptied when that is unknown.
 */
#include "params/held_values.h"

#include <string>

#include "form/station.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "params/field_limits.h"
#include "rules/monitor_rules.h"
#include "rules/numbers.h"
#include "rules/param_rules.h"

namespace enc {

namespace {

// Ends the compare: true when the encoder holds what was written, else the cross with its reason.
bool Holds(Station& st, Image& icon, const WriteCheck& check, bool same, const ReadBack& back) {
  // Tested before the comparison, because after a failed read the held value says nothing and a
  // chance match must not pass as confirmed.
  if (!back.ok) {
    ShowReadBackFailed(st, icon, check, back.cause);
    return false;
  }
  if (same) return true;
  ShowRefusedWrite(st, icon, check);
  return false;
}

// 65536 does not fit a 16-bit register, so a register value of 0 stands for it.
uint32_t CountsOf(uint32_t registerValue) {
  return registerValue == 0 ? 65536u : registerValue;
}

// Edit2 (and Edit7 for a linear kind) show the resolution held, or nothing when it is unknown.
void ShowHeldResolution(Station& st, bool known) {
  // Takes the counts from st.enc.PulseResolution, not from the read-back, so that field must
  // already hold the encoder's value.
  TForm1& f = st.form;
  const uint32_t counts = st.enc.PulseResolution;
  if (Family(st).resolution == ResolutionRule::RotaryPulses) {
    // Edit2 shows a quarter of the counts for a rotary kind: 4096 counts show as 1024.
    f.Edit2.Text = known ? std::to_string(counts / 4) : "";
    return;
  }
  f.Edit7.Text = known ? std::to_string(counts) : "";
  // The resolution is the scale length divided by the counts: a length of 1000 µm with 4000 counts
  // would give 0.25 µm.
  f.Edit2.Text = known ? FormatFixed(limits::LinearLimitsOf(st.enc.Kind).length / counts, 4, 8,
                                     DecimalMark(st))
                       : "";
}

// The ComboBox6 entry of a pulse kind whose filter is `filter`; -1 when none has it.
int EntryForFilter(const Station& st, uint32_t filter) {
  // Works backwards: it computes the filter each entry stands for and returns the first entry that
  // matches. For rotary frequencies the result also depends on the present resolution, so the same
  // filter can belong to another entry after a resolution change.
  const ComboBox& box = st.form.ComboBox6;
  for (int i = 0; i < box.Count(); ++i) {
    int entryFilter = LinearEdgeFilter(i);
    if (Family(st).speeds == SpeedTable::RotaryFrequencies) {
      const int32_t limit = Rf71FrequencyLimit(box.Count(), i, st.enc.PulseResolution);
      // An entry without a positive frequency limit gets -1 and is skipped, so it can never match
      // a filter.
      entryFilter = limit > 0 ? EdgeFilterForFrequency(limit) : -1;
    }
    if (entryFilter >= 0 && static_cast<uint32_t>(entryFilter) == filter) return i;
  }
  return -1;
}

uint8_t ImageByte(const Station& st, uint8_t reg) {
  return st.twoWire.TwoWireImage[reg];
}

}  // namespace

void ConfirmPulseResolution(Station& st, uint16_t written, const ReadBack& back) {
  const bool rotary = Family(st).resolution == ResolutionRule::RotaryPulses;
  // Turns a register value into the number on the page. A value of 4096 shows as 1024 for a rotary
  // kind and as 4096 otherwise; 0 shows as 16384 or 65536.
  const auto shown = [rotary](uint32_t value) {
    return std::to_string(rotary ? CountsOf(value) / 4 : CountsOf(value));
  };
  const WriteCheck check{rotary ? param_name::kResolution : param_name::kInterpolation,
                         reg::kResolution,
                         false,
                         std::to_string(written),
                         std::to_string(back.value),
                         shown(written),
                         shown(back.value)};
  if (Holds(st, st.form.Image10, check, back.value == written, back)) return;
  ShowHeldResolution(st, back.ok);
}

void ConfirmTwoWireResolution(Station& st, uint32_t v, const ReadBack& back) {
  // Joins the 18-bit value from 4, 7 and 7 bits, dropping the top bit of the lower two registers.
  // For 4095 the parts are 0, 0x1F and 0x7F.
  const uint32_t held = (uint32_t{ImageByte(st, reg::kTwResolutionHigh) & 0x0Fu} << 14) |
                        (uint32_t{ImageByte(st, reg::kTwResolutionMid) & 0x7Fu} << 7) |
                        (ImageByte(st, reg::kTwResolutionLow) & 0x7Fu);
  // The registers hold the counts less one, hence the +1 before the division: 4095 shows as 1024.
  // The raw texts stay empty until the loop below finds a register that differs.
  WriteCheck check{param_name::kResolution,     reg::kTwResolutionLow,         true, "", "",
                   std::to_string((v + 1) / 4), std::to_string((held + 1) / 4)};
  // The lower two parts are compared with their parity bit included, so a wrong parity bit counts
  // as a difference too.
  const struct {
    uint8_t reg;
    uint8_t written;
    uint8_t held;
  } parts[] = {
      {reg::kTwResolutionLow, SetParityBit(v & 0x7F), ImageByte(st, reg::kTwResolutionLow)},
      {reg::kTwResolutionMid, SetParityBit((v >> 7) & 0x7F), ImageByte(st, reg::kTwResolutionMid)},
      // Bits 14 to 17 of v; the other bits of 0x11 are flags.
      {reg::kTwResolutionHigh, static_cast<uint8_t>((v >> 14) & 0x0F),
       static_cast<uint8_t>(ImageByte(st, reg::kTwResolutionHigh) & 0x0F)},
  };
  bool same = true;
  // Only the first register that differs is named in the failure, in the order low, mid, high.
  for (const auto& part : parts) {
    if (part.written == part.held) continue;
    check.address = part.reg;
    check.written = HexByte(part.written);
    check.held = HexByte(part.held);
    same = false;
    break;
  }
  // The readout has put the resolution held into Edit2.
  if (!Holds(st, st.form.Image10, check, same, back) && !back.ok) st.form.Edit2.Text = "";
}

void ConfirmPulseFilter(Station& st, uint8_t written, const ReadBack& back) {
  ComboBox& box = st.form.ComboBox6;
  // A filter that no entry stands for gives -1. The failure then shows the bare number and the
  // list is left without a choice.
  const int heldEntry = back.ok ? EntryForFilter(st, back.value) : -1;
  const WriteCheck check{param_name::kSpeedFilter,
                         reg::kEdgeDistanceFilter,
                         false,
                         std::to_string(written),
                         std::to_string(back.value),
                         ItemText(box, box.ItemIndex(), std::to_string(written)),
                         ItemText(box, heldEntry, std::to_string(back.value))};
  if (Holds(st, st.form.Image18, check, back.value == written, back)) return;
  // The write was refused, so the state takes the filter the encoder really holds.
  if (back.ok) st.enc.EdgeDistanceFilter = static_cast<uint16_t>(back.value);
  ShowInList(st, box, heldEntry);
}

// The whole byte must match, although only bits 5 and 6 (0x60) carry the class. The same register
// holds the index length in bit 4, so a change there also counts as a refused write.
void ConfirmSpeedClass(Station& st, uint8_t written, const ReadBack& back) {
  ComboBox& box = st.form.ComboBox6;
  const auto held = static_cast<uint8_t>(back.value);
  const int heldEntry = back.ok ? SpeedClassIndex(held, box.Count()) : -1;
  const WriteCheck check{param_name::kSpeedClass,
                         reg::kTwSpeedClass,
                         true,
                         HexByte(written),
                         HexByte(held),
                         ItemText(box, box.ItemIndex(), HexByte(written & 0x60u)),
                         ItemText(box, heldEntry, HexByte(held & 0x60u))};
  if (Holds(st, st.form.Image18, check, held == written, back)) return;
  ShowInList(st, box, heldEntry);
}

void ConfirmPulseDirection(Station& st, uint8_t written, uint16_t indexLength, int choice,
                           const ReadBack& back) {
  EncoderState& e = st.enc;
  ComboBox& box = st.form.ComboBox3;
  // A copy for the lookup to work on: CountStandard changes only once the comparison has decided
  // which value is right.
  uint8_t standard = e.CountStandard;
  const int heldEntry =
      back.ok ? DirectionIndexFor(e.Kind, indexLength, static_cast<uint16_t>(back.value), standard)
              : -1;
  const WriteCheck check{param_name::kDirection,
                         reg::kDirectionCode,
                         false,
                         HexByte(written),
                         HexByte(back.value),
                         ItemText(box, choice, HexByte(written)),
                         ItemText(box, heldEntry, HexByte(back.value))};
  // Kept whatever the verdict, since a successful read always tells the code the encoder holds.
  if (back.ok) e.DirectionCode = static_cast<uint16_t>(back.value);
  if (Holds(st, st.form.Image11, check, back.value == written, back)) {
    e.CountStandard = choice == 0 ? 1 : 0;
    return;
  }
  // The direction the encoder counts in, where its code tells it; else the one known before.
  if (heldEntry >= 0) e.CountStandard = standard;
  ShowInList(st, box, heldEntry);
}

void ConfirmPulseIndexLength(Station& st, uint8_t written, const ReadBack& back) {
  ComboBox& box = st.form.ComboBox4;
  // The register value is itself the list entry, 0 or 1. Any other value has no entry and is shown
  // as a number.
  const int heldEntry = back.ok && back.value <= 1 ? static_cast<int>(back.value) : -1;
  const WriteCheck check{param_name::kIndexLength,
                         reg::kIndexLength,
                         false,
                         std::to_string(written),
                         std::to_string(back.value),
                         ItemText(box, written, std::to_string(written)),
                         ItemText(box, heldEntry, std::to_string(back.value))};
  if (back.ok) st.enc.IndexLengthCode = static_cast<uint16_t>(back.value);
  if (Holds(st, st.form.Image12, check, back.value == written, back)) return;
  ShowInList(st, box, heldEntry);
}

void ConfirmTwoWireDirection(Station& st, uint8_t written, const ReadBack& back) {
  const ComboBox& box = st.form.ComboBox3;
  const uint8_t held = ImageByte(st, reg::kTwDirection);
  // Bit 5 alone picks the entry: 0x20 and 0xA0 give entry 0, 0x00 gives entry 1. The comparison
  // still covers the whole byte, so a failure can show the same entry as both written and held.
  const auto entry = [](uint8_t value) { return (value & 0x20) != 0 ? 0 : 1; };
  const WriteCheck check{param_name::kDirection,
                         reg::kTwDirection,
                         true,
                         HexByte(written),
                         HexByte(held),
                         ItemText(box, entry(written), HexByte(written)),
                         ItemText(box, entry(held), HexByte(held))};
  // Only a failed read-back empties the list here. After a refused write the entry is left as it
  // stands.
  if (!Holds(st, st.form.Image11, check, held == written, back) && !back.ok) {
    ShowInList(st, st.form.ComboBox3, -1);
  }
}

void ConfirmTwoWireIndexLength(Station& st, uint8_t written, const ReadBack& back) {
  const ComboBox& box = st.form.ComboBox4;
  // The index length is bit 4 of the speed class register, so the failure names that register's
  // address.
  const uint8_t held = ImageByte(st, reg::kTwSpeedClass);
  const auto entry = [](uint8_t value) { return (value & 0x10) != 0 ? 0 : 1; };
  const WriteCheck check{param_name::kIndexLength,
                         reg::kTwSpeedClass,
                         true,
                         HexByte(written),
                         HexByte(held),
                         ItemText(box, entry(written), HexByte(written)),
                         ItemText(box, entry(held), HexByte(held))};
  if (!Holds(st, st.form.Image12, check, held == written, back) && !back.ok) {
    ShowInList(st, st.form.ComboBox4, -1);
  }
}

void ConfirmIndexPosition(Station& st, uint16_t written, const ReadBack& back) {
  const WriteCheck check{
      param_name::kIndexPosition, reg::kIndexPosition,        false,
      std::to_string(written),    std::to_string(back.value), std::to_string(written),
      std::to_string(back.value)};
  // The verdict is not needed here: no field is corrected afterwards, and Image13 alone tells the
  // outcome.
  Holds(st, st.form.Image13, check, back.value == written, back);
}

void ConfirmOutputCircuit(Station& st, uint8_t written, const ReadBack& back) {
  const ComboBox& box = st.form.ComboBox5;
  const uint8_t held = ImageByte(st, reg::kTwOutputCircuit);
  // Every value other than 0 counts as entry 1, so two different nonzero bytes show the same text
  // although the comparison fails.
  const auto entry = [](uint8_t value) { return value == 0 ? 0 : 1; };
  const WriteCheck check{param_name::kOutputCircuit,
                         reg::kTwOutputCircuit,
                         true,
                         HexByte(written),
                         HexByte(held),
                         ItemText(box, entry(written), HexByte(written)),
                         ItemText(box, entry(held), HexByte(held))};
  if (!Holds(st, st.form.Image17, check, held == written, back) && !back.ok) {
    ShowInList(st, st.form.ComboBox5, -1);
  }
}

void ConfirmHysteresis(Station& st, uint8_t low, uint8_t high, const ReadBack& back) {
  // Joins the 8-bit value from the low register's seven bits and bit 0 of the high one: 0x48 and
  // 0x01 give 72 + 128 = 200.
  const auto value = [](uint8_t l, uint8_t h) {
    return std::to_string((l & 0x7Fu) | ((h & 0x01u) << 7));
  };
  const uint8_t heldLow = ImageByte(st, reg::kTwHysteresisLow);
  const uint8_t heldHigh = ImageByte(st, reg::kTwHysteresisHigh);
  // A failure names one register: the low one when it differs, otherwise the high one.
  const bool lowSame = heldLow == low;
  WriteCheck check{param_name::kHysteresis,
                   lowSame ? reg::kTwHysteresisHigh : reg::kTwHysteresisLow,
                   true,
                   HexByte(lowSame ? high : low),
                   HexByte(lowSame ? heldHigh : heldLow),
                   value(low, high),
                   value(heldLow, heldHigh)};
  // After a failed read-back the comparison above means nothing, so the address is set to the low
  // register whatever the image holds.
  if (!back.ok) check.address = reg::kTwHysteresisLow;
  if (!Holds(st, st.form.Image31, check, lowSame && heldHigh == high, back) && !back.ok) {
    st.form.Edit6.Text = "";
  }
}

}  // namespace enc
