// What the sites of a production line share: the serial numbers, the results store and file, the
// run log, the capture, the counters, the operator's input and the state the window shows. Every
// member that more than one site touches is guarded: `work_` for the serials, the store, the files
// and the counters, `state_` for the snapshot and the input. A site may take `state_` while it
// holds `work_`, never the other way round.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/capture/capture_output.h"
#include "production/apply_set.h"
#include "production/parameter_set.h"
#include "production/results_csv.h"
#include "production/results_store.h"
#include "production/serial_template.h"
#include "run/action_log.h"
#include "run/production_line.h"
#include "run/run_options.h"
#include "run/session.h"

namespace enc::run {

// A unit's line of the results, with the parameters it points to kept alive here.
struct UnitResult : production::UnitRecord {
  std::optional<production::ParameterSet> heldSet;
  std::vector<production::VerifyRow> verify;  // of apply-set
  std::vector<std::pair<std::string, std::string>> calibration;
  std::string site;  // with several sites, the one that worked on the unit
};

// A serial number given to a unit: from the template (with its counter when the line counts
// them itself) or scanned.
struct UnitSerial {
  std::string text;
  bool fromTemplate = false;
  uint64_t counter = 0;
  bool rework = false;
};

// A unit fault that is the simulated operator's, not the encoder's: the unit is never taken off.
constexpr const char* kNotRemoved = "not-removed";

// Why a serial number cannot be given to a unit: the production record separates its fields with
// ';' and its records with line ends, and every file and the terminal need text. Empty when it can.
Reason SerialProblem(const std::string& serial);

class LineShared {
 public:
  LineShared(const Options& o, LineSinks sinks);
  virtual ~LineShared() = default;

  const Options& options() const { return o_; }
  int SiteCount() const { return siteCount_; }
  bool Several() const { return siteCount_ > 1; }

  // Text for the sinks, one call at a time.
  void Emit(bool toOut, const std::string& text);
  void Err(const std::string& text) { Emit(false, text); }

  // Stops: a signal, the operator's request, or something every site needs that broke.
  bool Interrupted() const;
  void RequestStop();
  // How a site that stops for it names the stop: "interrupted" (a signal), "stopped" (asked), or
  // empty when the line's own reason says it.
  Reason StopWord() const;
  // The line did not do its whole job (a site could not go on): it exits 1.
  void MarkBroken() { broken_ = true; }
  const LineSinks& Sinks() const { return sinks_; }
  // The units' results are kept (a store or a results file): each unit's parameters are read back.
  bool HasResults() const { return results_ != nullptr || store_ != nullptr; }

  // --- The units and their serial numbers (work_) ---
  // Whether the line has units left for a site; false with how the site names its end (a stop).
  bool MoreUnits(Reason& ended);
  // The next unit's number for the site, or 0 when the line has no more units to give.
  int TakeUnit(Reason& ended);
  bool NextSerial(int unit, UnitSerial& serial, Reason& ended, std::ostream& err);
  // A serial taken for a unit that was not worked on goes back for the next unit.
  void GiveBack(const UnitSerial& serial);
  // Why a scanned serial cannot be worked on (it passed before, or another site works on it);
  // empty when it can, as a rework with --allow-rework.
  Reason PassedBefore(const std::string& serial, bool& rework, std::ostream& err);
  void Working(const std::string& serial, bool on);
  // The results of a unit: the counters, its line, the store, the results file. False when the
  // line cannot go on (a store or file lost, the capture or run log stopped).
  bool EndUnit(int site, UnitResult& r, const UnitSerial& serial, const std::string& captureStop,
               std::ostream& out, std::ostream& err);
  // The kit's description and serial number for the run, from a session's device list; false when
  // the list gave none.
  bool KitIdentity(Session& s);
  // Several sites calibrating: a passed unit's production record, written to the site's own part
  // file, joins the record file whole.
  bool KeepRecord(const std::string& part, std::ostream& err);
  std::shared_ptr<capture::CaptureOutput> Capture() const { return capture_; }
  std::mutex& StartMutex() { return start_; }
  const ActionLog& Log() const { return log_; }

