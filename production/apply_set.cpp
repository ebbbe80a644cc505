#include "production/apply_set.h"

#include <algorithm>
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

bool Selection(const ComboBox& box, int count, int& out) {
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
  const FamilyProfile& profile = ProfileNamed(s.family);
  // Each parameter the family offers from its row's field, in the rows' order.
  for (const ParameterRow& row : ParameterRows()) {
    const char* key = KeyIn(profile, row);
    if (*key == '\0') continue;
    const Control& field = FieldOf(f, row);
    if (key == row.linearSetKey) {
      double um = 0;
      if (!DecimalField(static_cast<const Edit&>(field), um)) return Missing(st, field);
      s.SetMicrometres(row.key, um);
      continue;
    }
    if (row.setValue == SetValue::Whole) {
      int64_t number = 0;
      if (!WholeField(static_cast<const Edit&>(field), number)) return Missing(st, field);
      s.SetWhole(row.key, number);
      continue;
    }
    const auto& box = static_cast<const ComboBox&>(field);
    int index = 0;
    if (row.setValue == SetValue::Choice) {
      if (!Selection(box, static_cast<int>(row.choices.size()), index)) return Missing(st, field);
      s.SetChoice(row.key, index);
    } else if (row.setValue == SetValue::Entry) {
      if (!Selection(box, box.Count(), index)) return Missing(st, field);
      s.SetEntry(row.key, SpeedChoice{StoredSpeedText(ListEntry(box, index)), index});
    }
  }
  return s;
}

bool EffectivelyEnabled(const Control& c) {
  for (const Control* p = &c; p != nullptr; p = p->Parent()) {
    if (!p->Enabled) return false;
  }
  return true;
}

std::string EntryText(const SpeedChoice& s) {
  return s.text + " (entry " + std::to_string(s.index) + ")";
}

// Builds the report's rows: each parameter of the wanted set against what was read back (none
// when the read failed), named and shown as the window does and kept in the set file's terms.
class Comparison {
 public:
  Comparison(const Station& st, const ParameterSet& w, const ParameterSet* h)
      : st_(st), f_(st.form), w_(w), h_(h) {}

  // One report row for each value of the wanted set, in the rows' order.
  std::vector<VerifyRow> Rows() {
    for (const ParameterRow& row : ParameterRows()) {
      if (*row.setKey != '\0') Compare(row);
    }
    return std::move(rows_);
  }

 private:
  void Compare(const ParameterRow& row) {
    const ParameterKey k = row.key;
    const auto same = [](const auto& a, const auto& b) { return a == b; };
    const auto whole = [](int64_t v) { return std::to_string(v); };
    Add(row, row.setKey, [k](const ParameterSet& s) { return s.Whole(k); }, whole, whole, same);
    const auto um = [this](double v) { return FormatFixed(v, 4, 8, DecimalMark(st_)); };
    const auto close = [](double a, double b) { return std::fabs(a - b) <= 0.00005 + 1e-9; };
    Add(row, row.linearSetKey, [k](const ParameterSet& s) { return s.Micrometres(k); },
        ResolutionUmText, um, close);
    const auto word = [&row](int index) { return ChoiceText(row, index); };
    // A choice as its list shows it, or by its position when the list lacks the entry.
    const auto listed = [this, &row](int index) {
      const std::string entry = ListEntry(static_cast<const ComboBox&>(FieldOf(f_, row)), index);
      return entry.empty() ? std::to_string(index) : entry;
    };
    Add(row, row.setKey, [k](const ParameterSet& s) { return s.Choice(k); }, word, listed, same);
    const auto entryShown = [this](const SpeedChoice& c) { return InWindowNotation(st_, c.text); };
    Add(row, row.setKey, [k](const ParameterSet& s) { return s.Entry(k); }, EntryText,
        entryShown, same);
  }

