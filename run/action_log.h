// encoder-cli's run log (--log FILE): every action with its outcome, its reason and the link and
// status lines it produced, one JSON line each, on the disk before the next action starts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "production/run_log.h"
#include "run/actions.h"
#include "run/session.h"

namespace enc::run {

class ActionLog {
 public:
  // No path: nothing is logged and every call succeeds.
  bool Open(const std::string& path, std::string& error);
  bool Enabled() const { return log_.IsOpen(); }

  // The session's start-up (the kit connect), with the lines it left in the link log.
  void Started(const Session& s, const std::string& when, bool ok, const std::string& why);
  // An action made of several (a batch's detection of the next unit), with its link lines.
  void Note(const Session& s, const std::string& when, const std::string& action, bool ok,
            const std::string& why, double seconds, const std::vector<std::string>& link);
  // Runs the action and logs it.
  ActionResult Run(Session& s, const Action& action);

  // Batch units: their number and serial go with every entry.
  void ForUnit(int unit, const std::string& serial) {
    unit_ = unit;
    serial_ = serial;
  }

  // The first write that failed, told once on `err`; the run then ends with status 1.
  bool Broken() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  void Append(production::RunLogEntry e);
  production::RunLog log_;
  int unit_ = 0;
  std::string serial_;
  std::string error_;
};

// The entry of one action's result (exposed for the tests).
production::RunLogEntry EntryOf(const ActionResult& r);

}  // namespace enc::run
