/*
 * Wires the station's parts together and implements the helpers that operations use to tell the
 * operator how a step went. An outcome is kept in several places at once: the icon's picture and
 * its told mark, its hint, the change record, and the latest failure with its icon. The picture
 * setters and ExplainOutcome keep these in step. Number fields go through a parser, and a failed
 * parse becomes an error text built from the field's words and content.
 */
#include "form/station.h"

#include <utility>

#include "form/operator_words.h"
#include "form/parameter_rows.h"
#include "rules/numbers.h"

namespace enc {

// The kit keeps the driver's address and a log callback that captures this, and the dispatcher is
// given the addresses of the form's timers. The driver must therefore outlive the station, and the
// station must stay where it was built.
Station::Station(Clock& c, D2xx& driver) : LinkContext(c), dispatcher(c) {
  kit.driver = &driver;
  kit.clock = &clock;
  kit.log = [this](const std::string& line) { Log(line); };
  dispatcher.AddTimer(&form.Timer1);
  dispatcher.AddTimer(&form.Timer2);
  dispatcher.AddTimer(&form.Timer3);
}

void Station::ReportError(const std::string& message, const std::string& shown) {
  errors.push_back(message);
  // The message is already in errors by now, so a station without a handler still records it.
  if (!onError) return;
  const bool italian = InItalian(*this);
  onError({italian ? "Numero non valido" : "Invalid number", shown.empty() ? message : shown});
}

void Station::Log(const std::string& line) {
  form.Memo3.Add(line);
  form.Memo3.GoToTextEnd();
}

void SetOkPicture(Station& st, Image& target) {
  target.CopyPictureFrom(st.form.Image2);
  target.told = Told::Ok;
  target.Hint = {};
  st.change.Confirmed(target.Name());
  // Only this icon's own failure is taken back; one recorded for another icon stays.
  if (st.FailedIcon == target.Name()) {
    st.FailedIcon.clear();
    st.FailedReason = {};
  }
}
// Sets picture and mark only. The reason, the change record and FailedIcon wait for
// ExplainOutcome.
void SetFailPicture(Station& st, Image& target) {
  target.CopyPictureFrom(st.form.Image3);
  target.told = Told::Failure;
}
void SetWarningPicture(Station& st, Image& target) {
  target.CopyPictureFrom(st.form.Image4);
  target.told = Told::Warning;
}
// The arrow points at the step in progress: no outcome yet, and a failure it replaces is taken
// back.
void SetArrowPicture(Station& st, Image& target) {
  target.CopyPictureFrom(st.form.Image25);
  target.told = Told::InProgress;
  if (st.FailedIcon == target.Name()) {
    st.FailedIcon.clear();
    st.FailedReason = {};
  }
}

namespace {

// The control whose text names a number field for the operator: the parameter's caption, or the
// service page's.
const Control* CaptionOf(const TForm1& f, const Edit& field) {
  // Parameter fields are found by name in the rows; the service page's three fields have no row
  // and are matched by address.
  if (const ParameterRow* row = RowOfField(field.Name())) return f.Find(row->caption);
  const std::pair<const Edit*, const Control*> captions[] = {
      {&f.Edit3, &f.Button18}, {&f.Edit4, &f.Button19}, {&f.Edit5, &f.Label31}};
  for (const auto& [edit, caption] : captions) {
    if (edit == &field) return caption;
  }
  return nullptr;
}

// "Resolution: '12x' is not a whole number" in the window's language.
std::string ConversionText(const Station& st, const Edit& field, const char* english,
                           const char* italian) {
  return ControlWords(st, field) + ": '" + field.Text + "' " + InLanguage(st, english, italian);
}

}  // namespace

std::string FieldCaption(const Station& st, const Edit& field) {
  const Control* caption = CaptionOf(st.form, field);
  // Trailing colons and spaces are cut, so "Resolution: " gives "Resolution"; a caption with
  // nothing else in it falls back to the field's name.
  std::string text = caption != nullptr ? caption->Text : std::string();
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
  return text.empty() ? field.Name() : text;
}

bool ReadIntField(Station& st, const Edit& field, int64_t& value) {
  if (TryParseInt(field.Text, value)) return true;
  const std::string text =
      ConversionText(st, field, "is not a whole number", "non è un numero intero");
  // The dialog's text ends in a full stop, the entry in errors does not.
  st.ReportError(text, text + ".");
  return false;
}

bool ReadDecimalField(Station& st, const Edit& field, double& value) {
  if (TryParseDecimal(field.Text, value)) return true;
  const std::string text = ConversionText(st, field, "is not a number", "non è un numero");
  st.ReportError(text, text + ".");
  return false;
}

void HideConfirmationIcons(Station& st) {
  // Second icons need no step of their own: the only one, Image11, is also the Direction row's
  // icon.
  for (const ParameterRow& row : ParameterRows()) IconOf(st.form, row).Visible = false;
  st.form.Image14.Visible = false;  // the status read's
}

void ShowFailure(Station& st, Image& icon, Reason why) {
  // The picture must come first: ExplainOutcome returns at once unless the icon's mark already
  // tells a failure.
  SetFailPicture(st, icon);
  ExplainOutcome(st, icon, std::move(why));
}

void ExplainOutcome(Station& st, Image& icon, Reason why) {
  if (!TellsFailure(icon.told)) return;
  // The caller's reason wins, then the kit's latest, then the general text, so the reason stored
  // below is not empty.
  if (why.Empty()) why = st.kit.Failure;
  if (why.Empty()) why = {"the step failed", "operazione non riuscita"};
  icon.Hint = why;
  st.change.Failed(icon.Name(), why);
  st.FailedIcon = icon.Name();
  // Moved only here, in its last use, since the hint and the change record need it before.
  st.FailedReason = std::move(why);
}

char DecimalMark(const Station& st) {
  return InItalian(st) ? ',' : '.';
}

std::string InWindowNotation(const Station& st, const std::string& text) {
  return WithDecimalMark(text, DecimalMark(st));
}

Language WindowLanguage(const Station& st) {
  const std::string& code = st.lang.Lang;
  if (code == "it" || code == "IT") return Language::Italian;
  if (code == "en" || code == "EN") return Language::English;
  return Language::Other;
}

int LanguageChoice(const Station& st) { return static_cast<int>(WindowLanguage(st)); }

}  // namespace enc
