/*
 * Switches the window between its English and Italian tables and checks which texts follow. A
 * switch works on the text a control currently holds: that text is turned back into a key through
 * the table in force, then looked up in the new table, so the result can depend on the language
 * shown before. The later tests cover how a system language or an option text selects a table. The
 * last ones provoke failed number fields and compare the dialog with the field's caption in the
 * chosen language.
 */
#include "app/lang.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/pages/page_fixture.h"

namespace enc {
namespace {

class Language : public ::testing::Test {
 protected:
  // The flag images do nothing until the handlers are wired. The members below are already
  // constructed when this body runs.
  Language() { WirePageHandlers(b.st); }
  test::PageBench b;
  // Refers into b and must therefore stay declared after it.
  TForm1& f = b.st.form;

  // Every translatable text and every other text, by control.
  std::map<std::string, std::vector<std::string>> Texts() const {
    // The snapshot is keyed by control name, with the control's own text first and its list items
    // or memo lines after it, so two snapshots compare equal only if each of these texts and their
    // order agree.
    std::map<std::string, std::vector<std::string>> out;
    for (const Control* c : f.Controls()) {
      std::vector<std::string>& texts = out[c->Name()];
      texts.push_back(c->Text);
      // The kind is tested first because static_cast does not check the real type of the control.
      if (c->Kind() == ControlKind::ComboBox) {
        for (const auto& item : static_cast<const ComboBox*>(c)->Items()) texts.push_back(item);
      }
      if (c->Kind() == ControlKind::Memo) {
        for (const auto& line : static_cast<const Memo*>(c)->Lines) texts.push_back(line);
      }
    }
    return out;
  }
};

TEST_F(Language, TablesHoldEveryRow) {
  auto tables = TranslationTables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_STREQ(tables[0].name, "EN");
  EXPECT_STREQ(tables[1].name, "IT");
  EXPECT_EQ(tables[0].rows.size(), 43u);
  // Fatal on a mismatch, since the row at index 43 is read next and the loop below indexes this
  // table by the size of the other.
  ASSERT_EQ(tables[1].rows.size(), 44u);
  EXPECT_STREQ(tables[1].rows[43].key, "Source");
  // The tables must list the same keys in the same order; the extra Italian row comes last and so
  // does not shift the others.
  for (size_t i = 0; i < tables[0].rows.size(); ++i) {
    EXPECT_STREQ(tables[0].rows[i].key, tables[1].rows[i].key) << "row " << i + 1;
  }
}

// One control with the text expected under each flag. The Italian column holds the result of a
// switch straight from the design texts, which can differ from a switch out of English.
struct Shown {
  const char* control;
  const char* english;
  const char* italian;
};

// What the window shows after a flag click, control by control (store labels included).
const Shown kShown[] = {
    {"Button6", "Advanced diagnostics", "Dettagli diagnostica "},
    {"Button13", "start calibration", "start taratura"},
    {"Button10", "Read actual config", "Leggi attuale config"},
    {"Button7", "Back to main page", "Torna alla pagina principale"},
    {"Button1", "Connect", "Connetti"},
    {"Button3", "set", "imposta"},
    {"Button4", "Read", "Leggi"},
    {"Button9", "save", "salva"},
    {"Label2", "Internal pos. register:", "Registro interno pos.:"},
    {"Label4", "Resolution:", "Risoluzione:"},
    {"Label20", "best performance", "ottimizzazione"},
    {"Label9", "No error", "No errore"},
    {"Label12", "No error", "No errori"},
    {"Label13",
     "If you are unable to restore normal operation, use these codes requesting technical support.",
     "Se non si riesce a ripristinare il normale funzionamento, utilizzare questi codici durante "
     "la "
     "richiesta di assistenza."},
    {"Label14", "Warning", "Attenzione"},
    {"Label18", "Encoder set up", "Programmazione encoder"},
    {"Label21", "best performance setting      rpm vs. accuracy",
     "ottimizzazione prestazioni (rpm/precisione)"},
    {"Label22", "best performance setting rpm/ edge distance filter",
     "ottimizzazione prestazioni (rpm/distanza fronti)"},
    {"Label32", "best performance setting m/s / edge distance filter",
     "ottimizzazione prestazioni (m/s /distanza fronti)"},
    {"Label35", "Resolution [µm]:", "Risoluzione [µm]:"},
    {"Label37", "Reference length:", "Lunghezza reference:"},
    // Design texts that are no key stay as they are.
    {"Label30", "SPEGNERE E ACCENDERE L'ENCODER", "SPEGNERE E ACCENDERE L'ENCODER"},
    {"Label40", "Hysteresis:", "Hysteresis:"},
    {"Button12", "Configura i registri ic-TW8", "Configura i registri ic-TW8"},
    {"CheckBox1", "Avvia taratura dopo la configurazione", "Avvia taratura dopo la configurazione"},
    {"Label11", "DGAIN", "DGAIN"},
};

// Goes from the design texts to English, then to Italian, then back to English, so both tables
// serve once as the source and once as the target.
TEST_F(Language, FlagsTranslateEveryTextAndTheCaption) {
  // Each case from the design texts and from the other language.
  f.Image1.Click();
  EXPECT_EQ(b.st.lang.Lang, "EN");
  EXPECT_EQ(f.Form1.Text, "Encoder set up");
  for (const Shown& s : kShown) EXPECT_EQ(f.Find(s.control)->Text, s.english) << s.control;
  f.Image15.Click();
  EXPECT_EQ(b.st.lang.Lang, "IT");
  EXPECT_EQ(f.Form1.Text, "Programmazione encoder");
  for (const Shown& s : kShown) {
    // Label12's English "No error" turns back into the first key with that text, "No_error".
    const std::string expected = std::string(s.control) == "Label12" ? "No errore" : s.italian;
    EXPECT_EQ(f.Find(s.control)->Text, expected) << s.control;
  }
  f.Image1.Click();
  for (const Shown& s : kShown) EXPECT_EQ(f.Find(s.control)->Text, s.english) << s.control;
}

// Without the English step in between, Label12 still holds its own key and gets "No errori". Once
// it has passed through "No error", that distinction from Label9 is lost.
TEST_F(Language, FromDesignTextsStraightToItalian) {
  f.Image15.Click();
  for (const Shown& s : kShown) EXPECT_EQ(f.Find(s.control)->Text, s.italian) << s.control;
}

// A control is not tied to a key of its own: whatever known text it holds is translated. Code may
// therefore copy a text from one label to another in either language, and the next switch still
// finds it.
TEST_F(Language, CopiedStoreTextFollowsLaterSwitches) {
  f.Image1.Click();
  f.Label9.Text = f.Label12.Text;  // what a status read does with no flag raised
  ASSERT_EQ(f.Label9.Text, "No error");
  f.Image15.Click();
  EXPECT_EQ(f.Label9.Text, "No errore");
  f.Label4.Text = f.Label35.Text;  // a linear kind's caption, copied in Italian
  f.Image1.Click();
  EXPECT_EQ(f.Label4.Text, "Resolution [µm]:");
}

// "Read" and "Connect" are real table texts that change on buttons, so they prove that edits and
// memos are skipped by control type. The button text stays for another reason: it matches no row.
TEST_F(Language, RunTextsEditsAndMemosStay) {
  f.Button13.Text = "Stop taratura";
  f.Edit2.Text = "Read";
  f.Edit1.Text = "Connect";
  f.Memo1.Add("Read");
  f.Memo3.Add("Connect");
  // Three clicks cover the way into English, on to Italian and back.
  for (auto flag : {&f.Image1, &f.Image15, &f.Image1}) {
    flag->Click();
    EXPECT_EQ(f.Button13.Text, "Stop taratura");
    EXPECT_EQ(f.Edit2.Text, "Read");
    EXPECT_EQ(f.Edit1.Text, "Connect");
    EXPECT_EQ(f.Memo1.Lines.back(), "Read");
    EXPECT_EQ(f.Memo3.Lines.back(), "Connect");
  }
}

TEST_F(Language, ComboItemsTranslateAndKeepTheirSelectionQuietly) {
  int changes = 0;
  f.ComboBox4.OnChange = [&] { ++changes; };
  f.ComboBox4.SetItemIndex(1);
  // Selecting the entry above may itself count as a change; from here on only changes caused by
  // the language switches are counted.
  changes = 0;
  f.Image1.Click();
  EXPECT_EQ(f.ComboBox4.Items(),
            (std::vector<std::string>{"90°el (gated A, B)", "180°el (gated A)"}));
  f.Image15.Click();
  EXPECT_EQ(f.ComboBox4.Items(),
            (std::vector<std::string>{"90°el (sincroniz. A, B)", "180°el (sincroniz. A)"}));
  EXPECT_EQ(f.ComboBox3.Items(), (std::vector<std::string>{"Standard", "Invertito"}));
  EXPECT_EQ(f.ComboBox5.Items(),
            (std::vector<std::string>{"5V (Line driver/TTL)", "5-30V (PP/LD universale)"}));
  // The items were replaced twice, yet the selection must survive without a change event, because
  // a handler would take such an event for a choice by the operator.
  EXPECT_EQ(f.ComboBox4.ItemIndex(), 1);
  EXPECT_EQ(changes, 0);
}

TEST_F(Language, SwitchingBackRestoresEveryText) {
  f.Image1.Click();
  const auto english = Texts();
  f.Image15.Click();
  // Taken after English, like the later Italian snapshot. Straight from the design texts Label12
  // would read "No errori" here but "No errore" the second time, and the comparison would fail.
  const auto italian = Texts();
  EXPECT_NE(italian, english);
  f.Image1.Click();
  EXPECT_EQ(Texts(), english);
  f.Image15.Click();
  EXPECT_EQ(Texts(), italian);
}

TEST_F(Language, CodeWithoutTableChangesNoText) {
  f.Image1.Click();
  const auto english = Texts();
  // The code is stored even though no table belongs to it, and the language choice then reports
  // -1.
  SetLanguageCode(b.st, "de");
  EXPECT_EQ(b.st.lang.Lang, "de");
  EXPECT_EQ(LanguageChoice(b.st), -1);
  EXPECT_EQ(Texts(), english);
  // The English table stays in force: Italian still turns the English texts back first.
  f.Image15.Click();
  EXPECT_EQ(f.Button6.Text, "Dettagli diagnostica ");
}

// Finding the table and reporting the choice are separate steps with different rules: "iT" loads
// the Italian texts and still gives no choice, while "en" gives choice 0.
TEST_F(Language, TableNamesIgnoreLetterCaseButTheCodeKeepsIt) {
  SetLanguageCode(b.st, "en");
  EXPECT_EQ(b.st.lang.Lang, "en");
  EXPECT_EQ(LanguageChoice(b.st), 0);
  EXPECT_EQ(f.Button6.Text, "Advanced diagnostics");
  SetLanguageCode(b.st, "iT");
  EXPECT_EQ(LanguageChoice(b.st), -1);  // the language test compares exactly
  EXPECT_EQ(f.Button6.Text, "Dettagli diagnostica ");
}

// A system language and the state expected after the start. The code keeps the lower case of a
// recognised system language, while the fallback sets an upper-case "EN".
struct StartCase {
  const char* system;
  const char* code;
  const char* caption;
  const char* button6;
};
// GoogleTest finds this overload through the type's namespace and uses it to print the parameter
// instead of its raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << "system language " << (*c.system != '\0' ? c.system : "(none)");
}
// The system language as a test name: "en_US_UTF_8", "None" when none is offered.
std::string StartCaseName(const ::testing::TestParamInfo<StartCase>& info) {
  // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
  // must be unique. "de-DE" and "de_DE.UTF-8" become "de_DE" and "de_DE_UTF_8", so they stay
  // apart.
  std::string name = info.param.system;
  for (char& ch : name) {
    // The cast is needed because isalnum has undefined behaviour for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name.empty() ? "None" : name;
}

const StartCase kStartCases[] = {
    {"en-GB", "en", "Encoder set up", "Advanced diagnostics"},
    {"en_US.UTF-8", "en", "Encoder set up", "Advanced diagnostics"},
    {"it-IT", "it", "Programmazione encoder", "Dettagli diagnostica "},
    {"EN", "EN", "Encoder set up", "Advanced diagnostics"},
    // No language offered (unset, C, POSIX): English, as on servers and in containers.
    {"", "EN", "Encoder set up", "Advanced diagnostics"},
    {"C", "EN", "Encoder set up", "Advanced diagnostics"},
    {"C.UTF-8", "EN", "Encoder set up", "Advanced diagnostics"},
    {"POSIX", "EN", "Encoder set up", "Advanced diagnostics"},
    {"it_IT.UTF-8", "it", "Programmazione encoder", "Dettagli diagnostica "},
    // A language without a table starts in English: the design texts are internal keys.
    {"de-DE", "EN", "Encoder set up", "Advanced diagnostics"},
    {"de_DE.UTF-8", "EN", "Encoder set up", "Advanced diagnostics"},
    {"fr_FR.UTF-8", "EN", "Encoder set up", "Advanced diagnostics"},
};

class StartLanguage : public ::testing::TestWithParam<StartCase> {};

// Calls the start function directly on a fresh bench, so no handler has to be wired and no earlier
// language is in force.
TEST_P(StartLanguage, SystemLanguageChoosesTheTable) {
  const StartCase& c = GetParam();
  test::PageBench b;
  ApplyStartLanguage(b.st, c.system);
  EXPECT_EQ(b.st.lang.Lang, c.code);
  EXPECT_EQ(b.st.form.Form1.Text, c.caption);
  EXPECT_EQ(b.st.form.Button6.Text, c.button6);
}

INSTANTIATE_TEST_SUITE_P(Systems, StartLanguage, ::testing::ValuesIn(kStartCases), StartCaseName);

// A language without a table shows no key anywhere, not only in the caption and the diagnostics
// button: the status line that the status read copies from the store reads English too.
TEST(StartLanguage, NoKeyShowsInAThirdLanguage) {
  test::PageBench b;
  ApplyStartLanguage(b.st, "fr_FR.UTF-8");
  for (const Control* c : b.st.form.Controls()) {
    for (const TranslationRow& row : TranslationTables()[0].rows) {
      // Rows whose key equals their English text are left out: there the key is also the correct
      // text to show.
      if (std::string(row.key) != row.text) {
        EXPECT_NE(c->Text, row.key) << c->Name();
      }
    }
  }
  EXPECT_EQ(b.st.form.Label12.Text, "No error");
  EXPECT_EQ(LanguageChoice(b.st), 0);
}

// The result is the table's upper-case name, or an empty string for a refusal. Unlike the system
// language, the option takes no region suffix, so "it_IT" is refused here.
TEST(LanguageOption, EitherTableInAnyLetterCaseAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"EN", "EN"}, {"en", "EN"}, {"En", "EN"}, {"IT", "IT"}, {"it", "IT"}, {"iT", "IT"},
      {"FR", ""},   {"de", ""},   {"", ""},     {"ENG", ""},  {"it_IT", ""},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(LanguageOption(text), code) << text;
}

// The conversion error names the field by the caption the operator reads, in the window's
// language, under a title; the text the command-line tool prints is the same.
struct ConversionCase {
  const char* flag;  // Image1 (English) or Image15 (Italian)
  const char* field;
  const char* typed;
  // Selects the reader, and with it the wording: "is not a number" for decimals, "is not a whole
  // number" otherwise.
  bool decimal;
  const char* title;
  const char* text;
};

// The caption before the colon comes from the label that belongs to the field, in the language of
// the flag. An empty field counts as a failed conversion too and is quoted as ''.
const ConversionCase kConversionCases[] = {
    {"Image1", "Edit2", "12x", false, "Invalid number", "Resolution: '12x' is not a whole number."},
    {"Image15", "Edit2", "12x", false, "Numero non valido",
     "Risoluzione: '12x' non è un numero intero."},
    {"Image1", "Edit2", "1,2,3", true, "Invalid number", "Resolution: '1,2,3' is not a number."},
    {"Image15", "Edit2", "abc", true, "Numero non valido", "Risoluzione: 'abc' non è un numero."},
    {"Image1", "Edit6", "x", false, "Invalid number", "Hysteresis: 'x' is not a whole number."},
    {"Image15", "Edit3", "1a", false, "Numero non valido", "AB_VTOP: '1a' non è un numero intero."},
    {"Image1", "Edit4", "", false, "Invalid number", "MAIN_FLTR: '' is not a whole number."},
};

TEST(ConversionError, DialogSpeaksTheWindowsLanguageAndNamesTheCaption) {
  for (const ConversionCase& c : kConversionCases) {
    test::PageBench b;
    // Needed for the flag click below, which sets the language in the same way as the operator
    // does.
    WirePageHandlers(b.st);
    std::vector<ErrorDialog> shown;
    b.st.onError = [&](const ErrorDialog& e) { shown.push_back(e); };
    static_cast<Image*>(b.st.form.Find(c.flag))->Click();
    auto& field = *static_cast<Edit*>(b.st.form.Find(c.field));
    field.Text = c.typed;
    int64_t whole = 0;
    double number = 0;
    EXPECT_FALSE(c.decimal ? ReadDecimalField(b.st, field, number)
                           : ReadIntField(b.st, field, whole));
    // Exactly one dialog may appear for one failed field; stopping here also protects the access
    // to the first element.
    ASSERT_EQ(shown.size(), 1u) << c.text;
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].text, c.text);
    ASSERT_EQ(b.st.errors.size(), 1u);
    // The stored error is the same sentence without its final period.
    EXPECT_EQ(b.st.errors[0] + ".", c.text);
  }
}

// The interpolation field of the linear sensors is named by the caption built beside it.
TEST(ConversionError, InterpolationFieldTakesItsBuiltCaption) {
  test::PageBench b;
  std::vector<ErrorDialog> shown;
  b.st.onError = [&](const ErrorDialog& e) { shown.push_back(e); };
  SetLanguageItalian(b.st);
  // The caption ends in a space, but the message must show a single space after the colon. It is
  // set after the language switch, so the switch cannot alter it.
  b.st.form.Label33.Text = "interpolazione: ";
  b.st.form.Edit7.Text = "9q";
  int64_t value = 0;
  EXPECT_FALSE(ReadIntField(b.st, b.st.form.Edit7, value));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "interpolazione: '9q' non è un numero intero.");
}

}  // namespace
}  // namespace enc
