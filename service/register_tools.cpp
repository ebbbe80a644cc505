// Register listing of the interpolator window, the two single-register writes and the two-wire
// store command.
#include <string>

#include "form/operator_words.h"
#include "form/station.h"
#include "links/handshake.h"
#include "links/link_reasons.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "monitor/monitor.h"
#include "rules/numbers.h"
#include "service/service.h"

namespace enc {
namespace {

// A register takes one byte: a number beyond it would be cut to a value nobody typed.
bool ReadByteField(Station& st, const Edit& field, uint8_t& value) {
  int64_t typed = 0;
  if (!ReadIntField(st, field, typed)) return false;
  if (typed < 0 || typed > 255) {
    // Named by the caption the operator sees ("AB_VTOP"), in the window's language.
    const std::string text =
        ControlWords(st, field) + ": '" + field.Text + "' " +
        InLanguage(st, "is not a value from 0 to 255", "non è un valore da 0 a 255");
    st.ReportError(text);
    return false;
  }
  value = static_cast<uint8_t>(typed);
  return true;
}

// Reads the register back after its store: the tick means the encoder holds what was typed.
void ShowHeldValue(Station& st, uint16_t address, uint8_t written, Image& icon) {
  const std::string name = reason::RegisterName(address, false);
  const Result<> read = KitStep(st.kit, [&] { return PulseRead(st, reg::kRead8, address); });
  if (!read) {
    st.Log("reg.0x" + Hex(address, 4) + ": rilettura non riuscita dopo la scrittura");
    ShowFailure(st, icon, WithCause(reason::ReadBackFailed(name), read.Why()));
    return;
  }
  const auto held = static_cast<uint8_t>(st.pulse.PulseValue & 0xFF);
  if (held == written) {
    SetOkPicture(st, icon);
    return;
  }
  st.Log("reg.0x" + Hex(address, 4) + " -> " + Hex(held, 2) + " (scritto " + Hex(written, 2) + ")");
  ShowFailure(st, icon, reason::RefusedWrite(name, std::to_string(written), std::to_string(held)));
}

// Writes a typed byte into one register, has it applied and stored, and reads it back.
void WriteTypedRegister(Station& st, const Edit& field, uint16_t address, Image& icon) {
  uint8_t value = 0;
  if (!ReadByteField(st, field, value)) return;  // nothing written, the picture stays
  const Result<> written =
      KitOperation(st.kit, [&] { return PulseWrite(st, reg::kWrite8, address, value); });
  if (written) {
    st.clock.SleepMs(100);
    const Result<> stored = KitStep(st.kit, [&] { return CommandApplyStore(st); });
    // The value was sent but not stored: a tick left from an earlier click would claim success.
    if (!stored) ShowFailure(st, icon, stored.Why());
    st.clock.SleepMs(300);
    if (stored) ShowHeldValue(st, address, value, icon);
  } else {
    ShowFailure(st, icon, written.Why());
  }
  icon.Visible = true;
}

}  // namespace

void DumpInterpolatorRegisters(Station& st) {
  TForm1& f = st.form;
  ServiceState& s = st.service;
  if (f.Timer1.IsEnabled()) StopPositionMonitor(st);
  for (Image* img : {&f.Image26, &f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22,
                     &f.Image23, &f.Image24}) {
    img->Visible = false;
  }
  f.Memo3.ClearLines();
  s.DumpAsked = 0;
  s.DumpAnswered = 0;
  // Every register is asked, also past one that did not answer.
  const Result<> listed = KitOperation(st.kit, [&] {
    for (uint32_t address = reg::kDumpFirst; address <= reg::kImageLast; ++address) {
      ++s.DumpAsked;
      if (!PulseRead(st, reg::kRead8, static_cast<uint16_t>(address))) continue;
      ++s.DumpAnswered;
      f.Memo3.Add("reg.0x" + Hex(address, 4) + " -> " + Hex(st.pulse.PulseValue & 0xFFu, 2));
    }
  });
  // Registers missing from the listing are told, with why, so a short list is not taken for whole.
  if (s.DumpAnswered < s.DumpAsked) {
    const Reason why = listed ? reason::EncoderSilent() : listed.Why();
    f.Memo3.Add("Registri non letti: " + std::to_string(s.DumpAsked - s.DumpAnswered) + " su " +
                std::to_string(s.DumpAsked) + " (" + why.it + ")");
  }
  f.Memo3.GoToTextEnd();
}

void WriteAbVtop(Station& st) {
  WriteTypedRegister(st, st.form.Edit3, reg::kEdgeDistanceFilter, st.form.Image29);
}

void WriteMainFilter(Station& st) {
  WriteTypedRegister(st, st.form.Edit4, reg::kMainFilter, st.form.Image30);
}

void StoreTwoWireParameters(Station& st) {
  I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
}

}  // namespace enc
