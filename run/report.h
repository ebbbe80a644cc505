// What encoder-cli prints at the end: a short summary for people, or one JSON object for scripts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "run/actions.h"
#include "run/session.h"

namespace enc::run {

// The version of the report's shape (docs/encoder-cli.schema.json): a new one whenever a key is
// removed or changes its type or meaning.
constexpr int kReportSchemaVersion = 1;

// {"schemaVersion", "caption", "language", "parameters", "controls", "state", "actions", "encoder"
// (simulated kit), "trace" (with --trace)}, on one line.
std::string ReportJson(Session& s, const std::vector<ActionResult>& results);

// Kind, kit, parameters, status, the outcome of each action and the memo lines it added.
void WriteSummary(Session& s, const std::vector<std::string>& startupLog,
                  const std::vector<ActionResult>& results, std::ostream& out);

}  // namespace enc::run
