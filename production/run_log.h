// The run log: every action of the operator or of a script with its outcome, its reason and the
// link and status log lines it produced, one JSON object per line. The window keeps one file per
// day in the user's state folder; either program writes to a named file with --log.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "production/append_file.h"

namespace enc::production {

struct LogLine {
  std::string source;  // "link" (the link and service log) or "status" (the status list)
  std::string text;
};

struct RunLogEntry {
  std::string time;     // local time, ISO 8601 with offset, when the action began
  std::string program;  // "encoder" or "encoder-cli"
  std::string family;   // the family's option name ("rf71"); empty before a connect
  std::string action;   // what the operator did
  std::string outcome;  // "ok", "fail", "warning", "refused", "none", ...
  std::string reason;   // empty when ok
  double seconds = 0;   // how long the action took
  int unit = 0;         // batch unit number, 0 outside a batch
  std::string serial;   // batch serial, may be empty
  std::vector<LogLine> lines;
  nlohmann::json extra = nlohmann::json::object();  // more about the action (a verify report)
};

// One JSON object on one line, no newline. Bytes that are not UTF-8 are replaced.
std::string RunLogLine(const RunLogEntry& e);

// "$XDG_STATE_HOME/encoder-setup", else "$HOME/.local/state/encoder-setup" (the XDG rule: a
// relative XDG_STATE_HOME is ignored); "" when neither is known.
std::string DefaultLogFolder(const char* xdgStateHome, const char* home);

// "encoder-setup-2026-12-16.jsonl": the day's file name in local time.
std::string DailyLogName(std::time_t now);

class RunLog {
 public:
  // The calendar a day log follows; the wall clock unless a test gives its own day.
  using Calendar = std::function<std::time_t()>;
  explicit RunLog(Calendar now = [] { return std::time(nullptr); }) : now_(std::move(now)) {}

  // Appends to that file.
  Result<> OpenFile(const std::string& path);
  // Appends to the day's file in `folder` (made with its parents when missing) and removes the
  // oldest day files beyond `keep`. Other files in the folder are never touched.
  Result<> OpenDaily(const std::string& folder, std::time_t now, int keep);
  // The line, flushed to the disk before the call returns. A day log moves on to the new day's
  // file first when the day has changed since it was opened.
  Result<> Append(const RunLogEntry& e);
  // A day log: the day's file for `now`, opened when it is not the one in use.
  Result<> FollowDay(std::time_t now);
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return file_.Path(); }

 private:
  AppendFile file_;
  std::string dailyFolder_;  // empty: a named file, never changed
  int dailyKeep_ = 0;
  std::string dailyName_;
  Calendar now_;
};

}  // namespace enc::production
