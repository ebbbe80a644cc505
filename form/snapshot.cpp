#include "form/snapshot.h"

#include "form/form.h"
#include "form/json.h"

namespace enc {

void WriteControlsJson(const TForm1& form, JsonWriter& out) {
  out.BeginObject();
  for (const Control* c : form.Controls()) {
    out.Key(c->Name()).BeginObject();
    out.Key("kind").String(ControlKindName(c->Kind()));
    out.Key("text").String(c->Text);
    out.Key("visible").Bool(c->Visible);
    out.Key("enabled").Bool(c->Enabled);
    switch (c->Kind()) {
      case ControlKind::ComboBox: {
        auto* cb = static_cast<const ComboBox*>(c);
        out.Key("items").BeginArray();
        for (const auto& item : cb->Items()) out.String(item);
        out.EndArray();
        out.Key("index").Int(cb->ItemIndex());
        break;
      }
      case ControlKind::Image:
        out.Key("picture").String(PictureName(static_cast<const Image*>(c)->Pic));
        if (!static_cast<const Image*>(c)->Hint.Empty()) {
          out.Key("reason").String(static_cast<const Image*>(c)->Hint.en);
        }
        break;
      case ControlKind::Memo: {
        out.Key("lines").BeginArray();
        for (const auto& line : static_cast<const Memo*>(c)->Lines) out.String(line);
        out.EndArray();
        break;
      }
      case ControlKind::CheckBox:
        out.Key("checked").Bool(static_cast<const CheckBox*>(c)->Checked);
        break;
      case ControlKind::ProgressBar:
        out.Key("value").Int(static_cast<const ProgressBar*>(c)->Value);
        out.Key("max").Int(static_cast<const ProgressBar*>(c)->Max);
        break;
      case ControlKind::Timer:
        out.Key("interval").Int(static_cast<const Timer*>(c)->Interval);
        break;
      default:
        break;
    }
    out.EndObject();
  }
  out.EndObject();
}

std::string ControlsJson(const TForm1& form) {
  JsonWriter w;
  WriteControlsJson(form, w);
  return w.str();
}

}  // namespace enc
