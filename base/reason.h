// Why a step failed, in the operator's words, in both languages of the window. Set where the
// failure is found (the driver, a link, an operation's read-back, a file) and carried to the icon
// that shows the outcome, the command-line tool's message and the run log.
#pragma once

#include <string>
#include <utility>

namespace enc {

// The window's language as the texts that operations build choose it; Other is a language code
// that names neither table (such texts then come in English).
enum class Language : int { Other = -1, English = 0, Italian = 1 };

struct Reason {
  std::string en;
  std::string it;

  Reason() = default;
  Reason(std::string english, std::string italian) : en(std::move(english)), it(std::move(italian)) {}
  // A reason with one text only (a library's or the system's message, a path, a key name): the
  // same words in both languages.
  explicit Reason(const std::string& text) : en(text), it(text) {}
  bool Empty() const { return en.empty(); }
  // The text in the window's language: Italian where it has one, else English.
  const std::string& In(Language language) const {
    return language == Language::Italian && !it.empty() ? it : en;
  }
  // The same for the number LanguageChoice gives (1 Italian).
  const std::string& In(int language) const { return In(static_cast<Language>(language)); }
  bool operator==(const Reason&) const = default;
};

}  // namespace enc
