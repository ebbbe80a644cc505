#include "production/apply_set.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "form/operator_words.h"
#include "form/station.h"
#include "params/connection.h"
#include "params/parameters.h"
#include "params/typed_changes.h"
#include "rules/model_kind.h"
#include "rules/numbers.h"

namespace enc::production {

namespace {

bool WholeField(const Edit& field, int64_t& out) {
  const std::string& t = field.Text;
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 12) {
    return false;
  }
  out = std::strtoll(t.c_str(), nullptr, 10);
  return true;
}

bool DecimalField(const Edit& field, double& out) {
  std::string t = field.Text;
  for (char& c : t) {
    if (c == ',') c = '.';
  }
  if (t.empty()) return false;
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(out);
}

bool Selection(const ComboBox& box, int count, std::optional<int>& out) {
  const int i = box.ItemIndex();
  if (i < 0 || i >= count || i >= box.Count()) return false;
  out = i;
  return true;
}

}  // namespace

nlohmann::ordered_json VerifyReportJson(const std::vector<VerifyRow>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const VerifyRow& r : rows) {
    out.push_back(
        {{"parameter", r.key}, {"wanted", r.wantedValue}, {"held", r.heldValue}, {"ok", r.ok}});
  }
  return out;
}

std::string StoredSpeedText(const std::string& shown) {
  return WithDecimalMark(shown, ',');
}

std::string ChosenFamily(const Station& st) {
  const int entry = st.form.ComboBox1.ItemIndex();
  return entry >= 0 && entry <= 6 ? kCatalogueOptionNames[entry] : "";
}

namespace {

// The field is named as the window names it now.
Result<ParameterSet> Missing(const Station& st, const Control& field) {
  const std::string caption = ControlWords(st, field);
  return Result<ParameterSet>::Fail(
      {"the readout left " + caption + " empty", "la lettura ha lasciato vuoto " + caption});
}

// The set the fields of the parameter page show, for the connected family.
Result<ParameterSet> SetFromFields(const Station& st) {
  const TForm1& f = st.form;
  ParameterSet s;
  s.family = ChosenFamily(st);
  if (s.family.empty()) {
    return Result<ParameterSet>::Fail({"no family is chosen", "nessuna famiglia scelta"});
  }
  Offered offered;
  OfferedBy(s.family, offered);
  if (offered.resolution && !WholeField(f.Edit2, s.resolution.emplace())) {
    return Missing(st, f.Edit2);
  }
  if (offered.linear) {
    if (!DecimalField(f.Edit2, s.resolutionUm.emplace())) return Missing(st, f.Edit2);
    if (!WholeField(f.Edit7, s.interpolation.emplace())) return Missing(st, f.Edit7);
  }
  if (!Selection(f.ComboBox3, 2, s.direction)) return Missing(st, f.ComboBox3);
  if (!Selection(f.ComboBox4, 2, s.indexLength)) return Missing(st, f.ComboBox4);
  if (offered.output && !Selection(f.ComboBox5, 2, s.output)) return Missing(st, f.ComboBox5);
  std::optional<int> speed;
  if (!Selection(f.ComboBox6, f.ComboBox6.Count(), speed)) return Missing(st, f.ComboBox6);
  s.speed = SpeedChoice{StoredSpeedText(ListEntry(f.ComboBox6, *speed)), *speed};
  if (offered.hysteresis && !WholeField(f.Edit6, s.hysteresis.emplace())) {
    return Missing(st, f.Edit6);
  }
  return s;
}

bool EffectivelyEnabled(const Control& c) {
  for (const Control* p = &c; p != nullptr; p = p->Parent()) {
    if (!p->Enabled) return false;
  }
  return true;
}

std::string SpeedText(const SpeedChoice& s) {
  return s.text + " (entry " + std::to_string(s.index) + ")";
}

// Builds the report's rows: each parameter of the wanted set against what was read back (none
// when the read failed), named and shown as the window does and kept in the set file's terms.
class Comparison {
 public:
  Comparison(const Station& st, const ParameterSet& w, const ParameterSet* h)
      : st_(st), f_(st.form), w_(w), h_(h) {}

