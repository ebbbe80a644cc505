// The command line of encoder-cli: options and the list of actions, checked before anything runs
// so that a bad command line never touches the kit.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "run/run_options.h"

namespace enc::cli {

using run::Action;
using run::ActionKind;
using run::IsServiceAction;
using run::Options;
using run::RegisterPreset;
using run::ReportCommand;

struct ParseResult {
  bool ok = false;
  std::string error;  // one line naming the bad option, action or control
  Options options;
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Catalogue entry from "0".."6" or a family name (rd71, rf71, rf42, twa83n, twa83ub, twa61n,
// twa61ub, any letter case); -1 when it names none.
int FamilyFromText(const std::string& text);

std::string UsageText();

// True when the command line is the report command (its first word is "report").
bool IsReportCommand(const std::vector<std::string>& args);
// Reads the words after "report"; else one line naming the bad one.
Result<ReportCommand> ParseReportCommand(const std::vector<std::string>& args);

}  // namespace enc::cli
