#include "params/write_check.h"

#include <utility>

#include "form/station.h"
#include "links/link_reasons.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "rules/numbers.h"

namespace enc {

namespace {

std::string RegisterOf(const WriteCheck& check) {
  return reason::RegisterName(check.address, check.twoWire);
}

void LogLine(Station& st, const ParameterName& name, const std::string& en, const std::string& it) {
  const bool italian = InItalian(st);
  st.form.Memo1.Add(std::string(italian ? name.it : name.en) + ": " + (italian ? it : en));
  st.form.Memo1.GoToTextEnd();
}

}  // namespace

bool StepSucceeded(Station& st, Image& icon, bool ok) {
  // The hint itself marks that a cause was recorded, so one left over from an earlier change would
  // keep a new cause from showing.
  if (!ok && icon.Hint.Empty()) ShowFailure(st, icon);
  return ok;
}

void ShowRefusedWrite(Station& st, Image& icon, const WriteCheck& check) {
  // A two-wire bus reads 0xFF where nothing answers: then the write did not reach an encoder.
  Result<> answers = Done{};
  if (check.twoWire && check.held == HexByte(0xFF)) {
    answers = KitStep(st.kit, [&] { return I2cEncoderAnswers(st); });
  }
  ShowFailure(st, icon,
              answers ? reason::RefusedWrite(RegisterOf(check), check.written, check.held)
                      : answers.Why());
  LogLine(st, check.name, "written " + check.shownWritten + ", encoder holds " + check.shownHeld,
          "scritto " + check.shownWritten + ", l'encoder contiene " + check.shownHeld);
}

void ShowReadBackFailed(Station& st, Image& icon, const WriteCheck& check, const Reason& cause) {
  Reason why = reason::ReadBackFailed(RegisterOf(check));
  if (!cause.Empty()) {
    why.en += " (" + cause.en + ")";
    why.it += " (" + cause.In(1) + ")";
  }
  ShowFailure(st, icon, std::move(why));
  LogLine(st, check.name,
          "written " + check.shownWritten + ", the encoder's value could not be read back",
          "scritto " + check.shownWritten + ", il valore dell'encoder non è stato riletto");
}

void ShowNotOffered(Station& st, Image& icon, const ParameterName& name) {
  if (!Family(st).Offered()) {
    ShowFailure(st, icon, reason::NotConnected());
    return;
  }
  // Each half of the reason takes the parameter's name in its own language, so two reasons are
  // built and one text is used from each.
  ShowFailure(st, icon, {reason::NotOffered(name.en).en, reason::NotOffered(name.it).it});
}

bool ShowNotOffered(Station& st, const ParameterRow& row) {
  ShowNotOffered(st, IconOf(st.form, row), row.name);
  return true;
}

void ShowNothingChosen(Station& st, Image& icon, const ParameterName& name) {
  ShowFailure(
      st, icon,
      {std::string(name.en) + ": nothing is chosen", std::string(name.it) + ": nessuna scelta"});
}

std::string HexByte(uint32_t value) {
  return "0x" + Hex(value, 2);
}

void ShowInList(Station& st, ComboBox& box, int index) {
  // The earlier flag is put back instead of false, so a call made during a readout leaves the
  // readout marked busy.
  const bool busy = std::exchange(st.enc.ReadoutBusy, true);
  box.SetItemIndex(index);
  st.enc.ReadoutBusy = busy;
}

std::string ItemText(const ComboBox& box, int index, const std::string& otherwise) {
  // The range is checked first because an index of -1 would become a huge size_t in the cast
  // below.
  if (index < 0 || index >= box.Count()) return otherwise;
  return box.Items()[static_cast<size_t>(index)];
}

namespace {

ReadBack PulseReadBack(Station& st, uint8_t command, uint16_t address) {
  ReadBack back;
  const Result<> read = KitStep(st.kit, [&] { return PulseRead(st, command, address); });
  back.ok = read.Ok();
  if (back.ok) back.value = st.pulse.PulseValue;
  back.cause = read.Why();
  return back;
}

}  // namespace

ReadBack ReadBack8(Station& st, uint16_t address) {
  return PulseReadBack(st, reg::kRead8, address);
}

ReadBack ReadBack16(Station& st, uint16_t address) {
  return PulseReadBack(st, reg::kRead16, address);
}

ReadBack ReadBackTwoWire(Station& st, uint8_t reg) {
  ReadBack back;
  const Result<> read =
      KitStep(st.kit, [&] { return I2cSelect(st, reg) && I2cReadByte(st, reg); });
  back.ok = read.Ok();
  back.value = st.twoWire.TwoWireImage[reg];
  back.cause = read.Why();
  return back;
}

ReadBack ReadTwoWireBack(Station& st) {
  // The readout's own reason, not one from before it.
  ReadBack back;
  const Result<> read = KitStep(st.kit, [&] { return ReadTwoWireParameters(st); });
  back.ok = read.Ok();
  back.cause = read.Why();
  return back;
}

void ShowInterpolationCaption(Station& st) {
  const Language language = WindowLanguage(st);
  if (language == Language::Italian) st.form.Label33.Text = "interpolazione: ";
  if (language == Language::English) st.form.Label33.Text = "interpolation: ";
}

}  // namespace enc