  std::vector<VerifyRow> Rows() {
    const auto whole = [](int64_t v) { return std::to_string(v); };
    Row("resolution", f_.Edit2, &ParameterSet::resolution, whole, whole);
    if (w_.resolutionUm) {
      const auto shown = [this](double um) { return FormatFixed(um, 4, 8, DecimalMark(st_)); };
      const bool ok = h_ != nullptr && h_->resolutionUm &&
                      std::fabs(*h_->resolutionUm - *w_.resolutionUm) <= 0.00005 + 1e-9;
      Add("resolution_um", f_.Edit2, &ParameterSet::resolutionUm, ResolutionUmText, shown, ok);
    }
    Row("interpolation", f_.Edit7, &ParameterSet::interpolation, whole, whole);
    Row("direction", f_.ComboBox3, &ParameterSet::direction, DirectionText, Entry(f_.ComboBox3));
    Row("index_length", f_.ComboBox4, &ParameterSet::indexLength, IndexLengthText,
        Entry(f_.ComboBox4));
    Row("output", f_.ComboBox5, &ParameterSet::output, OutputText, Entry(f_.ComboBox5));
    const auto speedShown = [this](const SpeedChoice& c) { return InWindowNotation(st_, c.text); };
    Row("speed", f_.ComboBox6, &ParameterSet::speed, SpeedText, speedShown);
    Row("hysteresis", f_.Edit6, &ParameterSet::hysteresis, whole, whole);
    return std::move(rows_);
  }

 private:
  // A choice as its list shows it, or in the set file's word when the list lacks the entry.
  std::function<std::string(int)> Entry(const ComboBox& box) const {
    return [&box](int index) {
      const std::string entry = ListEntry(box, index);
      return entry.empty() ? std::to_string(index) : entry;
    };
  }

  template <class T, class Stored, class Shown>
  void Row(const char* key, const Control& field, std::optional<T> ParameterSet::*member,
           Stored stored, Shown shown) {
    if (!(w_.*member)) return;
    const bool ok = h_ != nullptr && (h_->*member) == (w_.*member);
    Add(key, field, member, stored, shown, ok);
  }

  template <class T, class Stored, class Shown>
  void Add(const char* key, const Control& field, std::optional<T> ParameterSet::*member,
           Stored stored, Shown shown, bool ok) {
    const bool read = h_ != nullptr && (h_->*member);
    VerifyRow r;
    r.key = key;
    r.parameter = ControlWords(st_, field);
    r.ok = ok;
    r.wantedValue = stored(*(w_.*member));
    r.wanted = shown(*(w_.*member));
    r.heldValue = read ? stored(*(h_->*member)) : "(not read)";
    r.held = read ? shown(*(h_->*member)) : InLanguage(st_, "(not read)", "(non letto)");
    rows_.push_back(std::move(r));
  }

  const Station& st_;
  const TForm1& f_;
  const ParameterSet& w_;
  const ParameterSet* h_;
  std::vector<VerifyRow> rows_;
};

// Writes the set one parameter at a time, in the order the window needs: the resolution first
// (it rebuilds the speed list and rewrites the filter), the index length before the direction
// (the direction code depends on it).
class Writer {
 public:
  Writer(Station& st, const ParameterSet& w, bool all, ApplyOutcome& out)
      : st_(st), f_(st.form), w_(w), all_(all), out_(out) {}

  void Run() {
    if (w_.resolution) {
      NumberStep(ParameterKey::Resolution, &ParameterSet::resolution, ChangeResolution);
    }
    if (w_.interpolation) {
      NumberStep(ParameterKey::Interpolation, &ParameterSet::interpolation, ChangeInterpolation);
    }
    if (w_.indexLength) SelectStep(ParameterKey::IndexLength, *w_.indexLength);
    if (w_.direction) SelectStep(ParameterKey::Direction, *w_.direction);
    if (w_.output) SelectStep(ParameterKey::Output, *w_.output);
    if (w_.speed) SpeedStep();
    if (w_.hysteresis) {
      NumberStep(ParameterKey::Hysteresis, &ParameterSet::hysteresis, ChangeHysteresis);
    }
  }

 private:
  // What the fields show now: the readout and every handler since keep them as the encoder holds.
  std::optional<ParameterSet> Shown() {
    Result<ParameterSet> shown = SetFromFields(st_);
    if (!shown) return std::nullopt;
    return *shown;
  }

  bool Usable(const Control& c) {
    if (EffectivelyEnabled(c)) return true;
    Failed(c, InLanguage(st_, "the field is disabled", "il campo è disattivato"));
    return false;
  }

  // The first failure is the outcome's reason, named by the field's caption.
  void Failed(const Control& field, const std::string& why) {
    if (out_.reason.empty()) out_.reason = ControlWords(st_, field) + ": " + why;
  }

  // The change's own outcome, as it recorded it.
  void Judge(const ParameterRow& row, const ChangeOutcome& outcome) {
    out_.written.push_back(row.setKey);
    if (outcome.Ok()) return;
    Failed(FieldOf(f_, row),
           outcome.reason.Empty()
               ? InLanguage(st_, "the write was not confirmed", "scrittura non confermata")
               : InLanguage(st_, outcome.reason));
  }

