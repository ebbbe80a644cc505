#include "cli/batch.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/action_log.h"
#include "cli/actions.h"
#include "cli/session.h"
#include "cli/text.h"
#include "files/safe_file.h"
#include "kit/capture/capture_output.h"
#include "production/apply_set.h"
#include "production/results_csv.h"
#include "production/serial_template.h"
#include "rules/model_kind.h"
#include "service/service.h"
#include "sim/sim_encoders.h"

namespace enc::cli {

namespace {

// A unit's line of the results file, with the parameters it points to kept alive here.
struct UnitResult : production::UnitRecord {
  std::optional<production::ParameterSet> heldSet;
};

std::string OneDecimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string Seconds(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", v);
  return buf;
}

bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // A scanner or a terminal may end the line with CR LF.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return true;
}

// Why a serial number cannot be given to a unit: the production record separates its fields with
// ';' and its records with line ends, and every file and the terminal need text. Empty when it can.
std::string SerialProblem(const std::string& serial) {
  if (SerialTextAllowed(serial)) return "";
  return ValidUtf8(serial) == serial ? "';' and control characters are not allowed"
                                     : "it holds bytes that are not text";
}

// A unit fault that is the simulated operator's, not the encoder's: the unit is never taken off.
constexpr const char* kNotRemoved = "not-removed";

// The simulated encoder answers or stays silent as if it were on the kit or not.
void SetSimAttached(Session& s, bool attached) {
  if (sim::SimPulseEncoder* p = s.bench->Pulse()) p->faults.silent = !attached;
  if (sim::SimTwoWireEncoder* t = s.bench->TwoWire()) t->faults.silent = !attached;
}

class Batch {
 public:
  Batch(const Options& o, BatchIo& io) : o_(o), io_(io) {}

  int Run() {
    if (int status = Prepare(); status != 0) return status;
    for (int unit = 1; MoreUnits(unit); ++unit) {
      std::string serial;
      if (!AwaitRemoval(unit - 1)) break;
      if (!AwaitUnit(unit, serial)) break;
      if (io_.currentUnit != nullptr) *io_.currentUnit = unit;
      std::optional<UnitResult> ran = RunUnit(unit, serial);
      if (io_.currentUnit != nullptr) *io_.currentUnit = 0;
      // No encoder came: there is no unit to record.
      if (!ran) break;
      const UnitResult& r = *ran;
      r.passed ? ++passed_ : ++failed_;
      io_.out << UnitLine(r) << std::endl;
      if (results_ && !Record(r)) break;
      if (!captureStop_.empty()) {
        io_.err << "encoder-cli: " << captureStop_ << "; the batch stops\n";
        ended_ = "capture stopped";
        broken_ = true;
        break;
      }
      if (log_.Broken()) {
        io_.err << "encoder-cli: " << log_.Error() << "; the batch stops\n";
        ended_ = "run log not written";
        broken_ = true;
        break;
      }
    }
    if (previous_) Finish(*previous_);
    previous_.reset();
    const int ran = passed_ + failed_;
    const int last = o_.batchCount > 0 ? o_.batchCount : o_.simUnits;
    std::string notRun;
    if (last > ran && !Interrupted()) {
      // A batch of COUNT units that ended early did not do its job.
      notRun = "; " + std::to_string(last - ran) + (last - ran == 1 ? " unit" : " units") +
               " not run";
      broken_ = true;
    }
    io_.out << "batch ended" << (ended_.empty() ? "" : " (" + ended_ + ")") << ": " << ran
            << " units, " << Counters() << notRun << std::endl;
    if (Interrupted()) return 128 + *io_.stop;
    return (failed_ > 0 || broken_) ? 1 : 0;
  }

