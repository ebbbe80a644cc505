// Carries out the actions of the command line on the station, each through the controls and
// handlers the window uses, and tells what came of each.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"

namespace enc::cli {

struct ActionResult {
  std::string text;  // the action as given
  std::string icon;  // the icon that tells the outcome, empty when the action has none
  // The icon's picture at the end ("ok", "fail", "warning", "design", ...), "none", or
  // "conversion-error" (a number field held no number), "refused" (the control was disabled).
  std::string outcome = "none";
  std::string message;              // why, where the outcome needs a word
  std::vector<std::string> errors;  // conversion errors raised during the action
  std::vector<std::string> memo1;   // lines that appeared in Memo1 and Memo3 during the action
  std::vector<std::string> memo3;

  // Anything but OK or no outcome counts as a failure of the run.
  bool Failed() const { return outcome != "ok" && outcome != "none"; }
};

ActionResult RunAction(Session& s, const Action& action);

// Time bounds of the configuration and calibration runs; a run that does not end within them
// fails with a message.
constexpr uint32_t kConfigureBoundMs = 120'000;
constexpr uint32_t kCalibrationBoundMs = 120'000;
constexpr uint32_t kRecordBoundMs = 10'000;

}  // namespace enc::cli
