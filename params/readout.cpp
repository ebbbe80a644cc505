// Readouts that bring the parameter controls in line with the encoder's registers. ReadoutBusy
// keeps the change handlers from writing the values just read back to the encoder.
#include <array>
#include <functional>
#include <utility>

#include "form/station.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "params/parameters.h"
#include "params/write_check.h"
#include "rules/monitor_rules.h"
#include "rules/numbers.h"
#include "rules/param_rules.h"

namespace enc {

namespace {

bool Read8(Station& st, uint16_t address, uint16_t& low7) {
  if (!PulseRead(st, reg::kRead8, address)) return false;
  low7 = st.pulse.PulseValue & 0x7F;
  return true;
}

// A list whose register did not answer shows no entry rather than one it did not read. Called
// while ReadoutBusy is set, so the change handler that runs writes nothing.
void Unselect(ComboBox& box) {
  box.SetItemIndex(-1);
}

void ShowResolution(Station& st) {
  TForm1& f = st.form;
  EncoderState& e = st.enc;
  const FamilyProfile& family = Family(st);
  if (family.Linear()) {
    e.ResolutionMicrons = family.scale.lengthUm / e.PulseResolution;
    f.Edit2.Text = FormatFixed(e.ResolutionMicrons, 4, 8, DecimalMark(st));
    ShowInterpolationCaption(st);
    f.Edit7.Text = std::to_string(e.PulseResolution);
  } else {
    f.Edit2.Text = std::to_string(e.PulseResolution / 4);
  }
}

void ClearResolution(Station& st) {
  st.form.Edit2.Text.clear();
  if (Family(st).Linear()) st.form.Edit7.Text.clear();
}

// The list is rebuilt in any case; an entry is chosen only from a resolution and a filter read now.
void SelectSpeedEntry(Station& st, bool valuesRead) {
  EncoderState& e = st.enc;
  ComboBox& box = st.form.ComboBox6;
  const bool rotary = Family(st).resolution == ResolutionRule::RotaryPulses;
  const int32_t last = BuildSpeedList(st, rotary ? e.PulseResolution / 4 : e.PulseResolution);
  e.SpeedFrequency = static_cast<int32_t>(last * 1.1);
  st.clock.SleepMs(500);
  e.FilterFrequency = 6250000 / (e.EdgeDistanceFilter + 1);
  if (!valuesRead) {
    Unselect(box);
    return;
  }
  if (!rotary) {
    box.SetItemIndex(LinearSpeedIndex(e.FilterFrequency));
    return;
  }
  const int index = Rf71SpeedIndex(box.Count(), e.FilterFrequency, e.SpeedFrequency);
  if (index != -2) box.SetItemIndex(index);
}

// Which of the two-wire registers 0x00..0x12 answered the readout.
using TwoWireAnswers = std::array<bool, reg::kTwStatus + 1>;

// Resolution, direction and index length. The resolution is known only when its three registers
// answered; otherwise it keeps its last value, as the field keeps nothing.
void ShowTwoWireCodes(Station& st, TwoWireAnswers& answered) {
  TForm1& f = st.form;
  const auto& img = st.twoWire.TwoWireImage;
  const bool resolutionRead = answered[reg::kTwResolutionLow] && answered[reg::kTwResolutionMid] &&
                              answered[reg::kTwResolutionHigh];
  // From here on the low register's answer stands for the whole resolution.
  answered[reg::kTwResolutionLow] = resolutionRead;
  if (resolutionRead) {
    st.enc.TwoWireResolution = TwoWireResolutionOf(img);
    f.Edit2.Text = std::to_string(st.enc.TwoWireResolution);
  } else {
    f.Edit2.Text.clear();
  }
  if (answered[reg::kTwDirection]) {
    f.ComboBox3.SetItemIndex((img[reg::kTwDirection] & 0x20) != 0 ? 0 : 1);
  } else {
    Unselect(f.ComboBox3);
  }
  if (answered[reg::kTwSpeedClass]) {
    f.ComboBox4.SetItemIndex((img[reg::kTwSpeedClass] & 0x10) != 0 ? 0 : 1);
  } else {
    Unselect(f.ComboBox4);
  }
}

bool ShowOutputCircuit(Station& st) {
  bool read = false;
  if (I2cSelect(st, reg::kTwOutputCircuit)) read = I2cReadByte(st, reg::kTwOutputCircuit);
  if (read) {
    st.form.ComboBox5.SetItemIndex(st.twoWire.TwoWireImage[reg::kTwOutputCircuit] == 0 ? 0 : 1);
  } else {
    Unselect(st.form.ComboBox5);
  }
  return read;
}

void ShowTwoWireSpeedAndHysteresis(Station& st, const TwoWireAnswers& answered) {
  TForm1& f = st.form;
  EncoderState& e = st.enc;
  const auto& img = st.twoWire.TwoWireImage;
  // A resolution below one line bounds no speed: the list then offers every class at its cap.
  const uint32_t lines = static_cast<uint32_t>(e.TwoWireResolution);
  e.MaxRpm = lines == 0 ? 0 : 45000000 / lines;
  BuildRpmClassList(st, lines);
  if (answered[reg::kTwResolutionLow] && answered[reg::kTwSpeedClass]) {
    f.ComboBox6.SetItemIndex(SpeedClassIndex(img[reg::kTwSpeedClass], f.ComboBox6.Count()));
  } else {
    Unselect(f.ComboBox6);
  }
  if (answered[reg::kTwHysteresisLow] && answered[reg::kTwHysteresisHigh]) {
    e.Hysteresis =
        (img[reg::kTwHysteresisLow] & 0x7Fu) | ((img[reg::kTwHysteresisHigh] & 0x01u) << 7);
    f.Edit6.Text = std::to_string(e.Hysteresis);
  } else {
    f.Edit6.Text.clear();
  }
}

// A readout that missed a register says so in the connection icon, with why; one that read
// everything takes back a cross an earlier readout left there.
bool EndReadout(Station& st, bool complete, const Reason& why) {
  Image& icon = st.form.Image8;
  if (!complete) {
    ShowFailure(st, icon, why);
  } else if (st.enc.EncoderPresent && icon.told == Told::Failure) {
    SetOkPicture(st, icon);
  }
  return complete;
}

// A readout is a step inside the connect or the change that asked for it: its reason is its own,
// and the caller's failure stays the kit's latest.
bool RunReadout(Station& st, const std::function<bool()>& read) {
  const Result<> done = InnerKitStep(st.kit, read);
  return EndReadout(st, done.Ok(), done.Why());
}

}  // namespace

void ShowNothingRead(Station& st, const Reason& why) {
  TForm1& f = st.form;
  const bool busy = std::exchange(st.enc.ReadoutBusy, true);
  for (Edit* field : {&f.Edit2, &f.Edit7, &f.Edit6}) field->Text.clear();
  for (ComboBox* box : {&f.ComboBox3, &f.ComboBox4, &f.ComboBox5, &f.ComboBox6}) Unselect(*box);
  st.enc.ReadoutBusy = busy;
  // No summary of an earlier read stays beside the cross.
  f.Memo1.ClearLines();
  f.Label9.Visible = false;
  ShowFailure(st, f.Image14, why);
  f.Image14.Visible = true;
}

bool ReadPulseParameters(Station& st) {
  return RunReadout(st, [&st] {
    TForm1& f = st.form;
    EncoderState& e = st.enc;
    e.ReadoutBusy = true;
    const bool resolutionRead = PulseRead(st, reg::kRead16, reg::kResolution);
    if (resolutionRead) {
      e.PulseResolution = st.pulse.PulseValue == 0 ? 65536u : st.pulse.PulseValue;
      ShowResolution(st);
    } else {
      ClearResolution(st);
    }
    const bool indexRead = Read8(st, reg::kIndexLength, e.IndexLengthCode);
    if (indexRead) {
      f.ComboBox4.SetItemIndex(e.IndexLengthCode);
    } else {
      Unselect(f.ComboBox4);
    }
    e.CountStandard = 1;
    const bool directionRead = Read8(st, reg::kDirectionCode, e.DirectionCode);
    if (directionRead && indexRead) {
      uint8_t standard = e.CountStandard;
      const int index = DirectionIndexFor(e.Kind, e.IndexLengthCode, e.DirectionCode, standard);
      if (index >= 0) {
        f.ComboBox3.SetItemIndex(index);
        e.CountStandard = standard;
      }
    } else {
      Unselect(f.ComboBox3);  // the direction is told by both codes
    }
    const bool filterRead = Read8(st, reg::kEdgeDistanceFilter, e.EdgeDistanceFilter);
    f.Memo1.ClearLines();
    const bool statusRead = ReadEncoderStatus(st);
    SelectSpeedEntry(st, resolutionRead && filterRead);
    e.ReadoutBusy = false;
    return resolutionRead && indexRead && directionRead && filterRead && statusRead;
  });
}

bool ReadTwoWireParameters(Station& st) {
  return RunReadout(st, [&st] {
    EncoderState& e = st.enc;
    const Result<> selected = KitStep(st.kit, [&] { return I2cSelect(st, reg::kTwFirstParam); });
    if (!selected) {
      ShowNothingRead(st, selected.Why());
      return false;
    }
    e.ReadoutBusy = true;
    st.clock.SleepMs(2);
    st.twoWire.TwoWireImage.fill(0);
    TwoWireAnswers answered{};
    for (int r = reg::kTwFirstParam; r <= reg::kTwStatus; ++r) {
      const bool selectedOne = I2cSelect(st, static_cast<uint8_t>(r));
      answered[static_cast<size_t>(r)] = I2cReadByte(st, static_cast<uint8_t>(r)) && selectedOne;
      st.clock.SleepMs(2);
    }
    ShowTwoWireCodes(st, answered);
    st.form.Memo1.ClearLines();
    const bool statusRead = ReadEncoderStatus(st);
    if (answered[reg::kTwResolutionLow] && e.TwoWireResolution != 0)
      SetPositionScale(st, static_cast<uint32_t>(e.TwoWireResolution) * 4);
    const bool outputRead = ShowOutputCircuit(st);
    ShowTwoWireSpeedAndHysteresis(st, answered);
    e.ReadoutBusy = false;
    bool complete = statusRead && outputRead;
    for (bool a : answered) complete = complete && a;
    // The bus checks no acknowledge, so a silent encoder reads 0xFF like a value. Only an encoder
    // that still answers its identity after the reads vouches for what they showed.
    const Result<> vouched = KitStep(st.kit, [&] { return I2cEncoderAnswers(st); });
    if (!vouched) {
      ShowNothingRead(st, vouched.Why());
      complete = false;
    }
    return complete;
  });
}

}  // namespace enc
