// encoder-cli's run log (--log FILE): every action with its outcome, its reason and the link and
// status lines it produced, one JSON line each, on the disk before the next action starts.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "production/run_log.h"
#include "run/actions.h"
#include "run/session.h"

namespace enc::run {

// Copies share the file: each site of a production line logs through its own copy, with its own
// unit and serial, one whole line at a time.
class ActionLog {
 public:
  // No path: nothing is logged and every call succeeds.
  Result<> Open(const std::string& path);
  bool Enabled() const;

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
  // A production line of several sites: the site goes with every entry too (0: none).
  void ForSite(int site) { site_ = site; }

  // The first write that failed, told once on `err`; the run then ends with status 1.
  bool Broken() const;
  std::string Error() const;

 private:
  struct File {
    std::mutex mutex;
    production::RunLog log;
    std::string error;
  };
  void Append(production::RunLogEntry e);
  std::shared_ptr<File> file_ = std::make_shared<File>();
  int unit_ = 0;
  std::string serial_;
  int site_ = 0;
};

// The entry of one action's result (exposed for the tests).
production::RunLogEntry EntryOf(const ActionResult& r);

}  // namespace enc::run
