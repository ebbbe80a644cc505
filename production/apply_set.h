// What the encoder holds as a parameter set, and applying a set through the window's own handlers
// (typing into the fields and Enter, selecting list entries), then verifying by a fresh readout.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "production/parameter_set.h"

namespace enc {
struct Station;
}

namespace enc::production {

struct VerifyRow {
  std::string parameter;  // the key of the set file
  std::string wanted;
  std::string held;
  bool ok = false;
};

// The report as JSON: one {"parameter", "wanted", "held", "ok"} object per row.
nlohmann::ordered_json VerifyReportJson(const std::vector<VerifyRow>& rows);

struct ApplyOutcome {
  bool ok = false;
  std::string reason;                // why it failed; empty when ok
  std::vector<std::string> written;  // the parameters whose handler ran
  std::vector<VerifyRow> report;     // empty when the set was refused before anything was written
};

// The option name of the family chosen in the window ("rf71"); "" when none is.
std::string ChosenFamily(const Station& st);

// Runs the window's readout of the connected encoder and takes the set from the fields it filled.
// False with the reason when no encoder is connected, a register did not answer or a field holds
// nothing: a value is never guessed.
bool ReadHeldSet(Station& st, ParameterSet& held, std::string& error);

// Checks the set against the connected encoder (nothing is written when it does not fit), writes
// what differs from a fresh readout (every parameter with `all`), reads everything back and
// compares. Handlers run one at a time through the station's dispatcher.
ApplyOutcome ApplySet(Station& st, const ParameterSet& wanted, bool all);

}  // namespace enc::production
