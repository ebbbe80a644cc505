#include "production/apply_set.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "form/operator_words.h"
#include "form/station.h"
#include "params/connection.h"
#include "params/parameters.h"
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

bool Missing(const Station& st, std::string& error, const Control& field) {
  const std::string caption = ControlWords(st, field);
  error = InLanguage(st, "the readout left " + caption + " empty",
                     "la lettura ha lasciato vuoto " + caption);
  return false;
}

// The set the fields of the parameter page show, for the connected family.
bool SetFromFields(const Station& st, ParameterSet& out, std::string& error) {
  const TForm1& f = st.form;
  ParameterSet s;
  s.family = ChosenFamily(st);
  if (s.family.empty()) {
    error = InLanguage(st, "no family is chosen", "nessuna famiglia scelta");
    return false;
  }
  Offered offered;
  OfferedBy(s.family, offered);
  if (offered.resolution && !WholeField(f.Edit2, s.resolution.emplace())) {
    return Missing(st, error, f.Edit2);
  }
  if (offered.linear) {
    if (!DecimalField(f.Edit2, s.resolutionUm.emplace())) return Missing(st, error, f.Edit2);
    if (!WholeField(f.Edit7, s.interpolation.emplace())) return Missing(st, error, f.Edit7);
  }
  if (!Selection(f.ComboBox3, 2, s.direction)) return Missing(st, error, f.ComboBox3);
  if (!Selection(f.ComboBox4, 2, s.indexLength)) return Missing(st, error, f.ComboBox4);
  if (offered.output && !Selection(f.ComboBox5, 2, s.output)) {
    return Missing(st, error, f.ComboBox5);
  }
  std::optional<int> speed;
  if (!Selection(f.ComboBox6, f.ComboBox6.Count(), speed)) return Missing(st, error, f.ComboBox6);
  s.speed = SpeedChoice{StoredSpeedText(ListEntry(f.ComboBox6, *speed)), *speed};
  if (offered.hysteresis && !WholeField(f.Edit6, s.hysteresis.emplace())) {
    return Missing(st, error, f.Edit6);
  }
  out = s;
  return true;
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
    if (w_.resolution) TypeStep("resolution", f_.Edit2, *w_.resolution, [](const ParameterSet& h) {
        return h.resolution;
      });
    if (w_.interpolation) {
      TypeStep("interpolation", f_.Edit7, *w_.interpolation,
               [](const ParameterSet& h) { return h.interpolation; });
    }
    if (w_.indexLength) SelectStep("index_length", f_.ComboBox4, f_.Image12, *w_.indexLength);
    if (w_.direction) SelectStep("direction", f_.ComboBox3, f_.Image11, *w_.direction);
    if (w_.output) SelectStep("output", f_.ComboBox5, f_.Image17, *w_.output);
    if (w_.speed) SpeedStep();
    if (w_.hysteresis) {
      TypeStep("hysteresis", f_.Edit6, *w_.hysteresis,
               [](const ParameterSet& h) { return h.hysteresis; });
    }
  }

 private:
  // What the fields show now: the readout and every handler since keep them as the encoder holds.
  std::optional<ParameterSet> Shown() {
    ParameterSet h;
    std::string ignored;
    if (!SetFromFields(st_, h, ignored)) return std::nullopt;
    return h;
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

  // The handler's icon tells the outcome, as in the window.
  void Judge(const std::string& key, const Control& field, const Image& icon) {
    out_.written.push_back(key);
    if (icon.Pic == Picture::Ok && st_.FailedIcon.empty()) return;
    const Reason why = icon.Pic != Picture::Ok ? icon.Hint : st_.FailedReason;
    Failed(field, why.Empty()
                      ? InLanguage(st_, "the write was not confirmed", "scrittura non confermata")
                      : InLanguage(st_, why));
  }

  void Prepare() {
    st_.FailedIcon.clear();
    st_.FailedReason = {};
  }

  template <class Held>
  void TypeStep(const std::string& key, Edit& field, int64_t value, Held held) {
    const std::optional<ParameterSet> shown = Shown();
    if (!all_ && shown && held(*shown) == value) return;
    if (!Usable(field)) return;
    Prepare();
    const std::string text = std::to_string(value);
    st_.dispatcher.Run([&field, &text] { field.Text = text; });
    st_.dispatcher.Run([&field] { field.KeyPress(kKeyEnter, 0); });
    Judge(key, field, &field == &f_.Edit6 ? f_.Image31 : f_.Image10);
  }

  void SelectStep(const std::string& key, ComboBox& box, const Image& icon, int index) {
    if (!all_ && box.ItemIndex() == index) return;
    if (!Usable(box)) return;
    Prepare();
    if (box.ItemIndex() == index) {
      // Selecting the selected entry fires nothing: run the change handler as the selection would.
      if (box.OnChange) st_.dispatcher.Run(box.OnChange);
    } else {
      st_.dispatcher.Run([&box, index] { box.SetItemIndex(index); });
    }
    Judge(key, box, icon);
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
    SelectStep("speed", box, f_.Image18, s.index);
  }

  Station& st_;
  TForm1& f_;
  const ParameterSet& w_;
  bool all_;
  ApplyOutcome& out_;
};

}  // namespace

bool ReadHeldSet(Station& st, ParameterSet& held, std::string& error) {
  if (st.enc.Kind == ModelKind::KindNone || !st.enc.EncoderPresent) {
    error = InLanguage(st, "no encoder is connected", "nessun encoder connesso");
    return false;
  }
  bool answered = false;
  const bool ran = st.dispatcher.Run([&st, &answered] {
    answered = IsTwoWireKind(st.enc.Kind) ? ReadTwoWireParameters(st) : ReadPulseParameters(st);
  });
  if (!ran) {
    error = InLanguage(st, "the readout could not run: another step is running",
                       "la lettura non è partita: è in corso un'altra operazione");
    return false;
  }
  if (!answered) {
    const Reason why = st.kit.Failure.Empty() ? st.form.Image8.Hint : st.kit.Failure;
    error = InLanguage(st, "the readout failed", "lettura non riuscita") +
            (why.Empty() ? std::string() : ": " + InLanguage(st, why));
    return false;
  }
  return SetFromFields(st, held, error);
}

ApplyOutcome ApplySet(Station& st, const ParameterSet& wanted, bool all) {
  ApplyOutcome out;
  if (!CheckForEncoder(st, wanted, out.reason)) return out;
  ParameterSet before;
  if (!ReadHeldSet(st, before, out.reason)) return out;
  Writer(st, wanted, all, out).Run();
  ParameterSet after;
  std::string readError;
  const bool read = ReadHeldSet(st, after, readError);
  out.report = Comparison(st, wanted, read ? &after : nullptr).Rows();
  if (!read && out.reason.empty()) {
    out.reason = InLanguage(st, "verify: ", "verifica: ") + readError;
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