 private:
  // Everything that can be found wrong before the first unit.
  int Prepare() {
    std::string error;
    if (!o_.serial.empty() && o_.serial != "-" &&
        !production::ParseSerialTemplate(o_.serial, template_, error)) {
      io_.err << "encoder-cli: --serial: " << error << "\n";
      return 2;
    }
    if (!o_.serial.empty() && o_.serial != "-") {
      const std::string problem = SerialProblem(template_.prefix + template_.suffix);
      if (!problem.empty()) {
        io_.err << "encoder-cli: --serial " << Printable(o_.serial)
                << ": not a serial number the production record and the results can carry: "
                << problem << "\n";
        return 2;
      }
    }
    for (const auto& [unit, fault] : o_.unitFaults) {
      if (fault == kNotRemoved) continue;
      VirtualClock clock;
      sim::SimBench bench(clock, o_.family);
      if (!bench.ApplyFault(fault, error)) {
        io_.err << "encoder-cli: --sim-fault-unit " << unit << ": " << error << " (see --help)\n";
        return 2;
      }
    }
    if (!CheckTargets()) return 1;
    if (!o_.capture.empty()) {
      std::shared_ptr<capture::CaptureOutput> out = capture::CreateCaptureFile(o_.capture, error);
      if (out == nullptr) {
        io_.err << "encoder-cli: cannot write the capture " << o_.capture << ": " << error
                << "; no unit was run\n";
        return 1;
      }
      capture_ = std::move(out);
    }
    if (!log_.Open(o_.logFile, error)) {
      io_.err << "encoder-cli: " << error << "; no unit was run\n";
      return 1;
    }
    if (!o_.results.empty()) {
      results_ = std::make_unique<production::ResultsFile>();
      if (!results_->Open(o_.results, error)) {
        io_.err << "encoder-cli: " << error << "; no unit was run\n";
        return 1;
      }
    }
    return 0;
  }

  // Files the units will write are checked before the first unit: a FIFO, a device or a folder in
  // the place of one would only be found out after a unit's work.
  bool CheckTargets() {
    std::vector<std::pair<std::string, std::string>> targets;
    if (!o_.recordFile.empty()) targets.emplace_back("the record file", o_.recordFile);
    for (const Action& a : o_.actions) {
      if (a.kind == ActionKind::SaveSet) targets.emplace_back("the set file", a.value);
    }
    for (const auto& [what, path] : targets) {
      std::string why;
      if (!files::CheckRegularTarget(path, why)) {
        io_.err << "encoder-cli: cannot use " << what << " " << path << ": " << why
                << "; no unit was run\n";
        return false;
      }
    }
    return true;
  }

  bool Interrupted() const { return io_.stop != nullptr && *io_.stop != 0; }

  bool MoreUnits(int unit) {
    if (Interrupted()) {
      ended_ = "interrupted";
      return false;
    }
    const int last = o_.batchCount > 0 ? o_.batchCount : o_.simUnits;
    if (last > 0 && unit > last) return false;
    return true;
  }

  // Waits for the operator (or not, with simulated units or auto-detect) and takes the serial.
  bool AwaitUnit(int unit, std::string& serial) {
    const std::string n = std::to_string(unit);
    if (o_.serial == "-") {
      // The scan (or typed line) of the serial number is the operator's go.
      for (;;) {
        io_.err << "Attach encoder " << n << ", then scan or type its serial number"
                << " (Ctrl-D ends the batch)" << std::endl;
        if (!ReadLine(io_.in, serial)) return EndOfInput();
        if (serial.empty()) continue;
        const std::string problem = SerialProblem(serial);
        if (problem.empty()) return true;
        // Nothing was done to the unit yet: the operator scans again.
        io_.err << "serial number " << Printable(serial) << " refused for encoder " << n << ": "
                << problem << std::endl;
      }
    }
    if (!o_.serial.empty() &&
        !production::FormatSerial(template_, o_.serialStart + uint64_t(unit - 1), serial)) {
      io_.err << "encoder-cli: --serial " << o_.serial << ": the counter of unit " << n
              << " does not fit the template\n";
      ended_ = "serial numbers used up";
      broken_ = true;
      return false;
    }
    if (o_.simUnits > 0 || o_.autoDetect) return true;
    io_.err << "Attach encoder " << n << (serial.empty() ? "" : " (serial " + serial + ")")
            << " and press Enter (Ctrl-D ends the batch)" << std::endl;
    std::string line;
    return ReadLine(io_.in, line) || EndOfInput();
  }

  bool EndOfInput() {
    ended_ = Interrupted() ? "interrupted" : "end of input";
    return false;
  }

