// The live position monitor: Timer1 polls the position register five times a second.
#include "form/station.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "rules/monitor_rules.h"
#include "rules/numbers.h"
#include "rules/param_rules.h"

namespace enc {

namespace {

constexpr const char* kUnreadPosition = "? ? ?";

void MonitorOn(Station& st) {
  st.form.Timer1.SetEnabled(true);
  st.form.Image9.Enabled = false;
  st.form.Image28.Enabled = true;
}

// What a poll showed: a position, a failed read, or nothing new.
enum class Polled { Shown, Failed, Kept };

Polled PollPulsePosition(Station& st) {
  TForm1& f = st.form;
  MonitorState& m = st.monitor;
  if (!PulseRead(st, reg::kRead16, reg::kPositionLow)) {
    f.Edit1.Text = kUnreadPosition;
    return Polled::Failed;
  }
  m.Position = st.pulse.PulseValue;
  if (!PulseRead(st, reg::kRead16, reg::kPositionHigh)) {
    f.Edit1.Text = kUnreadPosition;
    return Polled::Failed;
  }
  m.Position |= uint32_t{st.pulse.PulseValue} << 16;
  f.Label29.Text = PositionWordsText(m.Position);
  const uint32_t resolution = st.enc.PulseResolution;
  // Until a resolution is known the raw count is shown as it is.
  m.Position = SignCorrected(m.Position, resolution);
  f.Label28.Text = PositionWordsText(m.Position);
  if (resolution != 0) m.Position %= resolution;
  f.Edit1.Text = std::to_string(
      ShownPulsePosition(st.enc.Kind, st.enc.CountStandard != 0, m.Position, resolution));
  return Polled::Shown;
}

// A tick that missed one of the three bytes shows no position: a stale byte would make one up.
Polled PollTwoWirePosition(Station& st) {
  TForm1& f = st.form;
  if (!I2cSelect(st, reg::kTwPosition0)) {
    f.Edit1.Text = kUnreadPosition;
    return Polled::Failed;
  }
  bool read = I2cReadByte(st, reg::kTwPosition0);
  read = I2cSelect(st, reg::kTwPosition1) && read;
  read = I2cReadByte(st, reg::kTwPosition1) && read;
  read = I2cSelect(st, reg::kTwPosition2) && read;
  read = I2cReadByte(st, reg::kTwPosition2) && read;
  // The bus checks no acknowledge: the encoder answering its identity after the bytes vouches
  // that they came from it.
  if (!read || !I2cEncoderAnswers(st)) {
    f.Edit1.Text = kUnreadPosition;
    return Polled::Failed;
  }
  const auto& img = st.twoWire.TwoWireImage;
  const uint32_t raw = (uint32_t{img[reg::kTwPosition0]} << 10) |
                       (uint32_t{img[reg::kTwPosition1]} << 2) | (img[reg::kTwPosition2] >> 6);
  MonitorState& m = st.monitor;
  m.Position = TwoWirePosition(raw, m.PositionShift, m.PositionOffset);
  // An angle below the offset wraps to a large value; the field then keeps its text.
  if (m.Position >= 262200) return Polled::Kept;
  f.Edit1.Text = std::to_string(m.Position >> 2);
  return Polled::Shown;
}

// The poll as a sample: the position the field now shows, or a failed poll.
void RecordSample(Station& st, Polled polled) {
  PositionSample s;
  s.timeMs = st.clock.NowMs();
  s.ok = polled == Polled::Shown && TryParseInt(st.form.Edit1.Text, s.position);
  MonitorState& m = st.monitor;
  const PositionScale scale =
      ScaleOf(st.enc.Kind, st.enc.PulseResolution, st.enc.TwoWireResolution);
  if (!m.Samples.empty()) s.hasSpeed = SpeedBetween(m.Samples.back(), s, scale, s.speed);
  m.Samples.push_back(s);
  while (m.Samples.size() > m.SampleLimit) m.Samples.pop_front();
  if (m.OnSample) m.OnSample(s);
}

}  // namespace

void StartPositionMonitor(Station& st) {
  switch (Family(st).link) {
    case FamilyLink::TwoWire:
      st.clock.SleepMs(300);
      if (!I2cWriteByteStop(st, reg::kTwCommand, reg::kTwCommandPosition)) return;
      st.clock.SleepMs(300);
      MonitorOn(st);
      break;
    case FamilyLink::PulseLink: MonitorOn(st); break;
    case FamilyLink::None: break;
  }
}

void StopPositionMonitor(Station& st) {
  st.form.Image9.Enabled = true;
  st.form.Image28.Enabled = false;
  if (!st.form.Timer1.IsEnabled()) return;
  st.form.Timer1.SetEnabled(false);
  if (Family(st).link == FamilyLink::TwoWire) {
    I2cWriteByteStop(st, reg::kTwCommand, reg::kTwCommandIdle);
    st.clock.SleepMs(300);
  }
}

void WireMonitorHandlers(Station& st) {
  TForm1& f = st.form;
  f.Image9.OnClick = [&st] { StartPositionMonitor(st); };
  f.Image28.OnClick = [&st] { StopPositionMonitor(st); };
  f.Timer1.OnTimer = [&st] { PollPosition(st); };
  f.Button4.OnClick = [&st] { ReadEncoderStatus(st); };
  f.Button8.OnClick = [&st] { ReadEncoderStatus(st); };
  f.Button5.OnClick = [&st] { ClearEncoderError(st); };
  f.Button14.OnClick = [&st] { ClearEncoderError(st); };
}

void PollPosition(Station& st) {
  Polled polled = Polled::Kept;
  switch (Family(st).link) {
    case FamilyLink::PulseLink: polled = PollPulsePosition(st); break;
    case FamilyLink::TwoWire: polled = PollTwoWirePosition(st); break;
    case FamilyLink::None: break;
  }
  // An angle below the two-wire offset leaves the field as it was: no sample then.
  if (polled != Polled::Kept) RecordSample(st, polled);
}

void SetPositionScale(Station& st, uint32_t counts) {
  constexpr uint32_t kSteps = 262144;  // 2^18 steps of the angle
  // No scale for no resolution; more counts than steps cannot be scaled down to.
  if (counts == 0) return;
  uint32_t shift = 0;
  if (counts <= kSteps) {
    while (counts <= kSteps) {
      counts *= 2;
      ++shift;
    }
    --shift;
    counts /= 2;
  } else {
    counts = kSteps;
  }
  st.monitor.PositionShift = shift;
  st.monitor.PositionOffset = (kSteps - counts) / 2;
}

}  // namespace enc
