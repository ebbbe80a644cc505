// A parameter set: every parameter a family offers, in the units the operator types, as a small
// JSON document. Parsing checks the document alone; CheckForEncoder checks it against the
// connected encoder before anything is written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "form/parameter_rows.h"
#include "base/result.h"
#include "rules/family_profile.h"

namespace enc {
struct Station;
}

namespace enc::production {

inline constexpr const char* kSetFormat = "encoder-parameter-set";
inline constexpr int kSetVersion = 1;

struct SpeedChoice {
  std::string text;  // the entry's text in the speed list
  int index = 0;     // its position, a check on the text
  bool operator==(const SpeedChoice&) const = default;
};

// The values of a set keyed by their parameter rows; a parameter the family does not offer has
// none. A value is one of four kinds, as the row keeps it (SetValue): a whole number, a length in
// µm (the linear families' resolution), a choice by its position in the row's choices, or an
// entry of a list.
class ParameterSet {
 public:
  std::string family;  // option name: rd71, rf71, rf42, twa83n, ...

  // The value, when the set holds one of that kind for the parameter.
  std::optional<int64_t> Whole(ParameterKey key) const { return Get<int64_t>(key); }
  std::optional<double> Micrometres(ParameterKey key) const { return Get<double>(key); }
  std::optional<int> Choice(ParameterKey key) const { return Get<int>(key); }
  std::optional<SpeedChoice> Entry(ParameterKey key) const { return Get<SpeedChoice>(key); }

  void SetWhole(ParameterKey key, int64_t value) { values_[key].emplace<int64_t>(value); }
  void SetMicrometres(ParameterKey key, double um) { values_[key].emplace<double>(um); }
  void SetChoice(ParameterKey key, int index) { values_[key].emplace<int>(index); }
  void SetEntry(ParameterKey key, SpeedChoice entry) {
    values_[key].emplace<SpeedChoice>(std::move(entry));
  }

 private:
  template <class T>
  std::optional<T> Get(ParameterKey key) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
    return std::get<T>(it->second);
  }

  std::map<ParameterKey, std::variant<int64_t, double, int, SpeedChoice>> values_;
};

// The row of a family's option name; the KindNone row for a name that names none. "rf42" shares
// the row of its kind.
const FamilyProfile& ProfileNamed(const std::string& family);
// The key a set of the family keeps the row's value under: the linear key where the family is
// linear and the row has one; "" for a row no set keeps or the family does not offer.
const char* KeyIn(const FamilyProfile& family, const ParameterRow& row);

// The document, with two-space indentation and a final line break.
std::string ToJson(const ParameterSet& set);
// The set a document holds, or why it holds none, naming the key: not JSON, wrong format or version, unknown key, wrong type,
// unknown family, a parameter the family does not offer or one it offers missing, a value that is
// no choice of its list, a resolution in µm that does not belong to the interpolation factor.
Result<ParameterSet> ParseSet(const std::string& text);

// Why the set does not fit the connected encoder, naming the key: another family than the
// connected one, a value outside the window's limits, a speed entry that is not in the list the
// window builds for the resolution.
Result<> CheckSetForEncoder(const Station& st, const ParameterSet& set);

// The value of one parameter as the verify report and the summary show it.
std::string ResolutionUmText(double um);
// The word of the row's choice `index`; "?" for none.
std::string ChoiceText(const ParameterRow& row, int index);

// Length L of the linear scale in µm (R = L / F); 0 for a family that is not linear.
double LinearLength(const std::string& family);

}  // namespace enc::production
