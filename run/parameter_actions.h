// The operator actions that set a parameter, one a row of the parameter table: encoder-cli's
// `set WORD` is the row's word, the action types into or selects in the row's field, and a family
// has the action where the row says it offers the parameter.
#pragma once

#include <span>

#include "form/parameter_rows.h"
#include "run/run_options.h"

namespace enc::run {

struct ParameterAction {
  ActionKind kind;
  ParameterKey key;
  bool takesValue;  // a value follows the word (all but the index position, a button)
};

// In the order of the parameter rows.
std::span<const ParameterAction> ParameterActions();

// The row an action sets; nullptr for the actions that set no parameter.
const ParameterRow* RowOfAction(ActionKind kind);

}  // namespace enc::run
