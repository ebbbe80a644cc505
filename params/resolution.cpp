// Resolution (Edit2) and interpolation factor (Edit7): limits, register values, the write and its
// confirmation, the speed list that depends on them.
#include <cmath>

#include "form/station.h"
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/change_frame.h"
#include "params/field_limits.h"
#include "params/held_values.h"
#include "params/parameters.h"
#include "params/two_wire_steps.h"
#include "rules/numbers.h"

namespace enc {

namespace {

using limits::LinearLimits;
using limits::LinearLimitsOf;

void SetInterpolationCaption(Station& st) {
  const int lang = LanguageChoice(st);
  if (lang == 1) st.form.Label33.Text = "interpolazione: ";
  if (lang == 0) st.form.Label33.Text = "interpolation: ";
}

ReadBack ReadBackResolution(Station& st) {
  const ReadBack back = ReadBack16(st, reg::kResolution);
  if (back.ok) st.enc.PulseResolution = back.value == 0 ? 65536u : back.value;
  return back;
}

void SelectLastSpeedEntry(Station& st) {
  ComboBox& box = st.form.ComboBox6;
  box.SetItemIndex(box.Count() - 1);
}

bool ResolutionRf71(Station& st) {
  TForm1& f = st.form;
  int64_t n = 0;
  if (!ReadIntField(st, f.Edit2, n)) return false;
  uint32_t counts = 0;
  uint16_t value = 0;
  if (n >= limits::kRf71HighestPulses) {
    counts = 4 * limits::kRf71HighestPulses;
    value = 0;
    f.Edit2.Text = std::to_string(limits::kRf71HighestPulses);
  } else if (n < limits::kLowestPulses) {
    counts = 4 * limits::kLowestPulses;
    value = static_cast<uint16_t>(counts);
    f.Edit2.Text = std::to_string(limits::kLowestPulses);
  } else {
    counts = static_cast<uint32_t>(4 * n);
    value = static_cast<uint16_t>(counts);
  }
  st.enc.PulseResolution = counts;
  bool stored = false;
  ReadBack back;
  if (StepSucceeded(st, f.Image10, PulseWrite(st, reg::kWrite16, reg::kResolution, value))) {
    st.clock.SleepMs(100);
    BuildSpeedList(st, counts / 4);
    SelectLastSpeedEntry(st);
    st.clock.SleepMs(500);
    stored = StepSucceeded(st, f.Image10, CommandApplyStore(st));
    if (stored) {
      st.clock.SleepMs(300);
      SetOkPicture(st, f.Image10);
      back = ReadBackResolution(st);
    }
  }
  ReadEncoderStatus(st);
  if (stored) ConfirmPulseResolution(st, value, back);
  return true;
}

// Writes interpolation factor F (4 to 65536) to a linear sensor, confirms and reads it back.
void ApplyFactor(Station& st, double factor) {
  TForm1& f = st.form;
  const uint32_t whole = static_cast<uint32_t>(factor);
  const uint16_t value = factor == limits::kHighestFactor ? 0 : static_cast<uint16_t>(whole);
  st.enc.PulseResolution = whole;
  bool stored = false;
  ReadBack back;
  if (StepSucceeded(st, f.Image10, PulseWrite(st, reg::kWrite16, reg::kResolution, value))) {
    st.clock.SleepMs(100);
    BuildSpeedList(st, whole);
    SelectLastSpeedEntry(st);
    stored = StepSucceeded(st, f.Image10, CommandApplyStore(st));
    if (stored) {
      st.clock.SleepMs(300);
      SetOkPicture(st, f.Image10);
      back = ReadBackResolution(st);
    }
  }
  ReadEncoderStatus(st);
  if (stored) ConfirmPulseResolution(st, value, back);
}

bool ResolutionLinear(Station& st) {
  TForm1& f = st.form;
  double r = 0;
  if (!ReadDecimalField(st, f.Edit2, r)) return false;
  const LinearLimits lim = LinearLimitsOf(st.enc.Kind);
  double factor = 0;
  if (r >= lim.upper) {
    factor = limits::kLowestFactor;
    f.Edit2.Text = InWindowNotation(st, lim.upperText);
  } else if (r <= lim.lower) {
    factor = limits::kHighestFactor;
    f.Edit2.Text = InWindowNotation(st, lim.lowerText);
  } else {
    factor = lim.length / r;
    f.Edit2.Text = FormatFixed(r, 4, 8, DecimalMark(st));
  }
  SetInterpolationCaption(st);
  f.Edit7.Text = std::to_string(static_cast<uint32_t>(factor));
  ApplyFactor(st, factor);
  return true;
}

bool ResolutionTwoWire(Station& st) {
  TForm1& f = st.form;
  int64_t n = 0;
  if (!ReadIntField(st, f.Edit2, n)) return false;
  uint32_t v = 0;
  if (n > limits::kTwoWireHighestPulses) {
    v = 4 * limits::kTwoWireHighestPulses;
    f.Edit2.Text = std::to_string(limits::kTwoWireHighestPulses);
  } else if (n < limits::kLowestPulses) {
    v = 4 * limits::kLowestPulses;
    f.Edit2.Text = std::to_string(limits::kLowestPulses);
  } else {
    v = static_cast<uint32_t>(4 * n);
  }
  v -= 1;

  // The resolution bytes are written while bit 5 of register 0x11 is set.
  bool chain = true;
  ChainModify(st, reg::kTwResolutionHigh, 0xFF, 0x20, chain);
  const uint8_t high = ChainRead(st, reg::kTwResolutionHigh, chain);
  ChainWriteParity(st, reg::kTwResolutionLow, v & 0x7F, chain);
  ChainWriteParity(st, reg::kTwResolutionMid, (v >> 7) & 0x7F, chain);
  ChainWriteParity(st, reg::kTwResolutionHigh,
                   static_cast<uint8_t>((high & 0xF0) | ((v >> 14) & 0x0F)), chain);
  ChainModify(st, reg::kTwResolutionHigh, 0x5F, 0x00, chain);  // bits 5 and 7 cleared
  // A failure up to here fails the change; the speed class steps below still run.
  const bool bytesWritten = StepSucceeded(st, f.Image10, chain);

  // The speed class the new resolution allows, rewritten while bit 4 of register 0x11 is clear.
  chain = true;
  const uint8_t speedClass = v <= 65535 ? 0x40 : v <= 131071 ? 0x20 : 0x00;
  ChainModify(st, reg::kTwResolutionHigh, 0x6F, 0x00, chain);  // bits 4 and 7 cleared
  ChainModify(st, reg::kTwSpeedClass, 0x1F, speedClass, chain);
  ChainModify(st, reg::kTwResolutionHigh, 0xFF, 0x10, chain);  // bit 4 set
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStoreAll);
  st.clock.SleepMs(300);
  if (chain) chain = I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
  if (StepSucceeded(st, f.Image10, chain)) {
    const ReadBack back = ReadTwoWireBack(st);
    if (bytesWritten) {
      SetOkPicture(st, f.Image10);
      ConfirmTwoWireResolution(st, v, back);
    }
  }

