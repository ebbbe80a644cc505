// Resolution (Edit2) and interpolation factor (Edit7): limits, register values, the write and its
// confirmation, the speed list that depends on them.
#include <cmath>

#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/change_frame.h"
#include "params/parameters.h"
#include "params/two_wire_steps.h"
#include "ui/numbers.h"
#include "ui/station.h"

namespace enc {

namespace {

// Resolution R in µm and interpolation factor F of the linear kinds: R = L / F.
struct LinearLimits {
  double length;  // L in µm
  double upper;   // largest resolution, factor 4
  double lower;   // smallest resolution, factor 65536
  std::string upperText;
  std::string lowerText;
};

LinearLimits LinearLimitsOf(ModelKind kind) {
  if (IsTwa83(kind)) return {5000, 1250, 0.0763, "1250,0000", "0,0763"};
  return {2000, 500, 0.03052, FormatFixed(500, 4), "0,03052"};
}

void SetInterpolationCaption(Station& st) {
  const int lang = LanguageChoice(st);
  if (lang == 1) st.form.Label33.Text = "interpolazione: ";
  if (lang == 0) st.form.Label33.Text = "interpolation: ";
}

void ReadBackResolution(Station& st) {
  if (PulseRead(st, reg::kRead16, reg::kResolution)) {
    st.enc.PulseResolution = st.pulse.PulseValue == 0 ? 65536u : st.pulse.PulseValue;
  }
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
  if (n >= 16384) {
    counts = 65536;
    value = 0;
    f.Edit2.Text = "16384";
  } else if (n < 1) {
    counts = 4;
    value = 4;
    f.Edit2.Text = "1";
  } else {
    counts = static_cast<uint32_t>(4 * n);
    value = static_cast<uint16_t>(counts);
  }
  st.enc.PulseResolution = counts;
  if (PulseWrite(st, reg::kWrite16, reg::kResolution, value)) {
    st.clock.SleepMs(100);
    BuildSpeedList(st, counts / 4);
    SelectLastSpeedEntry(st);
    st.clock.SleepMs(500);
    if (CommandApplyStore(st)) {
      st.clock.SleepMs(300);
      SetOkPicture(st, f.Image10);
      ReadBackResolution(st);
    }
  }
  ReadEncoderStatus(st);
  return true;
}

// Writes interpolation factor F (4 to 65536) to a linear sensor, confirms and reads it back.
void ApplyFactor(Station& st, double factor) {
  TForm1& f = st.form;
  const uint32_t whole = static_cast<uint32_t>(factor);
  const uint16_t value = factor == 65536 ? 0 : static_cast<uint16_t>(whole);
  st.enc.PulseResolution = whole;
  if (PulseWrite(st, reg::kWrite16, reg::kResolution, value)) {
    st.clock.SleepMs(100);
    BuildSpeedList(st, whole);
    SelectLastSpeedEntry(st);
    if (CommandApplyStore(st)) {
      st.clock.SleepMs(300);
      SetOkPicture(st, f.Image10);
      ReadBackResolution(st);
    }
  }
  ReadEncoderStatus(st);
}

bool ResolutionLinear(Station& st) {
  TForm1& f = st.form;
  double r = 0;
  if (!ReadDecimalField(st, f.Edit2, r)) return false;
  const LinearLimits lim = LinearLimitsOf(st.enc.Kind);
  double factor = 0;
  if (r >= lim.upper) {
    factor = 4;
    f.Edit2.Text = lim.upperText;
  } else if (r <= lim.lower) {
    factor = 65536;
    f.Edit2.Text = lim.lowerText;
  } else {
    factor = lim.length / r;
    f.Edit2.Text = FormatFixed(r, 4);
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
  if (n > 65536) {
    v = 262144;
    f.Edit2.Text = "65536";
  } else if (n < 1) {
    v = 4;
    f.Edit2.Text = "1";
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
  if (chain) {
    ReadTwoWireParameters(st);
    SetOkPicture(st, f.Image10);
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
    return true;
  });
}

void ApplyInterpolation(Station& st) {
  RunChangeWithoutGuard(st, st.form.Image10, st.remembered.interpolation, [&st] {
    if (!IsLinear(st.enc.Kind)) return true;
    TForm1& f = st.form;
    int64_t typed = 0;
    if (!ReadIntField(st, f.Edit7, typed)) return false;
    const LinearLimits lim = LinearLimitsOf(st.enc.Kind);
    double factor = 0;
    if (typed < 4) {
      factor = 4;
      f.Edit7.Text = "4";
      f.Edit2.Text = lim.upperText;
    } else if (typed > 65536) {
      factor = 65536;
      f.Edit7.Text = "65536";
      f.Edit2.Text = lim.lowerText;
    } else {
      factor = static_cast<double>(typed);
      f.Edit2.Text = FormatFixed(lim.length / factor, 4);
    }
    SetInterpolationCaption(st);
    ApplyFactor(st, factor);
    return true;
  });
}

void Edit2KeyDown(Station& st, int& key, char32_t& keyChar) {
  if (keyChar == U'.') keyChar = U',';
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
