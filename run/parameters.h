// The "parameters" of the JSON report: what the connected encoder holds, under the keys and in the
// notation of a parameter set file, so that a script can take one and write the other.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run/run_options.h"
#include "run/session.h"

namespace enc::run {

// {"family", the parameters under their set-file keys in the order of the parameter rows,
// "position", "status"}, from the fields the last readout or handler filled.
// A parameter the family does not offer is absent; one that was not read (no encoder, a field that
// holds nothing, or still holds text that no handler took) is null.
nlohmann::ordered_json ParametersJson(const Session& s);

// The flags the status list shows under its summary word, up to the advice below them.
std::vector<std::string> ListedStatusFlags(const TForm1& form);

// Keeps Session::typedText up to date after an action.
void NoteTypedText(Session& s, const Action& action);

}  // namespace enc::run
