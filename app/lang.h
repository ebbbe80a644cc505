// The window's language component: a two-language translation table keyed by the design texts,
// the switch between the tables, and the start language.
#pragma once

#include <span>
#include <string>

namespace enc {

struct Station;

struct TranslationRow {
  const char* key;
  const char* text;
};

struct TranslationTable {
  const char* name;  // "EN", "IT"
  std::span<const TranslationRow> rows;
};

// Both tables in their fixed order ("EN" first).
std::span<const TranslationTable> TranslationTables();

// Index of the table whose name equals code, letter case ignored; -1 when there is none.
int FindTranslationTable(const std::string& code);

// Sets the component's language code. When a table carries that name, every translatable text
// (labels, buttons, the check box, combo-box items) is first turned back to its key through the
// table in force and then translated through the new one; otherwise no text changes.
void SetLanguageCode(Station& st, const std::string& code);

// The two flags: switch the language, then the caption follows the text store.
void SetLanguageEnglish(Station& st);
void SetLanguageItalian(Station& st);

// The component's own start: the design code "it" is replaced by the system's user-interface
// language ("en-GB" and "it_IT" give "en" and "it"). A system that offers none (an empty text,
// "C" or "POSIX") or a language without a table ("de", "fr") starts in English: the design texts
// are internal keys no operator should read. The table of the code is applied, and the caption
// follows.
void ApplyStartLanguage(Station& st, const std::string& systemLanguage);

// The code an operator's language option names: "EN" or "IT" for either table name in any letter
// case, "" for anything else (a usage error).
std::string LanguageOption(const std::string& text);

// The language part of a system or operator language name: "en-GB" -> "en"; "" when it offers no
// language.
std::string LanguagePart(const std::string& name);

}  // namespace enc