  // --- The operator's input and the state shown (state_) ---
  // Waits for a line for this site (the one that waited longest gets the next, but a unit's go
  // goes to the lowest unit waiting for one); false at the end of input or a stop. unit is the
  // unit whose go the line is, 0 for a prompt within a unit. ticket identifies the submission.
  bool TakeInput(int site, int unit, std::string& line, uint64_t& ticket);
  // The unit's go came, or will not: the next line may go to the units after it.
  void Served(int unit);
  // The prompt on the err sink, then the next line for this site confirms it.
  bool AwaitOperator(int site, const std::string& prompt);
  void Verdict(uint64_t ticket, ScanVerdict::State state, int site, const Reason& reason);
  uint64_t Submit(const std::string& line);
  void EndOfInput();
  bool WaitForInputWanted();
  bool AllStopped() const;

  void SetSiteCount(int count, const std::vector<std::string>& kitNames);
  // A unit is being worked on (or waited for with auto-detect): what a signal's handler tells.
  void InUnit(int unit, bool on);
  void ShowWaiting(int site, int unit, const std::string& serial, const std::string& waitingFor);
  void ShowWorking(int site, int unit, const std::string& serial, const std::string& step,
                   bool realTime, double elapsed);
  void SiteStopped(int site, const Reason& reason);
  LineSnapshot Snapshot() const;

 protected:
  int Prepare();
  int Summary();

  const Options o_;
  LineSinks sinks_;

 private:
  bool CheckTargets();
  bool OpenStore();
  void FillRun();
  void ShowEnded(int site, const UnitResult& r);
  void Stamp(UnitResult& r) const;
  bool Store(const UnitResult& r, std::ostream& err);
  bool Record(const UnitResult& r, std::ostream& err);
  void StopLine(const Reason& why);
  std::string Counters() const;
  std::string UnitLine(const UnitResult& r) const;

  int siteCount_ = 1;
  std::mutex out_;
  std::mutex start_;  // several sites with one capture: one session starts at a time

  // work_
  std::mutex work_;
  production::SerialTemplate template_;
  std::unique_ptr<production::ResultsFile> results_;
  std::unique_ptr<production::ResultsStore> store_;
  std::string journalPath_;
  production::RunRecord run_;
  bool runStored_ = false;
  bool kitKnown_ = false;
  // Serials counted here (no store): the next new counter, and those failed units gave back.
  uint64_t nextCounter_ = 0;
  std::set<uint64_t> givenBack_;
  std::set<std::string> passedHere_;
  std::set<std::string> inWork_;  // on a site now
  int nextUnit_ = 1;
  std::shared_ptr<capture::CaptureOutput> capture_;  // one capture of every unit, in order
  ActionLog log_;
  Reason lineEnded_;  // what stopped every site
  std::atomic<bool> broken_{false};
  std::atomic<bool> stopAsked_{false};
  std::atomic<bool> lineStopped_{false};

  // state_
  struct SiteView {
    SiteSnapshot shown;
    bool realTime = false;
    std::chrono::steady_clock::time_point since;
    bool running = true;
  };
  struct Pending {
    uint64_t ticket;
    std::string line;
  };
  mutable std::mutex state_;
  std::condition_variable input_;
  std::vector<SiteView> views_;
  struct Waiter {
    int site;
    int unit;
  };
  bool NextLineIs(int site) const;
  std::deque<Waiter> waiters_;
  std::set<int> unserved_;
  std::deque<Pending> lines_;
  bool endOfInput_ = false;
  uint64_t nextTicket_ = 0;
  std::deque<ScanVerdict> scans_;
  int passed_ = 0;
  int failed_ = 0;
  int inUnits_ = 0;
};

}  // namespace enc::run
