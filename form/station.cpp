#include "form/station.h"

#include "rules/numbers.h"

namespace enc {

Station::Station(Clock& c, D2xx& driver) : LinkContext(c), dispatcher(c) {
  kit.driver = &driver;
  kit.clock = &clock;
  kit.log = [this](const std::string& line) { Log(line); };
  dispatcher.AddTimer(&form.Timer1);
  dispatcher.AddTimer(&form.Timer2);
  dispatcher.AddTimer(&form.Timer3);
}

void Station::ReportError(const std::string& message) {
  errors.push_back(message);
  if (onError) onError(message);
}

void Station::Log(const std::string& line) {
  form.Memo3.Add(line);
  form.Memo3.GoToTextEnd();
}

void SetOkPicture(Station& st, Image& target) {
  target.CopyPictureFrom(st.form.Image2);
  target.Hint = {};
  if (st.FailedIcon == target.Name()) {
    st.FailedIcon.clear();
    st.FailedReason = {};
  }
}
void SetFailPicture(Station& st, Image& target) { target.CopyPictureFrom(st.form.Image3); }
void SetWarningPicture(Station& st, Image& target) { target.CopyPictureFrom(st.form.Image4); }
void SetArrowPicture(Station& st, Image& target) { target.CopyPictureFrom(st.form.Image25); }

bool ReadIntField(Station& st, const Edit& field, int64_t& value) {
  if (TryParseInt(field.Text, value)) return true;
  st.ReportError(field.Name() + ": '" + field.Text + "' is not a valid integer value");
  return false;
}

bool ReadDecimalField(Station& st, const Edit& field, double& value) {
  if (TryParseDecimal(field.Text, value)) return true;
  st.ReportError(field.Name() + ": '" + field.Text + "' is not a valid floating point value");
  return false;
}

void HideConfirmationIcons(Station& st) {
  TForm1& f = st.form;
  for (Image* icon : {&f.Image10, &f.Image11, &f.Image12, &f.Image13, &f.Image14, &f.Image17,
                      &f.Image18, &f.Image31}) {
    icon->Visible = false;
  }
}

void ShowFailure(Station& st, Image& icon, Reason why) {
  SetFailPicture(st, icon);
  ExplainOutcome(st, icon, std::move(why));
}

void ExplainOutcome(Station& st, Image& icon, Reason why) {
  if (icon.Pic != Picture::Fail && icon.Pic != Picture::Warning) return;
  if (why.Empty()) why = st.kit.Failure;
  if (why.Empty()) why = {"the step failed", "operazione non riuscita"};
  icon.Hint = why;
  st.FailedIcon = icon.Name();
  st.FailedReason = std::move(why);
}

int LanguageChoice(const Station& st) {
  const std::string& code = st.lang.Lang;
  if (code == "it" || code == "IT") return 1;
  if (code == "en" || code == "EN") return 0;
  return -1;
}

}  // namespace enc
