#include "run/parameters.h"

#include <cmath>
#include <span>

#include "form/form.h"
#include "form/parameter_rows.h"
#include "production/apply_set.h"
#include "rules/model_kind.h"
#include "rules/numbers.h"

namespace enc::run {

namespace {

using nlohmann::ordered_json;

class Fields {
 public:
  explicit Fields(const Session& s) : st_(*s.st), f_(s.st->form), typed_(s.typedText) {
    held_ = Family(st_).Offered() && st_.enc.EncoderPresent;
  }

  // The text of an edit box, unless nothing was read or it shows what was typed, not what a
  // handler left.
  const std::string* Text(const Edit& field) const {
    if (!held_) return nullptr;
    const auto typed = typed_.find(field.Name());
    if (typed != typed_.end() && typed->second == field.Text) return nullptr;
    return &field.Text;
  }

  ordered_json Whole(const Edit& field) const {
    int64_t v = 0;
    const std::string* text = Text(field);
    if (text == nullptr || !TryParseInt(*text, v)) return nullptr;
    return v;
  }

  // The µm the window shows with four decimals, as the set file writes them.
  ordered_json Micrometres(const Edit& field) const {
    double v = 0;
    const std::string* text = Text(field);
    if (text == nullptr || !TryParseDecimal(*text, v) || !std::isfinite(v)) return nullptr;
    return std::round(v * 10000.0) / 10000.0;
  }

  // The selected entry as the set file names it.
  ordered_json Choice(const ComboBox& box, std::span<const char* const> names) const {
    const int i = box.ItemIndex();
    if (!held_ || i < 0 || static_cast<size_t>(i) >= names.size() || i >= box.Count()) {
      return nullptr;
    }
    return names[static_cast<size_t>(i)];
  }

  // An entry of a list taken by its position: its text and the position.
  ordered_json Entry(const ComboBox& box) const {
    const int i = box.ItemIndex();
    if (!held_ || i < 0 || i >= box.Count()) return nullptr;
    // As a set file keeps it, whatever the window's language.
    return {{"text", production::StoredSpeedText(box.Items()[static_cast<size_t>(i)])},
            {"index", i}};
  }

  // The last status read: its summary word shows only when it answered.
  ordered_json Status() const {
    if (!held_ || !f_.Label9.Visible) return nullptr;
    const bool warning = f_.Label9.Text == f_.Label14.Text;
    return {{"ok", !warning},
            {"flags", warning ? ListedStatusFlags(f_) : std::vector<std::string>{}}};
  }

  // The row's value as a set file holds it: a number (a length in µm where `micrometres`), the
  // name of the selected entry, or an entry of a list taken by position.
  ordered_json Value(const ParameterRow& row, bool micrometres) const {
    if (const Edit* edit = f_.FindAs<Edit>(row.field, ControlKind::Edit)) {
      return micrometres ? Micrometres(*edit) : Whole(*edit);
    }
    const ComboBox& box = *f_.FindAs<ComboBox>(row.field, ControlKind::ComboBox);
    return row.choices.empty() ? Entry(box) : Choice(box, row.choices);
  }

  const TForm1& Form() const { return f_; }

 private:
  const Station& st_;
  const TForm1& f_;
  const std::map<std::string, std::string>& typed_;
  bool held_ = false;
};

// The edit box a parameter action types into and confirms; empty for the other actions.
std::string ParameterField(const Action& action) {
  const ParameterRow* row = RowOfAction(action);
  return row != nullptr && row->limits != nullptr ? row->field : std::string();
}

// The profile of the family chosen in the family list, the one ChosenFamily names.
const FamilyProfile& ChosenProfile(const Station& st) {
  return ProfileOf(KindFromCatalogueIndex(st.form.ComboBox1.ItemIndex()));
}

}  // namespace

ordered_json ParametersJson(const Session& s) {
  const Fields fields(s);
  const TForm1& f = fields.Form();
  ordered_json p = ordered_json::object();
  const std::string family = production::ChosenFamily(*s.st);
  const FamilyProfile& profile = ChosenProfile(*s.st);
  if (family.empty() || !profile.Offered()) {
    p["family"] = nullptr;
  } else {
    p["family"] = family;
    // The parameters with a set-file key that the family offers, in the rows' order.
    for (const ParameterRow& row : ParameterRows()) {
      if (*row.setKey == '\0' || !row.offered(profile)) continue;
      const bool micrometres = profile.Linear() && *row.linearSetKey != '\0';
      p[micrometres ? row.linearSetKey : row.setKey] = fields.Value(row, micrometres);
    }
  }
  p["position"] = fields.Whole(f.Edit1);
  p["status"] = fields.Status();
  return p;
}

std::vector<std::string> ListedStatusFlags(const TForm1& form) {
  std::vector<std::string> flags;
  const std::vector<std::string>& lines = form.Memo1.Lines;
  for (size_t i = 1; i < lines.size() && lines[i].find_first_not_of(' ') != std::string::npos;
       ++i) {
    flags.push_back(lines[i]);
  }
  return flags;
}

void NoteTypedText(Session& s, const Action& action) {
  const Edit* field = s.st->form.FindAs<Edit>(action.control, ControlKind::Edit);
  switch (action.kind) {
    // A readout fills every field again.
    case ActionKind::Connect:
    case ActionKind::Read:
    case ActionKind::SaveSet:
    case ActionKind::ApplySet:
      s.typedText.clear();
      return;
    // Text in, no handler: the field shows what was typed until Enter or leaving it runs one.
    case ActionKind::Type:
    case ActionKind::Key:
    case ActionKind::Exit:
      if (field == nullptr) return;
      if (action.kind == ActionKind::Key && action.key == kKeyEnter) {
        s.typedText.erase(action.control);
      } else if (action.kind == ActionKind::Exit && field->OnExit) {
        s.typedText.erase(action.control);
      } else if (action.kind != ActionKind::Exit) {
        s.typedText[action.control] = field->Text;
      }
      return;
    default:
      s.typedText.erase(ParameterField(action));
      return;
  }
}

}  // namespace enc::run
