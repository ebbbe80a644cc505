/*
 * Turns a control into words by trying sources in a fixed order: the bilingual table, then a text
 * chosen by the control's kind, then its name. Captions are read from the form's labels at the
 * moment of the call, so the words follow whatever text those labels hold then. An empty string is
 * the internal sign that a source had nothing to offer, and ControlWords moves on when it sees
 * one.
 */
#include "form/operator_words.h"

#include <algorithm>

#include "form/parameter_rows.h"

namespace enc {

namespace {

struct FixedWords {
  const char* control;
  const char* english;
  const char* italian;
};

// Controls whose own text does not tell what they do: two "Connect" buttons, two "Read" buttons of
// the status, pictures, the service prompts' "FATTO" and "OK".
constexpr FixedWords kFixedWords[] = {
    {"Button1", "Connect kit", "Connetti kit"},
    {"Button2", "Connect encoder", "Connetti encoder"},
    {"Button3", "Set index position", "Imposta posizione index"},
    {"Button4", "Read status", "Leggi stato"},
    {"Button8", "Read status", "Leggi stato"},
    {"Button9", "Store parameters", "Salva parametri"},
    {"Button16", "Encoder switched off and on", "Encoder spento e riacceso"},
    {"Button17", "Confirm serial number", "Conferma numero di serie"},
    // A language flag is named in its own language.
    {"Image1", "English", "English"},
    {"Image15", "Italiano", "Italiano"},
    {"Image9", "Start the live position", "Avvia la posizione dal vivo"},
    {"Image28", "Stop the live position", "Ferma la posizione dal vivo"},
    {"Edit5", "Serial number", "Numero di serie"},
    {"Memo1", "Status list", "Lista stato"},
    {"Memo3", "Link log", "Registro collegamento"},
};

// The label that names a list or a field that FieldCaption and the parameter rows do not know.
constexpr std::pair<const char*, const char*> kCaptionLabels[] = {
    {"ComboBox1", "Label3"}, {"ComboBox2", "Label1"}, {"Edit1", "Label2"}};

// Strips trailing colons and spaces in any mix, so "Name : " becomes "Name"; a colon inside the
// text stays.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
  // Every ampersand goes, wherever it stands: "&Read" becomes "Read".
  std::erase(text, '&');
  return text;
}

// A parameter row's caption replaces a match from kCaptionLabels. The result is empty when neither
// knows the control or the form has no label of that name.
std::string LabelOf(const Station& st, const Control& c) {
  const char* label = nullptr;
  for (const auto& [control, name] : kCaptionLabels) {
    if (c.Name() == control) label = name;
  }
  if (const ParameterRow* row = RowOfField(c.Name())) label = row->caption;
  const Control* caption = label != nullptr ? st.form.Find(label) : nullptr;
  return caption != nullptr ? Trimmed(caption->Text) : std::string();
}

}  // namespace

std::string ControlWords(const Station& st, const Control& c) {
  // The table must be searched before the switch on kind: images and memos have no case there and
  // would otherwise come out as bare design names.
  for (const FixedWords& w : kFixedWords) {
    if (c.Name() == w.control) return InLanguage(st, w.english, w.italian);
  }
  std::string words;
  switch (c.Kind()) {
    case ControlKind::Edit:
      words = LabelOf(st, c);
      // FieldCaption is asked only when no label gave words; the cast holds because Kind was just
      // matched as Edit.
      if (words.empty()) words = FieldCaption(st, static_cast<const Edit&>(c));
      break;
    case ControlKind::ComboBox:
      words = LabelOf(st, c);
      break;
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::Label:
      words = Trimmed(c.Text);
      break;
    default:
      break;
  }
  return words.empty() ? c.Name() : words;
}

std::string ControlWords(const Station& st, const std::string& name) {
  const Control* c = st.form.Find(name);
  return c != nullptr ? ControlWords(st, *c) : name;
}

std::string InLanguage(const Station& st, const std::string& english, const std::string& italian) {
  return InItalian(st) ? italian : english;
}

const std::string& InLanguage(const Station& st, const Reason& why) {
  return why.In(WindowLanguage(st));
}

std::string ListEntry(const ComboBox& box, int index) {
  // The range is checked before the cast, since -1 would become a huge size_t and index far
  // outside the list.
  if (index < 0 || index >= box.Count()) return {};
  return box.Items()[static_cast<size_t>(index)];
}

}  // namespace enc