  // The list follows the limited resolution (what was written), not the raw text typed.
  const int position = f.ComboBox6.ItemIndex();
  BuildRpmClassList(st, (v + 1) / 4);
  f.ComboBox6.SetItemIndex(position);
  st.clock.SleepMs(100);
  return true;
}

}  // namespace

void ApplyResolution(Station& st) {
  RunChangeWithoutGuard(st, st.form.Image10, st.remembered.resolution, [&st] {
    const ModelKind kind = st.enc.Kind;
    if (kind == ModelKind::KindRF71) return ResolutionRf71(st);
    if (IsLinear(kind)) return ResolutionLinear(st);
    if (IsTwoWireKind(kind)) return ResolutionTwoWire(st);
    ShowNotOffered(st, st.form.Image10, param_name::kResolution);
    return true;
  });
}

void ApplyInterpolation(Station& st) {
  RunChangeWithoutGuard(st, st.form.Image10, st.remembered.interpolation, [&st] {
    if (!IsLinear(st.enc.Kind)) {
      ShowNotOffered(st, st.form.Image10, param_name::kInterpolation);
      return true;
    }
    TForm1& f = st.form;
    int64_t typed = 0;
    if (!ReadIntField(st, f.Edit7, typed)) return false;
    const LinearLimits lim = LinearLimitsOf(st.enc.Kind);
    double factor = 0;
    if (typed < limits::kLowestFactor) {
      factor = limits::kLowestFactor;
      f.Edit7.Text = std::to_string(limits::kLowestFactor);
      f.Edit2.Text = InWindowNotation(st, lim.upperText);
    } else if (typed > limits::kHighestFactor) {
      factor = limits::kHighestFactor;
      f.Edit7.Text = std::to_string(limits::kHighestFactor);
      f.Edit2.Text = InWindowNotation(st, lim.lowerText);
    } else {
      factor = static_cast<double>(typed);
      f.Edit2.Text = FormatFixed(lim.length / factor, 4, 8, DecimalMark(st));
    }
    SetInterpolationCaption(st);
    ApplyFactor(st, factor);
    return true;
  });
}

void Edit2KeyDown(Station& st, int& key, char32_t& keyChar) {
  // Either separator the keyboard offers becomes the window's own.
  if (keyChar == U'.' || keyChar == U',') keyChar = static_cast<char32_t>(DecimalMark(st));
  if (st.enc.ReadoutBusy) return;
  HideConfirmationIcons(st);
  if (key == kKeyEnter) ApplyResolution(st);
}

void Edit2Exit(Station& st) {
  if (st.enc.ReadoutBusy) return;
  HideConfirmationIcons(st);
  ApplyResolution(st);
}

void Edit7KeyDown(Station& st, int& key, char32_t& keyChar) {
  if (keyChar != 0 && (keyChar < U'0' || keyChar > U'9')) keyChar = 0;
  if (st.enc.ReadoutBusy) return;
  HideConfirmationIcons(st);
  if (key == kKeyEnter) ApplyInterpolation(st);
}

void Edit7Exit(Station& st) {
  if (st.enc.ReadoutBusy) return;
  HideConfirmationIcons(st);
  ApplyInterpolation(st);
}

void Edit6KeyDown(Station& st, int& key, char32_t& /*keyChar*/) {
  if (key == kKeyEnter) ApplyHysteresis(st);
}

}  // namespace enc
