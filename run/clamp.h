// A typed number that the window's limits change before it is written: encoder-cli tells it, and
// with --strict refuses it.
#pragma once

#include <optional>
#include <string>

#include "form/station.h"

namespace enc::run {

struct Clamp {
  std::string typed;  // as given
  // The value the window writes instead, in its notation ("16384"; "0.0763" in English).
  std::string limit;
  std::string what;  // what the limit bounds, in the language: the row's `limited`
  bool above = false;
  bool italian = false;  // the window's language

  // "99999999 is above the largest resolution", in the window's language.
  std::string Why() const;
};

// The clamp the window will make of `typed` in a parameter's number field for the connected kind;
// nullopt when the value stands as typed, is no number (the conversion error tells that) or the
// field takes no number.
std::optional<Clamp> ClampOf(const Station& st, const Edit& field, const std::string& typed);

}  // namespace enc::run
