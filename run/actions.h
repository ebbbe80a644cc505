// Carries out the actions of the command line on the station, each through the controls and
// handlers the window uses, and tells what came of each.
#pragma once

#include <string>
#include <vector>

#include "production/apply_set.h"
#include "run/run_options.h"
#include "run/session.h"

namespace enc::run {

struct ActionResult {
  std::string text;   // the action as given
  std::string words;  // the action in the operator's words, in the window's language
  std::string icon;  // the icon that tells the outcome, empty when the action has none
  // The icon's picture at the end ("ok", "fail", "warning", "design", ...), "ok" or "fail" for the
  // tasks judged by what they read or ran (read, status, position, dump, configure, calibrate),
  // "none" (a window-level action without an icon), "conversion-error" (a number field held no
  // number), or "refused": the action could not run (no kit, no encoder, a disabled control, a
  // parameter the family does not have, a value outside the limits with --strict).
  std::string outcome = "none";
  std::string message;              // why, in the window's language; never empty for a failure
  std::vector<std::string> errors;  // conversion errors raised during the action
  std::vector<std::string> memo1;   // lines that appeared in Memo1 and Memo3 during the action
  std::vector<std::string> memo3;
  // apply-set: parameter, wanted, held, ok for every parameter of the set; empty when the set was
  // refused before anything was written.
  std::vector<production::VerifyRow> report;

  // Anything but OK or no outcome counts as a failure of the run.
  bool Failed() const { return outcome != "ok" && outcome != "none"; }
};

ActionResult RunAction(Session& s, const Action& action);

// The action as the operator would name it in the window, in its language: "Connect encoder",
// "Resolution 1024", "Count direction Inverted", "Read status".
std::string ActionWords(const Station& st, const Action& action);

// An outcome as people read it: "ok", "failed", "refused", ... in the window's language.
std::string OutcomeWords(const Station& st, const std::string& outcome);

// Time bounds of the configuration and calibration runs; a run that does not end within them
// fails with a message.
constexpr uint32_t kConfigureBoundMs = 120'000;
constexpr uint32_t kCalibrationBoundMs = 120'000;
constexpr uint32_t kRecordBoundMs = 10'000;

}  // namespace enc::run
