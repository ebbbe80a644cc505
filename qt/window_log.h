// The window's run log: one JSON line per operator action once it has settled, with the outcome
// its confirmation icon shows, the reason, and the link and status log lines it produced. A log
// that cannot be written never stops the window: the problem is reported once.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "production/run_log.h"

namespace enc {
struct Station;
class Control;
class Timer;
}  // namespace enc

namespace enc::qt {

// Days of the daily log kept in the log folder.
inline constexpr int kLogDaysKept = 30;

// What the operator did to a control, as the log names it for people: the control's words in the
// window's language ("Read status", "Count direction = Inverted"), with the list entry, the field's
// text or the box's state where that is part of the action. The control's design name goes to
// the entry's own "control" field, for scripts.
std::string ActionName(const Station& st, const Control& c, const std::string& what = {});

// The outcome an action ended with, read as encoder-cli reads it: the first confirmation icon of
// the control that shows a picture; a failure shown elsewhere during the action; a conversion
// error. Reason in the window's language, empty when ok.
struct ActionOutcome {
  std::string outcome = "none";
  std::string reason;
};

class WindowLog {
 public:
  explicit WindowLog(Station& st);

  // `file` empty: the day's file in the user's state folder, the oldest beyond kLogDaysKept
  // removed. Else the reason, which is also reported as a problem.
  Result<> Open(const std::string& file);
  bool IsOpen() const { return log_.IsOpen(); }
  // The file the log is written to now; "" while none is open.
  const std::string& Path() const { return log_.Path(); }
  // The folder the log goes to (the default one while none is open); "" when none is known.
  std::string Folder() const;
  // Called with the problem the first time the log cannot be opened or written.
  std::function<void(const std::string&)> onProblem;

  // An action begins: the logs' lines and the failure shown so far are remembered. The control's
  // design name is logged as "control".
  void Begin(std::string action, const Control* control = nullptr);
  // It has settled: its outcome from the control's icons. Nothing when no action began.
  void EndFromIcons();
  // It has settled with an outcome the caller knows (the menu's actions).
  void End(const std::string& outcome, const std::string& reason,
           nlohmann::json extra = nlohmann::json::object());
  bool InAction() const { return current_.has_value(); }

  // After a handler or a tick: a configuration or calibration run that ended since the last look
  // gets its own entry, with the lines since it started.
  void WatchRuns();

 private:
  struct LinesMark {
    size_t size = 0;
    std::string last;
  };
  struct Pending {
    production::RunLogEntry entry;
    int64_t startUs = 0;
    const Control* control = nullptr;
    std::vector<std::string> status;  // the status list when the action began
    LinesMark link;
    std::string failedIcon;
    std::string failedReason;
    size_t errors = 0;
  };
  struct RunWatch {
    const Timer* timer;
    const char* english;  // the entry's action, in the window's language
    const char* italian;
    bool running = false;
    std::optional<Pending> since;
  };

  Pending Start(std::string action, const Control* control) const;
  ActionOutcome OutcomeOf(const Pending& p) const;
  ActionOutcome RunOutcome(const RunWatch& run) const;
  void Write(Pending p, const std::string& outcome, const std::string& reason, bool wholeStatus);
  std::string Family() const;
  void Problem(const std::string& what);

  Station& st_;
  production::RunLog log_;
  std::string folder_;  // where Open was told to write
  std::optional<Pending> current_;
  std::vector<RunWatch> runs_;
  bool problemTold_ = false;
};

}  // namespace enc::qt
