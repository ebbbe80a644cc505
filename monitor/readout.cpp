// Readouts that bring the parameter controls in line with the encoder's registers. ReadoutBusy
// keeps the change handlers from writing the values just read back to the encoder.
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "monitor/monitor_rules.h"
#include "params/param_rules.h"
#include "params/parameters.h"
#include "ui/numbers.h"
#include "ui/station.h"

namespace enc {

namespace {

// Drops bit 7, so 0x9A gives 0x1A. On a failed read low7 is left alone and the caller's field
// keeps its earlier value.
bool Read8(Station& st, uint16_t address, uint16_t& low7) {
  if (!PulseRead(st, reg::kRead8, address)) return false;
  low7 = st.pulse.PulseValue & 0x7F;
  return true;
}

void ShowResolution(Station& st) {
  TForm1& f = st.form;
  EncoderState& e = st.enc;
  if (IsLinear(e.Kind)) {
    const double length = IsTwa83(e.Kind) ? 5000.0 : 2000.0;
    // A length of 2000 with a resolution of 8000 gives 0.25. The divisor must not be zero, which
    // ReadPulseParameters ensures by turning 0 into 65536.
    e.ResolutionMicrons = length / e.PulseResolution;
    f.Edit2.Text = FormatFixed(e.ResolutionMicrons, 4, 8);
    const int lang = LanguageChoice(st);
    if (lang == 1) f.Label33.Text = "interpolazione: ";
    if (lang == 0) f.Label33.Text = "interpolation: ";
    f.Edit7.Text = std::to_string(e.PulseResolution);
  } else {
    f.Edit2.Text = std::to_string(e.PulseResolution / 4);
  }
}

void SelectSpeedEntry(Station& st) {
  EncoderState& e = st.enc;
  ComboBox& box = st.form.ComboBox6;
  const bool rotary = e.Kind == ModelKind::KindRF71;
  // The list has to be rebuilt before an entry is selected, since the index below refers to the
  // new entries.
  const int32_t last = BuildSpeedList(st, rotary ? e.PulseResolution / 4 : e.PulseResolution);
  e.SpeedFrequency = static_cast<int32_t>(last * 1.1);
  st.clock.SleepMs(500);
  // The + 1 keeps a filter code of 0 from dividing by zero; code 24 gives 6250000 / 25 = 250000.
  e.FilterFrequency = 6250000 / (e.EdgeDistanceFilter + 1);
  if (!rotary) {
    box.SetItemIndex(LinearSpeedIndex(e.FilterFrequency));
    return;
  }
  const int index = Rf71SpeedIndex(box.Count(), e.FilterFrequency, e.SpeedFrequency);
  // A result of -2 leaves the present selection as it is.
  if (index != -2) box.SetItemIndex(index);
}

}  // namespace

// The order matters: the index length feeds the direction lookup, and resolution and edge filter
// feed the speed entry. A failed read does not stop the readout; later steps then work with the
// value held before.
void ReadPulseParameters(Station& st) {
  TForm1& f = st.form;
  EncoderState& e = st.enc;
  e.ReadoutBusy = true;
  if (PulseRead(st, reg::kRead16, reg::kResolution)) {
    // 65536 does not fit the 16-bit register, so a reading of 0 stands for it.
    e.PulseResolution = st.pulse.PulseValue == 0 ? 65536u : st.pulse.PulseValue;
    ShowResolution(st);
  }
  if (Read8(st, reg::kIndexLength, e.IndexLengthCode)) f.ComboBox4.SetItemIndex(e.IndexLengthCode);
  e.CountStandard = 1;
  if (Read8(st, reg::kDirectionCode, e.DirectionCode)) {
    // The lookup works on a copy, so a code it does not know leaves CountStandard at 1.
    uint8_t standard = e.CountStandard;
    const int index = DirectionIndexFor(e.Kind, e.IndexLengthCode, e.DirectionCode, standard);
    if (index >= 0) {
      f.ComboBox3.SetItemIndex(index);
      e.CountStandard = standard;
    }
  }
  Read8(st, reg::kEdgeDistanceFilter, e.EdgeDistanceFilter);
  f.Memo1.ClearLines();
  ReadEncoderStatus(st);
  SelectSpeedEntry(st);
  e.ReadoutBusy = false;
}

void ReadTwoWireParameters(Station& st) {
  TForm1& f = st.form;
  EncoderState& e = st.enc;
  auto& img = st.twoWire.TwoWireImage;
  // If this first select fails, the image and the controls keep their earlier contents.
  if (!I2cSelect(st, reg::kTwFirstParam)) {
    e.ReadoutBusy = false;
    return;
  }
  e.ReadoutBusy = true;
  st.clock.SleepMs(2);
  // A failed read leaves its slot alone, so after this a register missed in the loop shows as 0
  // and not as an old value.
  img.fill(0);
  for (int r = reg::kTwFirstParam; r <= reg::kTwStatus; ++r) {
    I2cSelect(st, static_cast<uint8_t>(r));
    I2cReadByte(st, static_cast<uint8_t>(r));
    st.clock.SleepMs(2);
  }
  e.TwoWireResolution = TwoWireResolutionOf(img);
  f.Edit2.Text = std::to_string(e.TwoWireResolution);
  f.ComboBox3.SetItemIndex((img[reg::kTwDirection] & 0x20) != 0 ? 0 : 1);
  f.ComboBox4.SetItemIndex((img[reg::kTwSpeedClass] & 0x10) != 0 ? 0 : 1);
  f.Memo1.ClearLines();
  ReadEncoderStatus(st);
  if (e.TwoWireResolution != 0)
    SetPositionScale(st, static_cast<uint32_t>(e.TwoWireResolution) * 4);
  // This register lies beyond the 0x00..0x12 range of the loop and needs its own select and read.
  if (I2cSelect(st, reg::kTwOutputCircuit)) {
    I2cReadByte(st, reg::kTwOutputCircuit);
    f.ComboBox5.SetItemIndex(img[reg::kTwOutputCircuit] == 0 ? 0 : 1);
  }
  // A resolution below one line bounds no speed: the list then offers every class at its cap.
  const uint32_t lines = static_cast<uint32_t>(e.TwoWireResolution);
  // Integer division: 2500 lines give 18000.
  e.MaxRpm = lines == 0 ? 0 : 45000000 / lines;
  BuildRpmClassList(st, lines);
  f.ComboBox6.SetItemIndex(SpeedClassIndex(img[reg::kTwSpeedClass], f.ComboBox6.Count()));
  // Bit 7 of the low register is parity, so the eighth bit comes from bit 0 of the high one: 0x85
  // and 0x01 give 5 + 128 = 133.
  e.Hysteresis =
      (img[reg::kTwHysteresisLow] & 0x7Fu) | ((img[reg::kTwHysteresisHigh] & 0x01u) << 7);
  f.Edit6.Text = std::to_string(e.Hysteresis);
  e.ReadoutBusy = false;
}

}  // namespace enc
