/*
 * Switches the window's texts between English and Italian in place, with no per-control record of
 * the design text. The shown texts serve as the lookup: SetLanguageCode turns them back into keys
 * through the table that ActiveTable names, then translates those keys through the new table.
 * ActiveTable must therefore match what the window shows. The flag functions and
 * ApplyStartLanguage go through SetLanguageCode first and copy the caption from Label18
 * afterwards, when that label is already translated.
 */
#include "app/lang.h"

#include <array>
#include <cctype>

#include "form/station.h"

namespace enc {

namespace {

// Keys are the design texts; several keys share a translation, so the order of the rows decides
// which key a translated text turns back into.
constexpr TranslationRow kEnglish[] = {
    {"BOX RD71/RF71", "BOX RD71/RF71"},
    {"Encoder status:", "Encoder status:"},
    {"Back to main page", "Back to main page"},
    {"Read", "Read"},
    {"Resolution:", "Resolution:"},
    {"Interpolation:", "Resolution [µm]:"},
    {"Standard", "Standard"},
    {"Inverted", "Inverted"},
    {"Count direction:", "Count direction:"},
    {"Index length:", "Index length:"},
    {"Reference length:", "Reference length:"},
    {"90°el", "90°el (gated A, B)"},
    {"180°el", "180°el (gated A)"},
    {"Index position:", "Index position:"},
    {"set", "set"},
    {"No_error", "No error"},
    {"Clear error", "Clear error"},
    {"Advance diagnostic status", "Advanced diagnostics"},
    {"Output circuit:", "Output circuit:"},
    {"5V (Line driver)", "5V (Line driver/TTL)"},
    {"5-30V (PP/LD)", "5-30V (PP/LD universal)"},
    {"save", "save"},
    {"Interface type:", "Interface type:"},
    {"Encoder:", "Encoder:"},
    {"RD71, RD71X, GHD71", "RD71, RD71X, GHD71"},
    {"RF71, RF71X, GHF71", "RF71, RF71X, GHF71"},
    {"Connect", "Connect"},
    {"1_No_error", "No error"},
    {"3_Warn_code",
     "If you are unable to restore normal operation, use these codes requesting technical "
     "support."},
    {"2_Warning", "Warning"},
    {"Form1_str", "Encoder set up"},
    {"Leggi attuale config", "Read actual config"},
    {"set register", "set register"},
    {"start taratura", "start calibration"},
    {"vora", "vora"},
    {"Current position:", "Internal pos. register:"},
    {"Programmable parameters:", "Programmable parameters:"},
    {"Max rpm:", "Max rpm:"},
    {"Max m/s:", "Max m/s:"},
    {"best performance", "best performance"},
    {"best performance RD71", "best performance setting      rpm vs. accuracy"},
    {"best performance RF71", "best performance setting rpm/ edge distance filter"},
    {"max possible speed TWA83", "best performance setting m/s / edge distance filter"},
};

// The Source row has no English counterpart, so a control with that text keeps it in English. Its
// Italian text is shared with "Current position:", which comes first, so on the way back to
// English both become "Internal pos. register:".
constexpr TranslationRow kItalian[] = {
    {"BOX RD71/RF71", "BOX RD71/RF71"},
    {"Encoder status:", "Stato encoder:"},
    {"Back to main page", "Torna alla pagina principale"},
    {"Read", "Leggi"},
    {"Resolution:", "Risoluzione:"},
    {"Interpolation:", "Risoluzione [µm]:"},
    {"Standard", "Standard"},
    {"Inverted", "Invertito"},
    {"Count direction:", "Direzione conteggio:"},
    {"Index length:", "Lunghezza index:"},
    {"Reference length:", "Lunghezza reference:"},
    {"90°el", "90°el (sincroniz. A, B)"},
    {"180°el", "180°el (sincroniz. A)"},
    {"Index position:", "Posizione index:"},
    {"set", "imposta"},
    {"No_error", "No errore"},
    {"Clear error", "Risolvi"},
    {"Advance diagnostic status", "Dettagli diagnostica "},
    {"Output circuit:", "Circuito di uscita:"},
    {"5V (Line driver)", "5V (Line driver/TTL)"},
    {"5-30V (PP/LD)", "5-30V (PP/LD universale)"},
    {"save", "salva"},
    {"Interface type:", "Tipo interfaccia:"},
    {"Encoder:", "Encoder:"},
    {"RD71, RD71X, GHD71", "RD71, RD71X, GHD71"},
    {"RF71, RF71X, GHF71", "RF71, RF71X, GHF71"},
    {"Connect", "Connetti"},
    {"1_No_error", "No errori"},
    {"3_Warn_code",
     "Se non si riesce a ripristinare il normale funzionamento, utilizzare questi codici durante "
     "la richiesta di assistenza."},
    {"2_Warning", "Attenzione"},
    {"Form1_str", "Programmazione encoder"},
    {"Leggi attuale config", "Leggi attuale config"},
    {"set register", "imposta registri"},
    {"start taratura", "start taratura"},
    {"vora", "vora"},
    {"Current position:", "Registro interno pos.:"},
    {"Programmable parameters:", "Parametri programmabili:"},
    {"Max rpm:", "Max rpm:"},
    {"Max m/s:", "Max m/s:"},
    {"best performance", "ottimizzazione"},
    {"best performance RD71", "ottimizzazione prestazioni (rpm/precisione)"},
    {"best performance RF71", "ottimizzazione prestazioni (rpm/distanza fronti)"},
    {"max possible speed TWA83", "ottimizzazione prestazioni (m/s /distanza fronti)"},
    {"Source", "Registro interno pos.:"},
};

// A table's position here is the index that FindTranslationTable returns and ActiveTable stores,
// so the order must not change between the two uses.
constexpr std::array<TranslationTable, 2> kTables = {{
    {"EN", kEnglish},
    {"IT", kItalian},
}};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    // tolower takes unsigned char values or EOF; a byte above 0x7F in a plain char could be
    // negative, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  // The loop stops at the shorter text, so both must have ended: "eng" against "EN" stops at 2
  // with a letter left over and is unequal.
  return i == a.size() && b[i] == '\0';
}

// The key of the first row that carries this translation, or null.
const char* KeyOfTranslation(const TranslationTable& table, const std::string& text) {
  // Two English rows read "No error". No_error comes first, so a text set from 1_No_error also
  // turns back into No_error and then reads "No errore" in Italian, not "No errori".
  for (const TranslationRow& row : table.rows) {
    if (text == row.text) return row.key;
  }
  return nullptr;
}

// The match is exact, letter case included. Null means no row, and the caller then leaves the text
// as it is, which is how combo-box items without a row pass through.
const char* TranslationOfKey(const TranslationTable& table, const std::string& text) {
  for (const TranslationRow& row : table.rows) {
    if (text == row.key) return row.text;
  }
  return nullptr;
}

// Applies fn to every translatable text of the window: captions of labels, buttons and the check
// box, and the items of every combo box. Edit texts and memo lines are left alone.
template <class Fn>
void ForEachTranslatableText(TForm1& form, Fn fn) {
  for (Control* c : form.Controls()) {
    switch (c->Kind()) {
      case ControlKind::Label:
      case ControlKind::Button:
      case ControlKind::CheckBox:
        fn(c->Text);
        break;
      case ControlKind::ComboBox:
        for (std::string& item : static_cast<ComboBox*>(c)->MutableItems()) fn(item);
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::span<const TranslationTable> TranslationTables() {
  return kTables;
}

int FindTranslationTable(const std::string& code) {
  for (size_t i = 0; i < kTables.size(); ++i) {
    if (EqualsIgnoringCase(code, kTables[i].name)) return static_cast<int>(i);
  }
  return -1;
}

void SetLanguageCode(Station& st, const std::string& code) {
  // The code is stored even when no table has that name; ActiveTable and the texts then stay as
  // they were.
  st.lang.Lang = code;
  const int found = FindTranslationTable(code);
  if (found < 0) return;
  // A negative ActiveTable means that no table has been applied yet, so the texts are still keys
  // and need no turning back.
  if (st.lang.ActiveTable >= 0) {
    const TranslationTable& old = kTables[static_cast<size_t>(st.lang.ActiveTable)];
    // Translating straight from one language to the other would fail: "Risoluzione:" is no key,
    // but turned back into "Resolution:" it is found in the English table.
    ForEachTranslatableText(st.form, [&](std::string& text) {
      if (const char* key = KeyOfTranslation(old, text)) text = key;
    });
  }
  st.lang.ActiveTable = found;
  const TranslationTable& table = kTables[static_cast<size_t>(found)];
  ForEachTranslatableText(st.form, [&](std::string& text) {
    if (const char* translated = TranslationOfKey(table, text)) text = translated;
  });
  // The numbers already shown follow the language's decimal separator: the linear resolution and
  // the speed list.
  TForm1& f = st.form;
  f.Edit2.Text = InWindowNotation(st, f.Edit2.Text);
  for (std::string& item : f.ComboBox6.MutableItems()) item = InWindowNotation(st, item);
}

void SetLanguageEnglish(Station& st) {
  SetLanguageCode(st, "EN");
  st.form.Form1.Text = st.form.Label18.Text;
}

void SetLanguageItalian(Station& st) {
  SetLanguageCode(st, "IT");
  st.form.Form1.Text = st.form.Label18.Text;
}

std::string LanguagePart(const std::string& name) {
  // Without a separator, find_first_of gives npos and substr keeps the whole name. "it_IT.UTF-8"
  // is cut to "it", and "C.UTF-8" to "C", which counts as no language.
  const std::string part = name.substr(0, name.find_first_of("-_.@"));
  if (part == "C" || part == "POSIX") return {};
  return part;
}

std::string LanguageOption(const std::string& text) {
  // The text is not cut by LanguagePart, so it must name a table in full: "en" gives "EN", while
  // "en-GB" gives an empty string.
  const int found = FindTranslationTable(text);
  return found < 0 ? std::string() : kTables[static_cast<size_t>(found)].name;
}

void ApplyStartLanguage(Station& st, const std::string& systemLanguage) {
  // Only a system that asks for a language with a table gets it; no language at all (unset, "C",
  // "POSIX", as on servers and in containers) or one without a table gives English.
  std::string code = LanguagePart(systemLanguage);
  // A known code keeps its own spelling, so Lang can be "it" after the start and "IT" after a
  // click on the flag; the table lookup ignores case. "fr_FR" is cut to "fr", finds no table and
  // becomes "EN".
  if (code.empty() || FindTranslationTable(code) < 0) code = "EN";
  SetLanguageCode(st, code);
  st.form.Form1.Text = st.form.Label18.Text;
}

}  // namespace enc
