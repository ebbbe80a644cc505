// Speed list of ComboBox6 and the speed limit it writes: the edge-distance filter of the pulse
// kinds, the speed class of the two-wire kind.
#include "form/parameter_rows.h"
#include "form/station.h"
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "monitor/monitor.h"
#include "params/change_frame.h"
#include "params/change_work.h"
#include "params/held_values.h"
#include "params/parameters.h"
#include "params/two_wire_steps.h"
#include "rules/param_rules.h"

namespace enc {

namespace {

void FillList(ComboBox& box, const std::vector<std::string>& items) {
  // The control's own clear: no selection and no change event while the list is rebuilt.
  box.Clear();
  for (const auto& item : items) box.AddItem(item);
}

// Filter value for entry `choice` of a pulse kind's list; -1 when the entry has none.
int PulseFilterForChoice(Station& st, int choice) {
  const ComboBox& box = st.form.ComboBox6;
  if (Family(st).speeds == SpeedTable::RotaryFrequencies) {
    // The limit stays in FrequencyLimit even when it is 0 or below; no filter is computed then and
    // the caller gets -1.
    st.enc.FrequencyLimit = Rf71FrequencyLimit(box.Count(), choice, st.enc.PulseResolution);
    if (st.enc.FrequencyLimit <= 0) return -1;
    return EdgeFilterForFrequency(st.enc.FrequencyLimit);
  }
  return LinearEdgeFilter(choice);
}

// A failed register write skips the store and a failed store skips the read-back, so
// ConfirmPulseFilter runs only for a filter that was stored.
void ApplyPulseSpeedLimit(Station& st, int choice) {
  Image& icon = st.form.Image18;
  const int filter = PulseFilterForChoice(st, choice);
  // The register takes one byte, so the low eight bits are what is written and later compared: a
  // filter of 300 would go out as 44. For -1 the byte is 0xFF, but it is not sent.
  const auto written = static_cast<uint8_t>(filter & 0xFF);
  bool stored = false;
  ReadBack back;
  if (filter < 0) ShowNothingChosen(st, icon, param_name::kSpeedFilter);
  if (filter >= 0) {
    st.enc.EdgeDistanceFilter = static_cast<uint16_t>(filter);
    if (StepSucceeded(st, icon, PulseWrite(st, reg::kWrite8, reg::kEdgeDistanceFilter, written))) {
      st.clock.SleepMs(100);
      stored = StepSucceeded(st, icon, CommandApplyStore(st));
      if (stored) SetOkPicture(st, icon);
      st.clock.SleepMs(300);
      if (stored) back = ReadBack8(st, reg::kEdgeDistanceFilter);
    }
  }
  // The status is read on each path, also when nothing was written, and before the confirmation.
  ReadEncoderStatus(st);
  if (stored) ConfirmPulseFilter(st, written, back);
}

void ApplyTwoWireSpeedClass(Station& st, int position) {
  // Positions 1 and 2 set bit 5 or bit 6; any other position, -1 included, gives class 0x00.
  const uint8_t speedClass = position == 1 ? 0x20 : position == 2 ? 0x40 : 0x00;
  bool chain = true;
  ChainModify(st, reg::kTwResolutionHigh, 0x6F, 0x00, chain);  // bits 4 and 7 cleared
  // Keeping 0x1F clears bits 5 to 7 before the class goes in: 0x43 with class 0x20 becomes 0x23,
  // then gets its parity bit. The returned byte includes that bit, so it can be compared with the
  // read-back.
  const uint8_t written = ChainModify(st, reg::kTwSpeedClass, 0x1F, speedClass, chain);
  ChainModify(st, reg::kTwResolutionHigh, 0xFF, 0x10, chain);  // bit 4 set
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  if (chain) {
    SetOkPicture(st, st.form.Image18);
    ConfirmSpeedClass(st, written, ReadBackTwoWire(st, reg::kTwSpeedClass));
  }
}

}  // namespace

// A zero argument or a family on another link returns 0 and leaves the old entries in the list.
// ResolutionRf71 passes counts / 4, ApplyFactor the whole factor.
int32_t BuildSpeedList(Station& st, uint32_t a) {
  int32_t lastFrequency = 0;
  if (a == 0 || Family(st).link != FamilyLink::PulseLink) return 0;
  std::vector<std::string> entries = SpeedListEntries(st.enc.Kind, a, lastFrequency);
  for (std::string& entry : entries) entry = InWindowNotation(st, entry);
  FillList(st.form.ComboBox6, entries);
  return lastFrequency;
}

void BuildRpmClassList(Station& st, uint32_t pulsesPerRevolution) {
  FillList(st.form.ComboBox6, RpmClassEntries(pulsesPerRevolution));
}

bool SpeedWork(Station& st, int choice) {
  return WorkOnLink(st, ParameterKey::Speed, choice, ApplyPulseSpeedLimit, ApplyTwoWireSpeedClass);
}

// The index is read when the change runs, so the work sees the selection of that moment.
void ApplySpeedLimit(Station& st) {
  RunParameterChange(st, RowOf(ParameterKey::Speed),
                     [&st] { return SpeedWork(st, st.form.ComboBox6.ItemIndex()); });
}

}  // namespace enc
