// The configuration run: writes the fixed interpolator image, has it applied and stored, asks for a
// power cycle, verifies every register twice and repairs what the first pass finds wrong.
#include <algorithm>

#include "form/station.h"
#include "kit/kit_link.h"
#include "links/handshake.h"
#include "links/link_reasons.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "monitor/monitor.h"
#include "rules/numbers.h"
#include "service/service.h"

namespace enc {
namespace {

// Steps of ConfigurationTick.
enum ConfigPhase {
  kStepStart = 0,
  kStepWrite = 1,
  kStepPause = 2,
  kStepStoreAgain = 3,
  kStepPowerCycle = 4,
  kStepVerifyStart = 5,
  kStepVerify = 6,
  kStepSecondStart = 7,
  kStepSecondVerify = 8,
  kStepOutcome = 9,
  kStepEnd = 10,
};

constexpr int kImageFirstEntry = reg::kImageFirst - reg::kImageBase;   // 4
constexpr int kImageEndEntry = reg::kImageLast - reg::kImageBase + 1;  // 40
constexpr int kVerifyEnd = reg::kImageLast + 1;                        // 0x8068

void StepBar(Station& st) {
  ProgressBar& bar = st.form.ProgressBar1;
  // The bar holds at its maximum, as the window's progress bar does.
  bar.Value = std::min(bar.Value + 1, bar.Max);
  bar.Repaint();
}

// A failed handshake only leaves out its line: the log still scrolls and the wait still runs.
void ApplyAndStore(Station& st) {
  if (CommandApplyStore(st)) st.form.Memo3.Add("Attiva e salva... ok ");
  st.form.Memo3.GoToTextEnd();
  st.clock.SleepMs(300);
}

std::string RegisterLine(uint16_t address, uint16_t value) {
  return "reg.0x" + Hex(address, 4) + " -> " + Hex(value & 0xFFu, 2);
}

uint8_t ImageValue(const Station& st, int address) {
  return st.service.InterpolatorImage[static_cast<size_t>(address - reg::kImageBase)];
}

std::string RegisterName(uint16_t address) {
  return reason::RegisterName(address, false);
}

void NoteProblem(Station& st, Reason why) {
  ServiceState& s = st.service;
  if (s.ConfigProblems++ == 0) s.ConfigProblem = std::move(why);
}

enum class Check { Match, Differs, Unread };

struct Checked {
  Check check;
  Reason unread;  // why an unread register did not answer
};

// Reads one register of the window and compares it with the image. A register that differs or
// does not answer gets its line: an unread one cannot be taken for right.
Checked CheckRegister(Station& st, uint16_t address) {
  const Result<> read = KitStep(st.kit, [&] { return PulseRead(st, reg::kRead8, address); });
  if (!read) {
    st.form.Memo3.Add("reg.0x" + Hex(address, 4) + " -> lettura non riuscita");
    return {Check::Unread, read.Why()};
  }
  if (st.pulse.PulseValue == ImageValue(st, address)) return {Check::Match, {}};
  st.form.Memo3.Add(RegisterLine(address, st.pulse.PulseValue));
  return {Check::Differs, {}};
}

// A register that differs is written again and stored; one that did not answer is left for the
// second pass to read again, since there is nothing known to repair.
void FirstPassCheck(Station& st, uint16_t address) {
  const Check check = CheckRegister(st, address).check;
  if (check == Check::Match) return;
  st.service.FirstPassMismatch = true;
  if (check == Check::Unread) return;
  if (PulseWrite(st, reg::kWrite8, address, ImageValue(st, address))) {
    st.clock.SleepMs(100);
    // The second pass reads the live register, which a repair that was not stored still passes.
    const Result<> stored = KitStep(st.kit, [&] { return CommandApplyStore(st); });
    if (!stored) {
      NoteProblem(
          st, WithCause(
                  {"the repair of register " + RegisterName(address) + " was not stored",
                   "la correzione del registro " + RegisterName(address) + " non è stata salvata"},
                  stored.Why()));
    }
    st.clock.SleepMs(300);
  }
}

void SecondPassCheck(Station& st, uint16_t address) {
  const Checked checked = CheckRegister(st, address);
  if (checked.check == Check::Match) return;
  st.service.SecondPassMismatch = true;
  const std::string name = RegisterName(address);
  if (checked.check == Check::Unread) {
    NoteProblem(st, WithCause(reason::ReadBackFailed(name), checked.unread));
  } else {
    NoteProblem(st, reason::RefusedWrite(name, "0x" + Hex(ImageValue(st, address), 2),
                                         "0x" + Hex(st.pulse.PulseValue & 0xFFu, 2)));
  }
}

Reason ConfigurationFailure(const ServiceState& s) {
  Reason why = s.ConfigProblem;
  const int more = s.ConfigProblems - 1;
  if (more == 1) {
    why.en += "; 1 more register wrong or unread";
    why.it += "; un altro registro errato o non letto";
  } else if (more > 1) {
    why.en += "; " + std::to_string(more) + " more registers wrong or unread";
    why.it += "; altri " + std::to_string(more) + " registri errati o non letti";
  }
  return {"the configuration is wrong: " + why.en, "configurazione errata: " + why.it};
}

void Outcome(Station& st) {
  ServiceState& s = st.service;
  if (s.SecondPassMismatch || s.ConfigProblems > 0) {
    st.form.Memo3.Add("Configurazione errata, ripetere l'operazione ");
    s.RunFailure = ConfigurationFailure(s);
    return;
  }
  if (s.FirstPassMismatch) st.form.Memo3.Add("Configurazione verificata... ok ");
  if (st.form.CheckBox1.Checked) {
    ToggleCalibration(st);
    return;
  }
  if (const Result<> cleared = ClearStatusWordsChecked(st); !cleared) {
    st.form.Memo3.Add("Azzeramento dei flag di stato non riuscito: " + cleared.Why().it);
    s.RunFailure = cleared.Why();
  }
}

}  // namespace

void LoadInterpolatorImage(Station& st) {
  // Values of registers 0x8044..0x8067; entry i belongs to register 0x8040 + i.
  static constexpr std::array<uint8_t, 36> kImage = {
      0x01, 0x00, 0x00, 0x10, 0x08, 0x00, 0x6C, 0x05, 0x87, 0x00, 0x00, 0x00,  // 0x8044..0x804F
      0x20, 0x00, 0x26, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24,  // 0x8050..0x805B
      0x00, 0x00, 0x00, 0x0A, 0x0A, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x805C..0x8067
  };
  auto& image = st.service.InterpolatorImage;
  image.fill(0);
  std::copy(kImage.begin(), kImage.end(), image.begin() + kImageFirstEntry);
}

void ConfigureInterpolator(Station& st) {
  TForm1& f = st.form;
  if (f.Timer1.IsEnabled()) StopPositionMonitor(st);
  LoadInterpolatorImage(st);
  for (Image* img : {&f.Image26, &f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22,
                     &f.Image23, &f.Image24}) {
    img->Visible = false;
  }
  // A restart must not leave the power-cycle prompt of the previous run on screen: its button
  // would move the new run on in the middle of its write phase.
  f.Panel4.Visible = false;
  f.Memo3.ClearLines();
  st.service.RunFailure = {};
  st.service.ConfigProblem = {};
  st.service.ConfigProblems = 0;
  st.service.ConfigStep = kStepStart;
  f.Timer3.SetEnabled(true);
}

void PowerCycleDone(Station& st) {
  st.form.Panel4.Visible = false;
  ++st.service.ConfigStep;
}

void ConfigurationTick(Station& st) {
  ServiceState& s = st.service;
  TForm1& f = st.form;
  switch (s.ConfigStep) {
    case kStepStart:
      CalLineLow(st.kit);
      st.clock.SleepMs(1000);
      CalLineHigh(st.kit);
      s.ConfigCursor = kImageFirstEntry;
      st.Log("Configurazione in corso ");
      f.ProgressBar1.Value = 0;
      break;
    case kStepWrite:
      // Its result is not looked at: the verification finds and repairs a register that missed it.
      PulseWrite(st, reg::kWrite8, static_cast<uint16_t>(reg::kImageBase + s.ConfigCursor),
                 s.InterpolatorImage[static_cast<size_t>(s.ConfigCursor)]);
      st.clock.SleepMs(100);
      StepBar(st);
      if (++s.ConfigCursor < kImageEndEntry) return;
      ApplyAndStore(st);
      break;
    case kStepPause:
      break;
    case kStepStoreAgain:
      ApplyAndStore(st);
      break;
    case kStepPowerCycle:
      f.Panel4.Visible = true;  // only PowerCycleDone moves the run on
      return;
    case kStepVerifyStart:
      f.ProgressBar1.Value = 0;
      s.FirstPassMismatch = false;
      s.SecondPassMismatch = false;
      s.ConfigProblem = {};
      s.ConfigProblems = 0;
      st.Log("Verifica in corso ");
      s.ConfigCursor = reg::kImageFirst;
      break;
    case kStepVerify:
      FirstPassCheck(st, static_cast<uint16_t>(s.ConfigCursor));
      StepBar(st);
      if (++s.ConfigCursor < kVerifyEnd) return;
      break;
    case kStepSecondStart:
      f.ProgressBar1.Value = 0;
      st.Log("Seconda verifica in corso ");
      s.ConfigCursor = reg::kImageFirst;
      break;
    case kStepSecondVerify:
      if (s.FirstPassMismatch) {
        SecondPassCheck(st, static_cast<uint16_t>(s.ConfigCursor));
        StepBar(st);
      }
      if (++s.ConfigCursor < kVerifyEnd) return;
      break;
    case kStepOutcome:
      Outcome(st);
      break;
    case kStepEnd:
      f.Memo3.GoToTextEnd();
      f.Timer3.SetEnabled(false);
      return;
    default:
      // Out of the table (PowerCycleDone clicked past the end): the run is over.
      f.Timer3.SetEnabled(false);
      return;
  }
  ++s.ConfigStep;
}

}  // namespace enc