  // The row's value of one kind, when the wanted set holds it: against the held one, named by the
  // caption of the row's field.
  template <class Get, class Stored, class Shown, class Same>
  void Add(const ParameterRow& row, const char* key, Get get, Stored stored, Shown shown,
           Same same) {
    const auto wanted = get(w_);
    if (!wanted) return;
    const auto held = h_ != nullptr ? get(*h_) : decltype(wanted){};
    VerifyRow r;
    r.key = key;
    r.parameter = ControlWords(st_, FieldOf(f_, row));
    r.ok = held && same(*held, *wanted);
    r.wantedValue = stored(*wanted);
    r.wanted = shown(*wanted);
    r.heldValue = held ? stored(*held) : "(not read)";
    r.held = held ? shown(*held) : InLanguage(st_, "(not read)", "(non letto)");
    rows_.push_back(std::move(r));
  }

  const Station& st_;
  const TForm1& f_;
  const ParameterSet& w_;
  const ParameterSet* h_;
  std::vector<VerifyRow> rows_;
};

// Writes the set one parameter at a time, in the order the window needs (the rows' write ranks):
// the resolution first (it rebuilds the speed list and rewrites the filter), the index length
// before the direction (the direction code depends on it).
class Writer {
 public:
  Writer(Station& st, const ParameterSet& w, bool all, ApplyOutcome& out)
      : st_(st), f_(st.form), w_(w), all_(all), out_(out) {}

  void Run() {
    std::vector<const ParameterRow*> rows;
    for (const ParameterRow& row : ParameterRows()) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const ParameterRow* a, const ParameterRow* b) {
      return a->writeRank < b->writeRank;
    });
    for (const ParameterRow* row : rows) {
      if (const auto number = w_.Whole(row->key)) NumberStep(*row, *number);
      if (const auto choice = w_.Choice(row->key)) SelectStep(*row, *choice);
      if (const auto entry = w_.Entry(row->key)) EntryStep(*row, *entry);
      // A linear family's µm is not written: its factor is, and the µm follow from it.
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

  void NumberStep(const ParameterRow& row, int64_t value) {
    const std::optional<ParameterSet> shown = Shown();
    if (!all_ && shown && shown->Whole(row.key) == value) return;
    if (!Usable(FieldOf(f_, row))) return;
    const ParameterKey key = row.key;
    Change(row, [this, key, value] { return ChangeNumber(st_, key, value); });
  }

  void SelectStep(const ParameterRow& row, int index) {
    const auto& box = static_cast<const ComboBox&>(FieldOf(f_, row));
    if (!all_ && box.ItemIndex() == index) return;
    if (!Usable(box)) return;
    const ParameterKey key = row.key;
    Change(row, [this, key, index] { return ChangeChoice(st_, key, index); });
  }

  // The list shows its entries in the window's notation, the set keeps the stored one: either
  // form of the same entry matches.
  void EntryStep(const ParameterRow& row, const SpeedChoice& s) {
    const auto& box = static_cast<const ComboBox&>(FieldOf(f_, row));
    if (StoredSpeedText(ListEntry(box, s.index)) != StoredSpeedText(s.text)) {
      const std::string text = InWindowNotation(st_, s.text);
      const std::string entry = std::to_string(s.index);
      return Failed(box, InLanguage(st_, "the list does not hold '" + text + "' as entry " + entry,
                                    "l'elenco non ha '" + text + "' come voce " + entry));
    }
    SelectStep(row, s.index);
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
  Result<> read = Done{};
  const bool ran = st.dispatcher.Run([&st, &read] {
    read = KitStep(st.kit, [&st] {
      return Family(st).link == FamilyLink::TwoWire ? ReadTwoWireParameters(st)
                                                    : ReadPulseParameters(st);
    });
  });
  if (!ran) {
    return Failed::Fail({"the readout could not run: another step is running",
                         "la lettura non è partita: è in corso un'altra operazione"});
  }
  if (!read) {
    const Reason why = read.Why().Empty() ? st.form.Image8.Hint : read.Why();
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
