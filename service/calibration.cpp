// The calibration run: holds the interpolator's calibration line active and watches its seven
// results until they have settled, then asks for the serial number and has the record written.
#include <cstdlib>

#include "kit/kit_link.h"
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "monitor/monitor.h"
#include "service/service.h"
#include "ui/numbers.h"
#include "ui/station.h"

namespace enc {
namespace {

struct ChannelDef {
  const char* prefix;
  uint16_t address;
  uint8_t command;
  Label TForm1::*label;
  Image TForm1::*picture;
};

// In the order of the production record.
constexpr ChannelDef kChannels[kCalibrationChannels] = {
    {"DGAIN...", reg::kCalDgain, reg::kRead16, &TForm1::Label11, &TForm1::Image16},
    {"DOFFS...", reg::kCalDoffs, reg::kRead16, &TForm1::Label15, &TForm1::Image19},
    {"DOFFC...", reg::kCalDoffc, reg::kRead16, &TForm1::Label23, &TForm1::Image20},
    {"DPH...", reg::kCalDph, reg::kRead16, &TForm1::Label24, &TForm1::Image21},
    {"AGAIN...", reg::kCalAgain, reg::kRead8, &TForm1::Label25, &TForm1::Image22},
    {"AOFFS...", reg::kCalAoffs, reg::kRead8, &TForm1::Label26, &TForm1::Image23},
    {"AOFFC...", reg::kCalAoffc, reg::kRead8, &TForm1::Label27, &TForm1::Image24},
};

constexpr int kTicksToSettle = 20;  // the run ends when the count climbs past this

void EndCalibration(Station& st) {
  TForm1& f = st.form;
  CalLineHigh(st.kit);
  ClearStatusWords(st);
  f.Image26.Visible = true;
  f.Memo3.Add("Taratura conclusa correttamente");
  f.Button13.Text = "Start taratura";
  f.Memo3.GoToTextEnd();
  st.service.SerialEntered = false;
  f.Panel7.Visible = true;
  f.Edit5.HasFocus = true;
  st.service.CalibrationFinished = true;
}

}  // namespace

bool CalibrationNear(uint16_t a, uint16_t b) {
  const int diff = std::abs(int{a} - int{b});
  return diff < kStableTolerance || diff > 65535 - kStableTolerance;
}

bool ChannelSettled(const CalibrationChannel& channel) {
  const auto& h = channel.History;
  return CalibrationNear(h[0], h[5]) && CalibrationNear(h[0], h[15]);
}

void ToggleCalibration(Station& st) {
  TForm1& f = st.form;
  ServiceState& s = st.service;
  if (f.Timer1.IsEnabled()) StopPositionMonitor(st);
  f.Image26.Visible = false;
  f.Panel7.Visible = false;
  s.SerialEntered = false;
  s.CalibrationFinished = false;

  if (f.Timer2.IsEnabled()) {
    CalLineHigh(st.kit);
    f.Timer2.SetEnabled(false);
    f.Button13.Text = "Start taratura";
    return;
  }

  f.Button13.Text = "Stop taratura";
  for (int c = 0; c < kCalibrationChannels; ++c) {
    Image& picture = f.*kChannels[c].picture;
    picture.Visible = true;
    SetArrowPicture(st, picture);
    // A prefill far from real results: no channel passes before its oldest entry was read.
    auto& history = s.Channels[static_cast<size_t>(c)].History;
    for (int i = kCalibrationHistory - 1; i >= 1; --i) {
      history[static_cast<size_t>(i)] = static_cast<uint16_t>(255 + i);
    }
  }
  s.StableTicks = 0;
  st.Log("Taratura attivata");
  CalLineLow(st.kit);
  f.Timer2.SetEnabled(true);
}

void CalibrationTick(Station& st) {
  TForm1& f = st.form;
  ServiceState& s = st.service;

  bool readFailed[kCalibrationChannels] = {};
  for (int c = 0; c < kCalibrationChannels; ++c) {
    const ChannelDef& def = kChannels[c];
    CalibrationChannel& ch = s.Channels[static_cast<size_t>(c)];
    if (!PulseRead(st, def.command, def.address)) {
      readFailed[c] = true;  // Current and the label keep the last value read
      continue;
    }
    ch.Current = def.command == reg::kRead8 ? st.pulse.PulseValue & 0xFF : st.pulse.PulseValue;
    (f.*def.label).Text = def.prefix + Hex(ch.Current, 4);
  }

  for (CalibrationChannel& ch : s.Channels) {
    ch.History[0] = ch.Current;
    for (int i = kCalibrationHistory - 1; i >= 1; --i) {
      ch.History[static_cast<size_t>(i)] = ch.History[static_cast<size_t>(i - 1)];
    }
  }

  bool allStable = true;
  bool anyNonZero = false;
  for (int c = 0; c < kCalibrationChannels; ++c) {
    CalibrationChannel& ch = s.Channels[static_cast<size_t>(c)];
    // A channel that did not answer on this tick has not shown that it settled: its kept value
    // would otherwise let a silent encoder end the run with stale results.
    ch.Stable = !readFailed[c] && ChannelSettled(ch);
    Image& picture = f.*kChannels[c].picture;
    if (ch.Stable) {
      SetOkPicture(st, picture);
    } else {
      SetArrowPicture(st, picture);
    }
    allStable = allStable && ch.Stable;
    anyNonZero = anyNonZero || ch.History[0] != 0;
  }

  if (allStable && anyNonZero) {
    ++s.StableTicks;
  } else if (s.StableTicks > 0) {
    --s.StableTicks;
  }

  if (s.StableTicks > kTicksToSettle && !s.CalibrationFinished) EndCalibration(st);

  if (s.CalibrationFinished) st.clock.SleepMs(100);

  if (s.SerialEntered) {
    s.CalibrationFinished = false;
    AppendProductionRecord(st);
    s.SerialEntered = false;
    if (!s.RecordError.empty()) {
      // Nothing reached the file: stay finished and ask again, so the operator can mend the file
      // and confirm once more (or give up with the stop button).
      s.CalibrationFinished = true;
      f.Panel7.Visible = true;
      f.Edit5.HasFocus = true;
      return;
    }
    f.Timer2.SetEnabled(false);
  }
}

}  // namespace enc
