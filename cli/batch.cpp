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

class Batch {
 public:
  Batch(const Options& o, BatchIo& io) : o_(o), io_(io) {}

  int Run() {
    if (int status = Prepare(); status != 0) return status;
    for (int unit = 1; MoreUnits(unit); ++unit) {
      std::string serial;
      if (!AwaitUnit(unit, serial)) break;
      if (io_.currentUnit != nullptr) *io_.currentUnit = unit;
      const UnitResult r = RunUnit(unit, serial);
      if (io_.currentUnit != nullptr) *io_.currentUnit = 0;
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
      if (stopAfterUnit_) break;
    }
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

  // A fresh session (on the simulated kit a fresh encoder) for each unit.
  UnitResult RunUnit(int unit, const std::string& serial) {
    UnitResult r;
    r.unit = unit;
    r.serial = serial;
    r.family = o_.Simulated() ? kCatalogueOptionNames[o_.family] : "";
    Session s;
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
      if (!Detect(s, unit, r)) return r;
      // The poll was the connect.
      if (o_.actions.front().kind == ActionKind::Connect) first = 1;
    }
    const int64_t startUs = s.clock->NowUs();
    r.passed = RunActions(s, UnitOptions(unit, serial), first, r);
    r.seconds = double(s.clock->NowUs() - startUs) / 1e6;
    if (results_) ReadBack(s, r);
    EndSession(s);
    if (s.capture && s.capture->Stopped()) captureStop_ = s.capture->StopMessage();
    return r;
  }

  Options UnitOptions(int unit, const std::string& serial) const {
    Options u = o_;
    for (const auto& [k, fault] : o_.unitFaults) {
      if (k == unit) u.faults.push_back(fault);
    }
    for (Action& a : u.actions) {
      if (a.serialFromBatch) {
        a.value = serial;
        a.text = "calibrate " + serial;
      }
    }
    return u;
  }

  // Clicks Connect until an encoder answers, within a bound, with a progress line.
  bool Detect(Session& s, int unit, UnitResult& r) {
    Action connect;
    connect.kind = ActionKind::Connect;
    connect.text = "connect";
    ActionResult last;
    const std::string started = production::IsoLocalTime(std::time(nullptr));
    const int64_t startUs = s.clock->NowUs();
    const size_t linkBefore = s.st->form.Memo3.Lines.size();
    // The polls are one action of the log: the detection, with every line they left.
    const auto note = [&](bool ok, const std::string& why, int polls) {
      const auto& link = s.st->form.Memo3.Lines;
      const std::vector<std::string> lines(
          link.begin() + static_cast<std::ptrdiff_t>(std::min(linkBefore, link.size())),
          link.end());
      log_.Note(s, started, "connect (auto-detect, " + std::to_string(polls) + " attempts)", ok,
                why, double(s.clock->NowUs() - startUs) / 1e6, lines);
    };
    int tried = 0;
    for (int poll = 1; poll <= kDetectPolls; ++poll) {
      if (io_.stop != nullptr && *io_.stop != 0) break;
      tried = poll;
      io_.err << "\rwaiting for encoder " << unit << " (" << poll << " of " << kDetectPolls << ")"
              << std::flush;
      last = RunAction(s, connect);
      if (!last.Failed()) {
        io_.err << "\n";
        note(true, "", poll);
        return true;
      }
      RunTimersFor(s, kDetectIntervalMs);
    }
    io_.err << "\n";
    r.failedStep = "connect";
    r.reason = "no encoder answered within " + std::to_string(kDetectPolls) + " attempts" +
               (last.message.empty() ? "" : ": " + last.message);
    note(false, r.reason, tried);
    ended_ = "no encoder detected";
    broken_ = true;
    stopAfterUnit_ = true;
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
  int passed_ = 0;
  int failed_ = 0;
  std::string ended_;
  bool broken_ = false;
  bool stopAfterUnit_ = false;
};

}  // namespace

int RunBatch(const Options& options, BatchIo& io) {
  return Batch(options, io).Run();
}

}  // namespace enc::cli
