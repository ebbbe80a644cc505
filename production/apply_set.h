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

// One parameter of the verify report. People read it as the window names and shows things, in
// the window's language ("Count direction", "Inverted", "2.5000 m/s (125 KHz)"); scripts read the
// set file's key and notation ("direction", "inverted", "2,5000 m/s (125 KHz) (entry 0)"), which
// do not change with the language.
struct VerifyRow {
  std::string parameter;  // the caption beside the field or list
  std::string wanted;     // the value as the field or list shows it; "" when not read
  std::string held;
  bool ok = false;
  std::string key;  // the key of the set file
  std::string wantedValue;
  std::string heldValue;  // "(not read)" when the readout failed
};

// The report as JSON, in the set file's terms: one {"parameter" (the key), "wanted", "held", "ok"}
// object per row.
nlohmann::ordered_json VerifyReportJson(const std::vector<VerifyRow>& rows);

struct ApplyOutcome {
  bool ok = false;
  std::string reason;                // why it failed, in the window's language; empty when ok
  std::vector<std::string> written;  // the parameters whose handler ran
  std::vector<VerifyRow> report;     // empty when the set was refused before anything was written
};

// A speed-list entry as a set file keeps it, whatever the language the window shows it in:
// "2.5000 m/s (125 KHz)" in the English window is kept as "2,5000 m/s (125 KHz)".
std::string StoredSpeedText(const std::string& shown);

// The option name of the family chosen in the window ("rf71"); "" when none is.
std::string ChosenFamily(const Station& st);

// Runs the window's readout of the connected encoder and takes the set from the fields it filled,
// in the set file's notation whatever the window's language. False with the reason (in the window's
// language) when no encoder is connected, a register did not answer or a field holds nothing: a
// value is never guessed.
Result<ParameterSet> ReadHeld(Station& st);

// Checks the set against the connected encoder (nothing is written when it does not fit), writes
// what differs from a fresh readout (every parameter with `all`), reads everything back and
// compares. Handlers run one at a time through the station's dispatcher.
ApplyOutcome ApplySet(Station& st, const ParameterSet& wanted, bool all);

}  // namespace enc::production
