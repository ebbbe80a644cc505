// The calibration run: holds the interpolator's calibration line active and watches its seven
// results until they have settled, then asks for the serial number and has the record written.
#include <cstdlib>

#include "form/station.h"
#include "kit/kit_link.h"
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "monitor/monitor.h"
#include "rules/numbers.h"
#include "service/service.h"

namespace enc {
namespace {

struct ChannelDef {
  const char* name;
  const char* prefix;
  uint16_t address;
  uint8_t command;
  Label TForm1::*label;
  Image TForm1::*picture;
};

// In the order of the production record.
constexpr ChannelDef kChannels[kCalibrationChannels] = {
    {"DGAIN", "DGAIN...", reg::kCalDgain, reg::kRead16, &TForm1::Label11, &TForm1::Image16},
    {"DOFFS", "DOFFS...", reg::kCalDoffs, reg::kRead16, &TForm1::Label15, &TForm1::Image19},
    {"DOFFC", "DOFFC...", reg::kCalDoffc, reg::kRead16, &TForm1::Label23, &TForm1::Image20},
    {"DPH", "DPH...", reg::kCalDph, reg::kRead16, &TForm1::Label24, &TForm1::Image21},
    {"AGAIN", "AGAIN...", reg::kCalAgain, reg::kRead8, &TForm1::Label25, &TForm1::Image22},
    {"AOFFS", "AOFFS...", reg::kCalAoffs, reg::kRead8, &TForm1::Label26, &TForm1::Image23},
    {"AOFFC", "AOFFC...", reg::kCalAoffc, reg::kRead8, &TForm1::Label27, &TForm1::Image24},
};

}  // namespace

const char* CalibrationChannelName(size_t i) {
  return i < kCalibrationChannels ? kChannels[i].name : "";
}

namespace {

constexpr int kTicksToSettle = 20;  // the run ends when the count climbs past this

Reason LineNotReleased(const Reason& cause) {
  return WithCause(
      {"the calibration line could not be released", "la linea di taratura non è stata rilasciata"},
      cause);
}

// Ends a run whose record could not be trusted: the timer stops, the prompt goes, and the operator
// learns why no record was written.
void FailCalibration(Station& st, const Reason& why, bool releaseLine) {
  TForm1& f = st.form;
  ServiceState& s = st.service;
  if (releaseLine) CalLineHigh(st.kit);
  f.Timer2.SetEnabled(false);
  f.Button13.Text = "Start taratura";
  f.Panel7.Visible = false;
  f.Image26.Visible = false;  // the "done" picture of an end reached before the failure
  s.CalibrationFinished = false;
  s.SerialEntered = false;
  s.RunFailure = {"calibration failed, no record written: " + why.en,
                  "taratura non riuscita, nessun record scritto: " + why.it};
  st.Log("Taratura NON riuscita, nessun record scritto: " + why.it);
}

// Reads the seven results; why not at the first that does not answer.
Result<> ReadChannels(Station& st) {
  for (int c = 0; c < kCalibrationChannels; ++c) {
    const ChannelDef& def = kChannels[c];
    CalibrationChannel& ch = st.service.Channels[static_cast<size_t>(c)];
    const Result<> read = KitStep(st.kit, [&] { return PulseRead(st, def.command, def.address); });
    if (!read) {
      const Reason what{std::string("the result ") + def.name + " could not be read",
                        std::string("il risultato ") + def.name + " non è stato letto"};
      return Result<>::Fail(WithCause(what, read.Why()));
    }
    ch.Current = def.command == reg::kRead8 ? st.pulse.PulseValue & 0xFF : st.pulse.PulseValue;
    (st.form.*def.label).Text = def.prefix + Hex(ch.Current, 4);
  }
  return Done{};
}

// The end of a settled run: the line is let go and the status words cleared; the record follows
// only when both did their job.
void EndCalibration(Station& st) {
  TForm1& f = st.form;
  const Result<> released = KitStep(st.kit, [&] { return CalLineHigh(st.kit); });
  const Result<> cleared = ClearStatusWordsChecked(st);
  if (!released) return FailCalibration(st, LineNotReleased(released.Why()), false);
  if (!cleared) return FailCalibration(st, cleared.Why(), false);
  f.Image26.Visible = true;
  f.Memo3.Add("Taratura conclusa correttamente");
  f.Button13.Text = "Start taratura";
  f.Memo3.GoToTextEnd();
  st.service.SerialEntered = false;
  f.Panel7.Visible = true;
  f.Edit5.HasFocus = true;
  st.service.CalibrationFinished = true;
}

void ShowStability(Station& st) {
  TForm1& f = st.form;
  ServiceState& s = st.service;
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
    ch.Stable = ChannelSettled(ch);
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
}

// The record of a confirmed serial; a file that cannot take it keeps the prompt for another try.
void WriteRecord(Station& st) {
  TForm1& f = st.form;
  ServiceState& s = st.service;
  s.CalibrationFinished = false;
  AppendProductionRecord(st);
  s.SerialEntered = false;
  if (!s.RecordError.empty()) {
    // Nothing reached the file: stay finished and ask again, so the operator can mend the file
    // and confirm once more (or give up with the stop button).
    s.RunFailure = {"no production record in " + s.RecordPath + ": " + s.RecordError,
                    "record di produzione non scritto in " + s.RecordPath + ": " + s.RecordError};
    s.CalibrationFinished = true;
    f.Panel7.Visible = true;
    f.Edit5.HasFocus = true;
    return;
  }
  s.RunFailure = {};
  f.Timer2.SetEnabled(false);
}

}  // namespace

Result<> ClearStatusWordsChecked(Station& st) {
  // Every step of the clear is made, also past one that failed.
  const Result<> cleared = KitStep(st.kit, [&] { ClearStatusWords(st); });
  if (!cleared) {
    return Result<>::Fail(WithCause(
        {"the status words could not be cleared", "i flag di stato non sono stati azzerati"},
        cleared.Why()));
  }
  const HandshakeState& hs = st.handshake;
  if (hs.PulseStatus == 0 && hs.PulseErrors == 0) return Done{};
  const std::string words =
      "0x809A = " + Hex(hs.PulseStatus, 4) + ", 0x809C = " + Hex(hs.PulseErrors, 4);
  return Result<>::Fail({"the status flags did not clear (" + words + ")",
                         "i flag di stato non si sono azzerati (" + words + ")"});
}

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
    const Result<> released = KitOperation(st.kit, [&] { return CalLineHigh(st.kit); });
    if (!released) {
      // Stopped, but the interpolator may still be calibrating: the operator must know.
      return FailCalibration(st, LineNotReleased(released.Why()), false);
    }
    f.Timer2.SetEnabled(false);
    f.Button13.Text = "Start taratura";
    return;
  }

  s.RunFailure = {};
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
  const Result<> lineLow = KitOperation(st.kit, [&] { return CalLineLow(st.kit); });
  f.Timer2.SetEnabled(true);
  // Without the line held active the interpolator does not calibrate: its results would be old.
  if (!lineLow) {
    FailCalibration(st,
                    WithCause({"the calibration line could not be driven",
                               "la linea di taratura non è stata attivata"},
                              lineLow.Why()),
                    true);
  }
}

void CalibrationTick(Station& st) {
  ServiceState& s = st.service;
  // A result that did not answer would leave its last value standing in for it: the run cannot
  // vouch for its record any more.
  if (const Result<> read = ReadChannels(st); !read) {
    return FailCalibration(st, read.Why(), !s.CalibrationFinished);
  }
  ShowStability(st);
  if (s.StableTicks > kTicksToSettle && !s.CalibrationFinished) {
    EndCalibration(st);
    if (!st.form.Timer2.IsEnabled()) return;
  }
  if (s.CalibrationFinished) st.clock.SleepMs(100);
  if (s.SerialEntered) WriteRecord(st);
}

}  // namespace enc
