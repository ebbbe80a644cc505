/*
 * Walks the form's controls and writes each one's common fields, then those its kind adds, into a
 * JSON object keyed by control name. The text version only serialises that object, so both carry
 * the same content.
 */
#include "form/snapshot.h"

#include "form/form.h"

namespace enc {

namespace {

using nlohmann::ordered_json;

// What a control of one kind has beyond the fields every control has.
void AddKindFields(const Control& c, ordered_json& out) {
  switch (c.Kind()) {
    case ControlKind::ComboBox: {
      const auto& cb = static_cast<const ComboBox&>(c);
      out["items"] = cb.Items();
      out["index"] = cb.ItemIndex();
      break;
    }
    case ControlKind::Image: {
      const auto& image = static_cast<const Image&>(c);
      out["picture"] = PictureName(image.Pic);
      // The key is left out when there is no reason, and the text is the English one whatever the
      // window's language.
      if (!image.Hint.Empty()) out["reason"] = image.Hint.en;
      break;
    }
    case ControlKind::Memo:
      out["lines"] = static_cast<const Memo&>(c).Lines;
      break;
    case ControlKind::CheckBox:
      out["checked"] = static_cast<const CheckBox&>(c).Checked;
      break;
    case ControlKind::ProgressBar:
      out["value"] = static_cast<const ProgressBar&>(c).Value;
      out["max"] = static_cast<const ProgressBar&>(c).Max;
      break;
    case ControlKind::Timer:
      out["interval"] = static_cast<const Timer&>(c).Interval;
      break;
    default:
      break;
  }
}

}  // namespace

ordered_json ControlsSnapshot(const TForm1& form) {
  // Starting as an object makes a form without controls give {} rather than null.
  ordered_json all = ordered_json::object();
  for (const Control* c : form.Controls()) {
    ordered_json one;
    one["kind"] = ControlKindName(c->Kind());
    one["text"] = c->Text;
    one["visible"] = c->Visible;
    one["enabled"] = c->Enabled;
    AddKindFields(*c, one);
    all[c->Name()] = std::move(one);
  }
  return all;
}

std::string ControlsJson(const TForm1& form) {
  // An indent of -1 keeps the text on one line; the default error handler would throw on invalid
  // UTF-8.
  return ControlsSnapshot(form).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace enc