  // A fresh session (on the simulated kit a fresh encoder) for each unit; nothing when auto-detect
  // found no encoder to work on.
  std::optional<UnitResult> RunUnit(int unit, const std::string& serial) {
    UnitResult r;
    r.unit = unit;
    r.serial = serial;
    r.family = o_.Simulated() ? kCatalogueOptionNames[o_.family] : "";
    auto owned = std::make_unique<Session>();
    Session& s = *owned;
    s.captureOutput = capture_;
    std::string message;
    bool usage = false;
    log_.ForUnit(unit, serial);
    const std::string started = production::IsoLocalTime(std::time(nullptr));
    if (!StartSession(s, UnitOptions(unit, serial), message, usage)) {
      log_.Started(s, started, false, message);
      r.failedStep = "start";
      r.reason = message;
      if (capture_ && !capture_->Error().empty()) captureStop_ = message;
      return r;
    }
    log_.Started(s, started, true, "");
    if (!s.Simulated() && io_.askPowerCycle) {
      s.powerCycle = [&s, this] { return io_.askPowerCycle(s.st->form.Label30.Text); };
    }
    size_t first = 0;
    if (o_.autoDetect) {
      // The simulated operator attaches this unit when the swap is over.
      attachAtUs_ = s.clock->NowUs() + swapLeftUs_;
      unitStays_ = false;
      unitSilent_ = false;
      for (const auto& [k, fault] : o_.unitFaults) {
        if (k == unit && fault == "silent") unitSilent_ = true;
        if (k == unit && fault == kNotRemoved) unitStays_ = true;
      }
      if (s.Simulated() && swapLeftUs_ > 0) SetSimAttached(s, false);
      if (!Detect(s, unit)) return std::nullopt;
      // The poll was the connect.
      if (o_.actions.front().kind == ActionKind::Connect) first = 1;
    }
    const int64_t startUs = s.clock->NowUs();
    r.passed = RunActions(s, UnitOptions(unit, serial), first, r);
    r.seconds = double(s.clock->NowUs() - startUs) / 1e6;
    if (results_) ReadBack(s, r);
    // With auto-detect the encoder stays on the kit until it is seen gone, before the next unit.
    if (o_.autoDetect) {
      endedUs_ = s.clock->NowUs();
      previous_ = std::move(owned);
      if (s.capture && s.capture->Stopped()) captureStop_ = s.capture->StopMessage();
    } else {
      Finish(s);
    }
    return r;
  }

  // Closes the kit as the window does, and notes a capture that stopped meanwhile.
  void Finish(Session& s) {
    EndSession(s);
    if (s.capture && s.capture->Stopped()) captureStop_ = s.capture->StopMessage();
  }

  Options UnitOptions(int unit, const std::string& serial) const {
    Options u = o_;
    for (const auto& [k, fault] : o_.unitFaults) {
      if (k == unit && fault != kNotRemoved) u.faults.push_back(fault);
    }
    for (Action& a : u.actions) {
      if (a.serialFromBatch) {
        a.value = serial;
        a.text = "calibrate " + serial;
      }
    }
    return u;
  }

  // Clicks Connect once a second, within a bound, until the encoder answers (attached) or stops
  // answering (removed), with a progress line; the simulated operator swaps units meanwhile.
  // Returns the polls it took, or 0 when the bound or a stop request came first.
  int Poll(Session& s, const std::string& waitingFor, bool wantAnswer, std::string& last) {
    Action connect;
    connect.kind = ActionKind::Connect;
    connect.text = "connect";
    for (int poll = 1; poll <= kDetectPolls; ++poll) {
      if (Interrupted()) break;
      if (s.Simulated()) SimulatedOperator(s);
      io_.err << "\rwaiting for " << waitingFor << " (" << poll << " of " << kDetectPolls << ")"
              << std::flush;
      const ActionResult a = RunAction(s, connect);
      last = a.message;
      if (a.Failed() != wantAnswer) {
        io_.err << "\n";
        return poll;
      }
      RunTimersFor(s, kDetectIntervalMs);
    }
    io_.err << "\n";
    return 0;
  }

  // What the simulated operator has done by now: the unit in the kit answers from the end of the
  // swap, and stops answering from its middle once it has been worked on.
  void SimulatedOperator(Session& s) {
    const int64_t now = s.clock->NowUs();
    if (&s == previous_.get()) {
      if (!unitStays_ && now - endedUs_ >= int64_t{o_.simSwapMs} * 500) SetSimAttached(s, false);
    } else if (now >= attachAtUs_ && !unitSilent_) {
      SetSimAttached(s, true);
    }
  }

  // Waits for an encoder to answer; the batch ends when none does within the bound.
  bool Detect(Session& s, int unit) {
    const std::string started = production::IsoLocalTime(std::time(nullptr));
    const int64_t startUs = s.clock->NowUs();
    const size_t linkBefore = s.st->form.Memo3.Lines.size();
    std::string last;
    const int polls = Poll(s, "encoder " + std::to_string(unit) + " to be attached", true, last);
    std::string why;
    if (polls == 0 && !Interrupted()) {
      why = "no encoder was attached within " + std::to_string(kDetectPolls) + " s" +
            (last.empty() ? "" : " (" + last + ")");
    } else if (polls == 0) {
      why = "interrupted";
    }
    // The polls are one action of the log: the detection, with every line they left.
    const auto& link = s.st->form.Memo3.Lines;
    const std::vector<std::string> lines(
        link.begin() + static_cast<std::ptrdiff_t>(std::min(linkBefore, link.size())), link.end());
    log_.Note(s, started, "connect (auto-detect)", polls > 0, why,
              double(s.clock->NowUs() - startUs) / 1e6, lines);
    if (polls > 0) return true;
    if (Interrupted()) {
      ended_ = "interrupted";
      return false;
    }
    io_.err << "encoder-cli: unit " << unit << ": " << why << "; the batch stops\n";
    ended_ = why;
    broken_ = true;
    return false;
  }

