// A production line: one site per kit, each working unit after unit on a thread of its own (its
// own session, clock, kit and station), while the sites share the serial numbers, the results
// store and file, the run log, the capture and the counters. encoder-cli's batch is a line (one
// site unless --kits or --sim-kits say more); the window's production page drives the same line.
//
// Threads: Start() returns at once; every other call may come from any thread and never waits for
// a unit, a kit or the results store, except Wait() (which joins the sites) and
// WaitForInputWanted() (encoder-cli's reader). The sinks are called on the sites' threads, one call
// at a time.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "run/run_options.h"

namespace enc::run {

// Where the line's text goes. Lines of a site start with its name ("site 2: ") when the line has
// more than one site; with one site the text is that of a batch on one kit.
struct LineSinks {
  // One line per unit and the summary; every call ends with '\n'.
  std::function<void(const std::string& text)> out;
  // Prompts, progress and problems, as written: whole lines, or "\r..." progress without one.
  std::function<void(const std::string& text)> err;
  // The power-cycle prompt of a configuration run on a real kit, for one site; true once the
  // encoder was switched off and on. Called on that site's thread and blocks only that site.
  // Unset: nobody confirms, and such a unit fails at the prompt.
  std::function<bool(int site, const std::string& prompt)> askPowerCycle;
  // The number of the signal that asks to stop (Ctrl-C, SIGTERM, SIGHUP), or null: each site ends
  // after its current unit, and the exit status is 128 + that number.
  const volatile std::sig_atomic_t* stop = nullptr;
  // One site: the unit being worked on (with auto-detect, also while it is waited for), 0 between
  // units: what a signal handler says it finishes. With several sites -1 while any unit is.
  volatile std::sig_atomic_t* currentUnit = nullptr;
};

enum class SiteState {
  Waiting,  // for its first unit: the operator's go, a scanned serial, or an encoder to detect
  Working,  // on a unit: `step` and `elapsedSeconds`
  Passed,   // its last unit passed; it now waits for the next one (`waitingFor`)
  Failed,   // its last unit failed (`failedStep`, `reason`); it now waits for the next one
  Stopped,  // it ended: `reason` says why (empty when the line's count was reached)
};

struct SiteSnapshot {
  int site = 0;          // 1, 2, ...
  std::string name;      // "site 1", or the kit's serial number on real kits
  bool namedByKit = false;  // `name` is the kit's serial number
  SiteState state = SiteState::Waiting;
  int unit = 0;          // the unit worked on or last ended; 0 before the first
  std::string serial;    // its serial number, empty when none was given
  std::string step;      // Working: the action under way ("apply-set set.json")
  double elapsedSeconds = 0;  // Working: since the unit began; Passed/Failed: the unit's time
  std::string failedStep;     // Failed: the action that failed
  Reason reason;              // Failed: why, in the operator's words; Stopped: why the site ended
  // Stopped: the result of the site's last unit (Passed or Failed; Waiting when it ended none),
  // with failedStep and lastReason, so that a stop never hides why that unit failed.
  SiteState lastResult = SiteState::Waiting;
  Reason lastReason;
  // Between units: what the site waits for ("a scanned serial number", "encoder 5 to be
  // removed"); empty while working or stopped.
  std::string waitingFor;
  bool wantsInput = false;  // waits for the operator's go or a scanned serial (SubmitSerial)
  int passed = 0;           // this site's units
  int failed = 0;
};

struct LineCounters {
  int units = 0;
  int passed = 0;
  int failed = 0;
  double yieldPercent = 0;  // passed of units, 0 before the first
};

// What became of a serial number given to SubmitSerial.
struct ScanVerdict {
  uint64_t ticket = 0;    // as SubmitSerial returned it
  std::string serial;
  enum class State { Pending, Accepted, Refused } state = State::Pending;
  int site = 0;           // Accepted: the site that works on it
  Reason reason;          // Refused: why ("it passed on 2026-12-16 09:12:03 +01:00 at station ...")
};

struct LineSnapshot {
  std::vector<SiteSnapshot> sites;
  LineCounters counters;
  std::vector<ScanVerdict> scans;  // the latest submissions, oldest first (at most 16)
  bool started = false;
  bool stopRequested = false;
  bool finished = false;  // every site has stopped; Wait() returns at once
  std::string ended;      // why the line ended, as the summary says it
};

class ProductionLine {
 public:
  ProductionLine(const Options& options, LineSinks sinks);
  // Asks every site to stop after its unit and waits for them.
  ~ProductionLine();
  ProductionLine(const ProductionLine&) = delete;
  ProductionLine& operator=(const ProductionLine&) = delete;

  // Checks everything that can be found wrong before the first unit (serial template, files,
  // capture, run log, results store and its journal, the kits) and starts the sites. 0 when they
  // run; else the exit status (2 bad usage, 1 anything else), with the reason on the err sink.
  int Start();

  // Each site finishes its current unit, then stops.
  void RequestStop();

  // The state of every site and the counters; cheap, for a timer.
  LineSnapshot Snapshot() const;

  // A scanned serial number (--serial -) for the free site, the one that has waited longest; a
  // line without a scanner is the operator's go for that site, whatever it holds. Never waits:
  // the verdict (refused with the reason, such as the unit that passed with it before or another
  // site working on it) shows in Snapshot().scans under the returned ticket. A line submitted
  // while no site waits is kept for the next site that does.
  uint64_t SubmitSerial(const std::string& line);
  // No more operator input will come: the sites waiting for it end ("end of input").
  void EndOfInput();

  // encoder-cli: true once a site waits for input that no submitted line serves; false when every
  // site has stopped. Waits for either.
  bool WaitForInputWanted();
  // For a site's thread (the power-cycle prompt of a configuration run on a real kit): the prompt
  // goes to the err sink, and the next line submitted for this site confirms it. False at the end
  // of input or a stop.
  bool AwaitOperator(int site, const std::string& prompt);

  bool Finished() const;
  // Waits for every site, ends the run in the store, writes the summary and returns the exit
  // status: 0 when every unit passed, 1 when one failed or the line could not go on, 128 + the
  // signal's number when a signal stopped it.
  int Wait();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The serial numbers of the kits --kits names ("all": every kit the driver lists, in its order);
// empty with the reason when none can be used.
Result<std::vector<std::string>> ChooseKits(const Options& options);

}  // namespace enc::run
