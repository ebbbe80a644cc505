#include "production/apply_set.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "form/station.h"
#include "params/connection.h"
#include "params/parameters.h"
#include "rules/model_kind.h"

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
    out.push_back({{"parameter", r.parameter}, {"wanted", r.wanted}, {"held", r.held}, {"ok", r.ok}});
  }
  return out;
}

std::string ChosenFamily(const Station& st) {
  const int entry = st.form.ComboBox1.ItemIndex();
  return entry >= 0 && entry <= 6 ? kCatalogueOptionNames[entry] : "";
}

namespace {

bool Missing(std::string& error, const std::string& key, const std::string& field) {
  error = "the readout left " + key + " unknown (" + field + " holds nothing)";
  return false;
}

// The set the fields of the parameter page show, for the connected family.
bool SetFromFields(const Station& st, ParameterSet& out, std::string& error) {
  const TForm1& f = st.form;
  ParameterSet s;
  s.family = ChosenFamily(st);
  if (s.family.empty()) {
    error = "no family is chosen";
    return false;
  }
  Offered offered;
  OfferedBy(s.family, offered);
  if (offered.resolution && !WholeField(f.Edit2, s.resolution.emplace())) {
    return Missing(error, "resolution", "Edit2");
  }
  if (offered.linear) {
    if (!DecimalField(f.Edit2, s.resolutionUm.emplace())) {
      return Missing(error, "resolution_um", "Edit2");
    }
    if (!WholeField(f.Edit7, s.interpolation.emplace())) {
      return Missing(error, "interpolation", "Edit7");
    }
  }
  if (!Selection(f.ComboBox3, 2, s.direction)) return Missing(error, "direction", "ComboBox3");
  if (!Selection(f.ComboBox4, 2, s.indexLength)) {
    return Missing(error, "index_length", "ComboBox4");
  }
  if (offered.output && !Selection(f.ComboBox5, 2, s.output)) {
    return Missing(error, "output", "ComboBox5");
  }
  std::optional<int> speed;
  if (!Selection(f.ComboBox6, f.ComboBox6.Count(), speed)) {
    return Missing(error, "speed", "ComboBox6");
  }
  s.speed = SpeedChoice{f.ComboBox6.Items()[static_cast<size_t>(*speed)], *speed};
  if (offered.hysteresis && !WholeField(f.Edit6, s.hysteresis.emplace())) {
    return Missing(error, "hysteresis", "Edit6");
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

std::string SpeedText(const std::optional<SpeedChoice>& s) {
  return s ? s->text + " (entry " + std::to_string(s->index) + ")" : "";
}

void AddRow(std::vector<VerifyRow>& rows, const std::string& key, const std::string& wanted,
            const std::string& held, bool ok) {
  rows.push_back({key, wanted, held, ok});
}

std::vector<VerifyRow> Compare(const ParameterSet& w, const ParameterSet* h) {
  std::vector<VerifyRow> rows;
  const auto text = [&](auto member, auto format) -> std::string {
    return h != nullptr && (h->*member) ? format(*(h->*member)) : "(not read)";
  };
  const auto whole = [](int64_t v) { return std::to_string(v); };
  const auto row = [&](const char* key, auto member, auto format) {
    if (!(w.*member)) return;
    const bool ok = h != nullptr && (h->*member) == (w.*member);
    AddRow(rows, key, format(*(w.*member)), text(member, format), ok);
  };
  row("resolution", &ParameterSet::resolution, whole);
  if (w.resolutionUm) {
    const bool ok = h != nullptr && h->resolutionUm &&
                    std::fabs(*h->resolutionUm - *w.resolutionUm) <= 0.00005 + 1e-9;
    AddRow(rows, "resolution_um", ResolutionUmText(*w.resolutionUm),
           text(&ParameterSet::resolutionUm, ResolutionUmText), ok);
  }
  row("interpolation", &ParameterSet::interpolation, whole);
  row("direction", &ParameterSet::direction, DirectionText);
  row("index_length", &ParameterSet::indexLength, IndexLengthText);
  row("output", &ParameterSet::output, OutputText);
  if (w.speed) {
    const bool ok = h != nullptr && h->speed == w.speed;
    AddRow(rows, "speed", SpeedText(w.speed), h != nullptr ? SpeedText(h->speed) : "(not read)",
           ok);
  }
  row("hysteresis", &ParameterSet::hysteresis, whole);
  return rows;
}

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

  bool Usable(const Control& c, const std::string& key) {
    if (EffectivelyEnabled(c)) return true;
    Failed(key, c.Name() + " is disabled");
    return false;
  }

  void Failed(const std::string& key, const std::string& why) {
    if (out_.reason.empty()) out_.reason = key + ": " + why;
  }

  // The handler's icon tells the outcome, as in the window.
  void Judge(const std::string& key, const Image& icon) {
    out_.written.push_back(key);
    if (icon.Pic == Picture::Ok && st_.FailedIcon.empty()) return;
    const Reason why = icon.Pic != Picture::Ok ? icon.Hint : st_.FailedReason;
    Failed(key, why.Empty() ? std::string("the write was not confirmed") : why.en);
  }

  void Prepare() {
    st_.FailedIcon.clear();
    st_.FailedReason = {};
  }

  template <class Held>
  void TypeStep(const std::string& key, Edit& field, int64_t value, Held held) {
    const std::optional<ParameterSet> shown = Shown();
    if (!all_ && shown && held(*shown) == value) return;
    if (!Usable(field, key)) return;
    Prepare();
    const std::string text = std::to_string(value);
    st_.dispatcher.Run([&field, &text] { field.Text = text; });
    st_.dispatcher.Run([&field] { field.KeyPress(kKeyEnter, 0); });
    Judge(key, &field == &f_.Edit6 ? f_.Image31 : f_.Image10);
  }

  void SelectStep(const std::string& key, ComboBox& box, const Image& icon, int index) {
    if (!all_ && box.ItemIndex() == index) return;
    if (!Usable(box, key)) return;
    Prepare();
    if (box.ItemIndex() == index) {
      // Selecting the selected entry fires nothing: run the change handler as the selection would.
      if (box.OnChange) st_.dispatcher.Run(box.OnChange);
    } else {
      st_.dispatcher.Run([&box, index] { box.SetItemIndex(index); });
    }
    Judge(key, icon);
  }

  void SpeedStep() {
    ComboBox& box = f_.ComboBox6;
    const SpeedChoice& s = *w_.speed;
    if (s.index >= box.Count() || box.Items()[static_cast<size_t>(s.index)] != s.text) {
      return Failed("speed", "the speed list does not hold '" + s.text + "' as entry " +
                                 std::to_string(s.index));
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
    error = "no encoder is connected";
    return false;
  }
  bool answered = false;
  const bool ran = st.dispatcher.Run([&st, &answered] {
    answered = IsTwoWireKind(st.enc.Kind) ? ReadTwoWireParameters(st) : ReadPulseParameters(st);
  });
  if (!ran) {
    error = "the readout could not run: another handler is running";
    return false;
  }
  if (!answered) {
    const Reason why = st.kit.Failure.Empty() ? st.form.Image8.Hint : st.kit.Failure;
    error = "the readout failed" + (why.Empty() ? std::string() : ": " + why.en);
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
  out.report = Compare(wanted, read ? &after : nullptr);
  if (!read && out.reason.empty()) out.reason = "verify: " + readError;
  for (const VerifyRow& row : out.report) {
    if (!row.ok && out.reason.empty()) {
      out.reason = "verify: " + row.parameter + " wanted " + row.wanted + ", held " + row.held;
    }
  }
  out.ok = out.reason.empty();
  return out;
}

}  // namespace enc::production
