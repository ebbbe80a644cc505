#include "qt/window_log.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "form/operator_words.h"
#include "form/outcome_icons.h"
#include "form/station.h"
#include "production/apply_set.h"
#include "production/results_csv.h"
#include "run/recorded_outcome.h"
#include "rules/model_kind.h"

namespace enc::qt {

namespace {

bool ReadsStatus(const Control* c) {
  return c != nullptr && RefillsStatusList(c->Name());
}

}  // namespace

std::string ActionName(const Station& st, const Control& c, const std::string& what) {
  const std::string words = ControlWords(st, c);
  return what.empty() ? words : words + " " + what;
}

Result<> WindowLog::Open(const std::string& file) {
  Result<> opened = Done{};
  if (!file.empty()) {
    // "Open log folder" opens the folder the file is in, also for a bare file name.
    std::error_code ec;
    folder_ = std::filesystem::absolute(file, ec).parent_path().string();
    opened = log_.OpenFile(file);
  } else {
    folder_ = production::DefaultLogFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    opened = log_.OpenDaily(folder_, std::time(nullptr), kLogDaysKept);
  }
  if (!opened) Problem(opened.Why().en);
  return opened;
}

std::string WindowLog::Folder() const {
  if (!folder_.empty()) return folder_;
  return production::DefaultLogFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

void WindowLog::Problem(const std::string& what) {
  if (problemTold_) return;
  // Set even when no callback is there, so onProblem has to be assigned before Open to hear of a
  // failed opening.
  problemTold_ = true;
  if (onProblem) onProblem(what);
}

std::string WindowLog::Family() const {
  return enc::Family(st_).Offered() ? production::ChosenFamily(st_) : std::string();
}

WindowLog::Pending WindowLog::Start(std::string action, const Control* control) const {
  Pending p;
  p.entry.time = production::IsoLocalTime(std::time(nullptr));
  p.entry.program = "encoder";
  p.entry.action = std::move(action);
  p.startUs = st_.clock.NowUs();
  p.control = control;
  p.status = st_.form.Memo1.Lines;
  const auto& link = st_.form.Memo3.Lines;
  // Only the count and the last line of the link log are kept, enough for Write to tell later
  // whether the list was refilled meanwhile.
  p.link = {link.size(), link.empty() ? std::string() : link.back()};
  p.failedIcon = st_.FailedIcon;
  p.failedReason = st_.FailedReason.en;
  p.errors = st_.errors.size();
  if (control != nullptr) p.entry.extra["control"] = control->Name();
  return p;
}

void WindowLog::Begin(std::string action, const Control* control) {
  if (!log_.IsOpen()) return;
  // Without this, OutcomeOf could take the record of an earlier change to the same control for the
  // result of this action.
  run::ForgetLastChange(st_);
  current_ = Start(std::move(action), control);
}

void WindowLog::EndFromIcons() {
  if (!current_) return;
  Pending p = std::move(*current_);
  current_.reset();
  const ActionOutcome o = OutcomeOf(p);
  // A control that refills the status list gets the whole list logged, since its lines are a new
  // reading and not an addition to the old one. Asked here because p is moved away in the next
  // call.
  const bool wholeStatus = ReadsStatus(p.control);
  Write(std::move(p), o.outcome, o.reason, wholeStatus);
}

void WindowLog::End(const std::string& outcome, const std::string& reason, nlohmann::json extra) {
  if (!current_) return;
  Pending p = std::move(*current_);
  current_.reset();
  p.entry.extra = std::move(extra);
  Write(std::move(p), outcome, reason, false);
}

ActionOutcome WindowLog::OutcomeOf(const Pending& p) const {
  ActionOutcome r;
  const TForm1& f = st_.form;
  const auto change = p.control ? run::RecordedOutcomeOf(st_, p.control->Name()) : std::nullopt;
  if (change) {
    // A parameter change: what it recorded.
    r.outcome = change->outcome;
    if (r.outcome == "fail") r.reason = InLanguage(st_, change->reason);
  }
  // The controls that run no parameter change tell their outcome by their icons alone.
  for (const std::string& name : p.control && !change ? OutcomeIconsOf(p.control->Name())
                                                      : std::vector<std::string>{}) {
    const Image* icon = f.FindAs<Image>(name, ControlKind::Image);
    if (icon == nullptr || !icon->Visible || !TellsOutcome(icon->told)) continue;
    r.outcome = ToldWord(icon->told);
    // An ok icon lets the search go on, so ok followed by a warning ends as a warning; the first
    // icon that is not ok stops it.
    if (r.outcome != "ok") {
      r.reason = InLanguage(st_, icon->Hint);
      break;
    }
  }
  // A step failed where the control's own icon does not tell (the speed filter rewritten by a
  // resolution change): the failure the window's foot names now, if it is new.
  const bool newFailure = !st_.FailedIcon.empty() &&
                          (st_.FailedIcon != p.failedIcon || st_.FailedReason.en != p.failedReason);
  // An outcome already worse than ok stands. A failure that was on show before the action began
  // does not count, as its icon and reason still match the snapshot.
  if ((r.outcome == "ok" || r.outcome == "none") && newFailure) {
    const Image* icon = f.FindAs<Image>(st_.FailedIcon, ControlKind::Image);
    r.outcome = icon != nullptr && icon->told == Told::Warning ? "warning" : "fail";
    r.reason = InLanguage(st_, st_.FailedReason);
  }
  // A conversion error overrides whatever the icons or the recorded change said; of several, the
  // newest gives the reason.
  if (st_.errors.size() > p.errors) {
    r.outcome = "conversion-error";
    r.reason = st_.errors.back();
  }
  if (r.outcome != "ok" && r.outcome != "none" && r.reason.empty()) {
    r.reason = !st_.kit.Failure.Empty()
                   ? InLanguage(st_, st_.kit.Failure)
                   : InLanguage(st_, "the action failed", "azione non riuscita");
  }
  return r;
}

WindowLog::WindowLog(Station& st) : st_(st) {
  runs_.push_back({&st.form.Timer3, "configuration run ended", "configurazione terminata"});
  runs_.push_back({&st.form.Timer2, "calibration run ended", "taratura terminata"});
}

ActionOutcome WindowLog::RunOutcome(const RunWatch& run) const {
  const ServiceState& s = st_.service;
  // A run failure is asked first; after that, a calibration whose Image26 is still hidden counts
  // as none rather than ok.
  if (!s.RunFailure.Empty()) return {"fail", InLanguage(st_, s.RunFailure)};
  if (run.timer == &st_.form.Timer2 && !st_.form.Image26.Visible) {
    return {"none", InLanguage(st_, "stopped before a record was written",
                               "fermata prima che un record fosse scritto")};
  }
  return {"ok", ""};
}

void WindowLog::WatchRuns() {
  if (!log_.IsOpen()) return;
  for (RunWatch& run : runs_) {
    const bool on = run.timer->IsEnabled();
    // The timer going on takes the snapshot, its going off writes the entry. A run already under
    // way when the log opens is counted from the first look after that.
    if (on && !run.running) run.since = Start(InLanguage(st_, run.english, run.italian), nullptr);
    if (!on && run.running && run.since) {
      const ActionOutcome o = RunOutcome(run);
      Write(std::move(*run.since), o.outcome, o.reason, false);
      run.since.reset();
    }
    run.running = on;
  }
}

void WindowLog::Write(Pending p, const std::string& outcome, const std::string& reason,
                      bool wholeStatus) {
  if (!log_.IsOpen()) return;
  production::RunLogEntry& e = p.entry;
  e.family = Family();
  e.outcome = outcome;
  e.reason = outcome == "ok" ? std::string() : reason;
  e.seconds = static_cast<double>(st_.clock.NowUs() - p.startUs) / 1e6;
  const auto& link = st_.form.Memo3.Lines;
  // The list has only grown if the remembered last line still stands at its old index. With 3
  // lines noted and 5 now, an unchanged index 2 means that indexes 3 and 4 are new; a mismatch or
  // a shorter list means it was refilled, and all of it is logged.
  const bool grew =
      link.size() >= p.link.size && (p.link.size == 0 || link[p.link.size - 1] == p.link.last);
  for (size_t i = grew ? p.link.size : 0; i < link.size(); ++i)
    e.lines.push_back({"link", link[i]});
  const auto& status = st_.form.Memo1.Lines;
  for (const std::string& line : wholeStatus ? status : LinesAddedSince(p.status, status)) {
    e.lines.push_back({"status", line});
  }
  const Result<> written = log_.Append(e);
  if (!written) Problem(written.Why().en);
}

}  // namespace enc::qt