  // Runs one typed change as the dispatcher runs an operator's: one at a time.
  void Change(const ParameterRow& row, const std::function<ChangeOutcome()>& change) {
    // The foot status line tells this change's failure, not an earlier one's.
    st_.FailedIcon.clear();
    st_.FailedReason = {};
    ChangeOutcome outcome;
    st_.dispatcher.Run([&outcome, &change] { outcome = change(); });
    Judge(row, outcome);
  }

  void NumberStep(ParameterKey key, std::optional<int64_t> ParameterSet::*member,
                  ChangeOutcome (*change)(Station&, int64_t)) {
    const ParameterRow& row = RowOf(key);
    const int64_t value = *(w_.*member);
    const std::optional<ParameterSet> shown = Shown();
    if (!all_ && shown && (*shown).*member == value) return;
    if (!Usable(FieldOf(f_, row))) return;
    Change(row, [this, change, value] { return change(st_, value); });
  }

  void SelectStep(ParameterKey key, int index) {
    const ParameterRow& row = RowOf(key);
    const auto& box = static_cast<const ComboBox&>(FieldOf(f_, row));
    if (!all_ && box.ItemIndex() == index) return;
    if (!Usable(box)) return;
    Change(row, [this, key, index] { return ChangeChoice(st_, key, index); });
  }

  // The list shows its entries in the window's notation, the set keeps the stored one: either
  // form of the same entry matches.
  void SpeedStep() {
    ComboBox& box = f_.ComboBox6;
    const SpeedChoice& s = *w_.speed;
    if (StoredSpeedText(ListEntry(box, s.index)) != StoredSpeedText(s.text)) {
      const std::string text = InWindowNotation(st_, s.text);
      const std::string entry = std::to_string(s.index);
      return Failed(box, InLanguage(st_, "the list does not hold '" + text + "' as entry " + entry,
                                    "l'elenco non ha '" + text + "' come voce " + entry));
    }
    SelectStep(ParameterKey::Speed, s.index);
  }

  Station& st_;
  TForm1& f_;
  const ParameterSet& w_;
  bool all_;
  ApplyOutcome& out_;
};

}  // namespace

Result<ParameterSet> ReadHeld(Station& st) {
  using Failed = Result<ParameterSet>;
  if (!Family(st).Offered() || !st.enc.EncoderPresent) {
    return Failed::Fail({"no encoder is connected", "nessun encoder connesso"});
  }
  bool answered = false;
  const bool ran = st.dispatcher.Run([&st, &answered] {
    answered = Family(st).link == FamilyLink::TwoWire ? ReadTwoWireParameters(st)
                                                      : ReadPulseParameters(st);
  });
  if (!ran) {
    return Failed::Fail({"the readout could not run: another step is running",
                         "la lettura non è partita: è in corso un'altra operazione"});
  }
  if (!answered) {
    const Reason why = st.kit.Failure.Empty() ? st.form.Image8.Hint : st.kit.Failure;
    Reason failed{"the readout failed", "lettura non riuscita"};
    if (!why.Empty()) failed = {failed.en + ": " + why.en, failed.it + ": " + why.In(1)};
    return Failed::Fail(failed);
  }
  return SetFromFields(st);
}

ApplyOutcome ApplySet(Station& st, const ParameterSet& wanted, bool all) {
  ApplyOutcome out;
  const Result<> fits = CheckSetForEncoder(st, wanted);
  if (!fits) {
    out.reason = InLanguage(st, fits.Why());
    return out;
  }
  const Result<ParameterSet> before = ReadHeld(st);
  if (!before) {
    out.reason = InLanguage(st, before.Why());
    return out;
  }
  Writer(st, wanted, all, out).Run();
  const Result<ParameterSet> after = ReadHeld(st);
  out.report = Comparison(st, wanted, after ? &*after : nullptr).Rows();
  if (!after && out.reason.empty()) {
    out.reason = InLanguage(st, "verify: ", "verifica: ") + InLanguage(st, after.Why());
  }
  // "Count direction: Inverted (wanted Standard)"
  for (const VerifyRow& row : out.report) {
    if (!row.ok && out.reason.empty()) {
      out.reason = row.parameter + ": " + row.held + " (" +
                   InLanguage(st, "wanted ", "richiesto ") + row.wanted + ")";
    }
  }
  out.ok = out.reason.empty();
  return out;
}

}  // namespace enc::production
