// Resolution (Edit2) and interpolation factor (Edit7): limits, register values, the write and its
// confirmation, the speed list that depends on them.
#include <cmath>

#include "form/parameter_rows.h"
#include "form/station.h"
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/change_frame.h"
#include "params/held_values.h"
#include "params/parameters.h"
#include "params/two_wire_steps.h"
#include "params/typed_changes.h"
#include "rules/numbers.h"
#include "rules/parameter_plans.h"

namespace enc {

namespace {

ReadBack ReadBackResolution(Station& st) {
  const ReadBack back = ReadBack16(st, reg::kResolution);
  if (back.ok) st.enc.PulseResolution = back.value == 0 ? 65536u : back.value;
  return back;
}

void SelectLastSpeedEntry(Station& st) {
  ComboBox& box = st.form.ComboBox6;
  box.SetItemIndex(box.Count() - 1);
}

// The field shows the limit where the plan brought the typed value to one.
bool ResolutionRf71(Station& st, int64_t typed) {
  TForm1& f = st.form;
  const RotaryResolutionPlan plan = PlanRotaryResolution(Family(st), typed);
  if (plan.showLimit) f.Edit2.Text = std::to_string(plan.pulses);
  const uint32_t counts = plan.counts;
  const uint16_t value = plan.registerValue;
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
void ApplyFactor(Station& st, const FactorPlan& plan) {
  TForm1& f = st.form;
  const uint16_t value = plan.registerValue;
  st.enc.PulseResolution = plan.whole;
  bool stored = false;
  ReadBack back;
  if (StepSucceeded(st, f.Image10, PulseWrite(st, reg::kWrite16, reg::kResolution, value))) {
    st.clock.SleepMs(100);
    BuildSpeedList(st, plan.whole);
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

// Paints the factor plan: the resolution field always, the factor field where the plan says.
void ShowFactorPlan(Station& st, const FactorPlan& plan) {
  TForm1& f = st.form;
  f.Edit2.Text = InWindowNotation(st, plan.resolutionText);
  ShowInterpolationCaption(st);
  if (!plan.factorText.empty()) f.Edit7.Text = plan.factorText;
}

bool ResolutionLinear(Station& st, double um) {
  const FactorPlan plan = PlanFactorForResolution(Family(st), um);
  ShowFactorPlan(st, plan);
  ApplyFactor(st, plan);
  return true;
}

bool ResolutionTwoWire(Station& st, int64_t typed) {
  TForm1& f = st.form;
  const TwoWireResolutionPlan plan = PlanTwoWireResolution(Family(st), typed);
  if (plan.showLimit) f.Edit2.Text = std::to_string(plan.pulses);
  const uint32_t v = plan.v;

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
  ChainModify(st, reg::kTwResolutionHigh, 0x6F, 0x00, chain);  // bits 4 and 7 cleared
  ChainModify(st, reg::kTwSpeedClass, 0x1F, plan.speedClass, chain);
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

bool InterpolationWork(Station& st, int64_t typed) {
  const FactorPlan plan = PlanFactor(Family(st), typed);
  ShowFactorPlan(st, plan);
  ApplyFactor(st, plan);
  return true;
}

// What Enter in Edit2 or Edit7 does before the change runs.
bool KeyHandlersMayRun(Station& st) {
  if (st.enc.ReadoutBusy) return false;
  HideConfirmationIcons(st);
  return true;
}

}  // namespace

void ApplyResolution(Station& st) {
  const ParameterRow& row = RowOf(ParameterKey::Resolution);
  RunChangeWithoutGuard(st, row, [&st, &row] {
    const Edit& field = st.form.Edit2;
    int64_t pulses = 0;
    double um = 0;
    switch (Family(st).resolution) {
      case ResolutionRule::RotaryPulses:
        return ReadIntField(st, field, pulses) && ResolutionRf71(st, pulses);
      case ResolutionRule::LinearFactor:
        return ReadDecimalField(st, field, um) && ResolutionLinear(st, um);
      case ResolutionRule::TwoWirePulses:
        return ReadIntField(st, field, pulses) && ResolutionTwoWire(st, pulses);
      case ResolutionRule::None: break;
    }
    return ShowNotOffered(st, row);
  });
}

void ApplyInterpolation(Station& st) {
  const ParameterRow& row = RowOf(ParameterKey::Interpolation);
  RunChangeWithoutGuard(st, row, [&st, &row] {
    if (!Family(st).Linear()) return ShowNotOffered(st, row);
    int64_t typed = 0;
    return ReadIntField(st, st.form.Edit7, typed) && InterpolationWork(st, typed);
  });
}

ChangeOutcome ChangeResolution(Station& st, int64_t pulses) {
  if (!KeyHandlersMayRun(st)) return {};
  st.form.Edit2.Text = std::to_string(pulses);
  const ParameterRow& row = RowOf(ParameterKey::Resolution);
  return RunChangeWithoutGuard(st, row, [&st, &row, pulses] {
    switch (Family(st).resolution) {
      case ResolutionRule::RotaryPulses: return ResolutionRf71(st, pulses);
      case ResolutionRule::LinearFactor:
        return ResolutionLinear(st, static_cast<double>(pulses));
      case ResolutionRule::TwoWirePulses: return ResolutionTwoWire(st, pulses);
      case ResolutionRule::None: break;
    }
    return ShowNotOffered(st, row);
  });
}

ChangeOutcome ChangeInterpolation(Station& st, int64_t factor) {
  if (!KeyHandlersMayRun(st)) return {};
  st.form.Edit7.Text = std::to_string(factor);
  const ParameterRow& row = RowOf(ParameterKey::Interpolation);
  return RunChangeWithoutGuard(st, row, [&st, &row, factor] {
    if (!Family(st).Linear()) return ShowNotOffered(st, row);
    return InterpolationWork(st, factor);
  });
}

void Edit2KeyDown(Station& st, int& key, char32_t& keyChar) {
  // Either separator the keyboard offers becomes the window's own.
  if (keyChar == U'.' || keyChar == U',') keyChar = static_cast<char32_t>(DecimalMark(st));
  if (KeyHandlersMayRun(st) && key == kKeyEnter) ApplyResolution(st);
}

void Edit2Exit(Station& st) {
  if (KeyHandlersMayRun(st)) ApplyResolution(st);
}

void Edit7KeyDown(Station& st, int& key, char32_t& keyChar) {
  if (keyChar != 0 && (keyChar < U'0' || keyChar > U'9')) keyChar = 0;
  if (KeyHandlersMayRun(st) && key == kKeyEnter) ApplyInterpolation(st);
}

void Edit7Exit(Station& st) {
  if (KeyHandlersMayRun(st)) ApplyInterpolation(st);
}

void Edit6KeyDown(Station& st, int& key, char32_t& /*keyChar*/) {
  if (key == kKeyEnter) ApplyHysteresis(st);
}

}  // namespace enc
