/*
 * Records actions and session starts in a run log. Run wraps RunAction, builds an entry from its
 * result and passes it to Append, which adds the unit, serial and site; Note and Started take the
 * same path for events without an ActionResult. The log and its first error sit behind one mutex
 * in file_. Once a write has failed, further entries are dropped, and Broken and Error report the
 * failure.
 */
#include "run/action_log.h"

#include <ctime>

#include "production/apply_set.h"
#include "production/results_csv.h"

namespace enc::run {

namespace {

void AddLines(production::RunLogEntry& e, const char* source,
              const std::vector<std::string>& lines) {
  for (const std::string& l : lines) e.lines.push_back({source, l});
}

}  // namespace

// Fills only what the result holds; Run adds time, duration and family afterwards. Empty icon,
// errors and report leave their keys out of extra.
production::RunLogEntry EntryOf(const ActionResult& r) {
  production::RunLogEntry e;
  e.program = "encoder-cli";
  e.action = r.text;
  e.outcome = r.outcome;
  e.reason = r.message;
  AddLines(e, "link", r.memo3);
  AddLines(e, "status", r.memo1);
  if (!r.icon.empty()) e.extra["icon"] = r.icon;
  if (!r.errors.empty()) e.extra["errors"] = r.errors;
  if (!r.report.empty()) e.extra["report"] = production::VerifyReportJson(r.report);
  return e;
}

Result<> ActionLog::Open(const std::string& path) {
  // An empty path counts as success and opens nothing, so on a log not opened before, Enabled
  // stays false and Run only passes the action through.
  if (path.empty()) return Done{};
  std::lock_guard lock(file_->mutex);
  return file_->log.OpenFile(path);
}

bool ActionLog::Enabled() const {
  std::lock_guard lock(file_->mutex);
  return file_->log.IsOpen();
}

bool ActionLog::Broken() const {
  std::lock_guard lock(file_->mutex);
  return !file_->error.empty();
}

std::string ActionLog::Error() const {
  std::lock_guard lock(file_->mutex);
  return file_->error;
}

void ActionLog::Started(const Session& s, const std::string& when, bool ok,
                        const std::string& why) {
  static const std::vector<std::string> kNone;
  // The session's clock was made as the start-up began.
  const double seconds = s.clock ? double(s.clock->NowUs()) / 1e6 : 0.0;
  // With no s.st the empty static list stands in, as Note takes a reference.
  Note(s, when, "start (kit connect)", ok, why, seconds, s.st ? s.st->form.Memo3.Lines : kNone);
}

void ActionLog::Note(const Session& s, const std::string& when, const std::string& action,
                     bool ok, const std::string& why, double seconds,
                     const std::vector<std::string>& link) {
  // Enabled releases the mutex on return, before Append takes it again.
  if (!Enabled()) return;
  production::RunLogEntry e;
  e.time = when;
  e.program = "encoder-cli";
  e.action = action;
  e.outcome = ok ? "ok" : "fail";
  e.reason = why;
  e.seconds = seconds;
  if (s.st) e.family = production::ChosenFamily(*s.st);
  AddLines(e, "link", link);
  Append(std::move(e));
}

ActionResult ActionLog::Run(Session& s, const Action& action) {
  if (!Enabled()) return RunAction(s, action);
  // Taken before the action, so the entry carries the start time while seconds holds the duration.
  // With the log open, s.clock and s.st must both be set, as they are used here without a check.
  const std::string when = production::IsoLocalTime(std::time(nullptr));
  const int64_t startUs = s.clock->NowUs();
  ActionResult r = RunAction(s, action);
  production::RunLogEntry e = EntryOf(r);
  e.time = when;
  e.seconds = double(s.clock->NowUs() - startUs) / 1e6;
  e.family = production::ChosenFamily(*s.st);
  Append(std::move(e));
  // A failed log write does not alter the action's result; callers learn of it through Broken.
  return r;
}

void ActionLog::Append(production::RunLogEntry e) {
  e.unit = unit_;
  e.serial = serial_;
  if (site_ > 0) e.extra["site"] = site_;
  // One lock covers the error check and the write, so no other thread can append between a failed
  // write and the recording of its error.
  std::lock_guard lock(file_->mutex);
  if (!file_->error.empty()) return;  // told once; the run already fails
  const Result<> written = file_->log.Append(e);
  if (!written) file_->error = written.Why().en;
}

}  // namespace enc::run