  // With auto-detect, the unit that was worked on must leave the kit before the next one is
  // looked for: otherwise the first poll would find it again and take it for the next unit.
  bool AwaitRemoval(int unit) {
    if (previous_ == nullptr) return true;
    Session& s = *previous_;
    std::string last;
    const int polls = Poll(s, "encoder " + std::to_string(unit) + " to be removed", false, last);
    const int64_t waited = s.clock->NowUs() - endedUs_;
    swapLeftUs_ = std::max<int64_t>(0, int64_t{o_.simSwapMs} * 1000 - waited);
    Finish(s);
    previous_.reset();
    if (polls > 0) return true;
    if (Interrupted()) {
      ended_ = "interrupted";
      return false;
    }
    const std::string why = "encoder " + std::to_string(unit) + " was not removed within " +
                            std::to_string(kDetectPolls) + " s";
    io_.err << "encoder-cli: " << why << "; the batch stops\n";
    ended_ = why;
    broken_ = true;
    return false;
  }

  // Stops at the first action that fails: the rest would work on a unit already rejected.
  bool RunActions(Session& s, const Options& u, size_t first, UnitResult& r) {
    for (size_t i = first; i < u.actions.size(); ++i) {
      const ActionResult a = log_.Run(s, u.actions[i]);
      if (a.Failed()) {
        r.failedStep = a.text;
        r.reason = a.message.empty() ? a.outcome : a.message;
        return false;
      }
    }
    return true;
  }

  // What the unit holds at the end, for the results file; nothing when the readout failed.
  void ReadBack(Session& s, UnitResult& r) {
    production::ParameterSet held;
    std::string error;
    if (production::ReadHeldSet(*s.st, held, error)) {
      r.family = held.family;
      r.heldSet = held;
    }
  }

  bool Record(const UnitResult& r) {
    production::UnitRecord rec = r;
    rec.time = production::IsoLocalTime(std::time(nullptr));
    rec.held = r.heldSet ? &*r.heldSet : nullptr;
    std::string error;
    if (results_->Append(rec, error)) return true;
    io_.err << "encoder-cli: " << error << "; the batch stops\n";
    ended_ = "results file not written";
    broken_ = true;
    return false;
  }

  std::string Counters() const {
    const int total = passed_ + failed_;
    const double yield = total == 0 ? 0.0 : 100.0 * passed_ / total;
    return "passed " + std::to_string(passed_) + ", failed " + std::to_string(failed_) +
           ", yield " + OneDecimal(yield) + " %";
  }

  std::string UnitLine(const UnitResult& r) const {
    std::string line = "unit " + std::to_string(r.unit) + "  " +
                       (r.serial.empty() ? "-" : Printable(r.serial)) + "  " +
                       (r.passed ? "PASS" : "FAIL");
    if (!r.passed) line += "  " + Printable(r.failedStep) + ": " + Printable(r.reason);
    return line + "  " + Seconds(r.seconds) + "  | " + Counters();
  }

  const Options& o_;
  BatchIo& io_;
  production::SerialTemplate template_;
  std::unique_ptr<production::ResultsFile> results_;
  std::shared_ptr<capture::CaptureOutput> capture_;  // one capture of every unit, in order
  std::string captureStop_;
  ActionLog log_;
  // Auto-detect: the session of the unit last worked on, until it is seen gone; when it ended, on
  // its clock; and the simulated operator's swap.
  std::unique_ptr<Session> previous_;
  int64_t endedUs_ = 0;
  int64_t swapLeftUs_ = 0;  // of the swap still to come when the next session starts
  int64_t attachAtUs_ = 0;
  bool unitSilent_ = false;
  bool unitStays_ = false;
  int passed_ = 0;
  int failed_ = 0;
  std::string ended_;
  bool broken_ = false;
};

}  // namespace

int RunBatch(const Options& options, BatchIo& io) {
  return Batch(options, io).Run();
}

}  // namespace enc::cli
