// The actions of the command line: each a word with its values ("set resolution 2048",
// "click Button4", "apply-set FILE"), read from one table and checked against the window's
// controls before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/options.h"

namespace enc::cli {

// The words that are no option, in order, as actions; else one line naming the bad action or value.
Result<std::vector<Action>> ParseActions(const std::vector<std::string>& words);

// One line when an action needs what the options do not give: --service for the service
// functions and the controls they press, the simulated kit for power-cycle.
Result<> ActionsAllowed(const Options& o);

// The candidate a mistyped word most likely meant: the nearest by edit distance when it is near
// enough (a slip of a letter or two, or a word cut short); empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

// A whole number, decimal or with a 0x prefix, no sign, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out);

}  // namespace enc::cli
