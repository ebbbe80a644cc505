#include "run/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "app/version.h"
#include "files/safe_file.h"
#include "kit/capture/capture_output.h"
#include "production/apply_set.h"
#include "production/results_csv.h"
#include "production/results_store.h"
#include "production/serial_template.h"
#include "rules/model_kind.h"
#include "run/action_log.h"
#include "run/actions.h"
#include "run/session.h"
#include "run/text.h"
#include "service/service.h"
#include "sim/sim_encoders.h"

namespace enc::run {

namespace {

// A unit's line of the results file, with the parameters it points to kept alive here.
struct UnitResult : production::UnitRecord {
  std::optional<production::ParameterSet> heldSet;
  std::vector<production::VerifyRow> verify;  // of apply-set
  std::vector<std::pair<std::string, std::string>> calibration;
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
  Batch(const Options& o, BatchIo& io) : o_(o), io_(io), counter_(o.serialStart) {}

  int Run() {
    if (int status = Prepare(); status != 0) return status;
    for (int unit = 1; MoreUnits(unit); ++unit) {
      std::string serial;
      if (!AwaitRemoval(unit - 1)) break;
      if (!AwaitUnit(unit, serial)) break;
      if (io_.currentUnit != nullptr) *io_.currentUnit = unit;
      std::optional<UnitResult> ran = RunUnit(unit, serial);
      if (io_.currentUnit != nullptr) *io_.currentUnit = 0;
      // No encoder came: there is no unit to record, and its serial goes to the next one.
      if (!ran) {
        GiveBack(serial);
        break;
      }
      UnitResult& r = *ran;
      r.rework = rework_;
      r.passed ? ++passed_ : ++failed_;
      // A serial is the unit's for good only when it passed; a failed unit's goes to the next.
      if (r.passed && fromTemplate_ && !store_) ++counter_;
      if (r.passed && !r.serial.empty()) passedHere_.insert(r.serial);
      io_.out << UnitLine(r) << std::endl;
      Stamp(r);
      if (store_ && !Store(r)) break;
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
    if (store_ && runStored_) {
      std::string error;
      if (!store_->EndRun(run_.id, production::IsoLocalTime(std::time(nullptr)), error)) {
        io_.err << "encoder-cli: results store: the run's end was not written: " << error << "\n";
      }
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
    if (!o_.resultsDb.empty() && !OpenStore()) return 1;
    FillRun();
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

  // The store is reached, written and given the units a lost store left in the journal, all
  // before the first unit.
  bool OpenStore() {
    std::string error;
    const std::string shown = production::ResultsStore::Printable(o_.resultsDb);
    store_ = production::ResultsStore::Open(o_.resultsDb, error);
    if (store_ == nullptr) {
      io_.err << "encoder-cli: " << error << "; no unit was run\n";
      return false;
    }
    journalPath_ = production::JournalPath(o_.resultsDb);
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(journalPath_).parent_path(), made);
    if (!files::CheckRegularTarget(journalPath_, error)) {
      io_.err << "encoder-cli: cannot use the journal " << journalPath_ << ": " << error
              << "; no unit was run\n";
      return false;
    }
    int delivered = 0;
    const bool ok = production::DeliverJournal(*store_, journalPath_, delivered, error);
    if (delivered > 0) {
      io_.err << "encoder-cli: " << delivered << (delivered == 1 ? " unit" : " units")
              << " from the journal " << journalPath_ << " delivered to " << shown << "\n";
    }
    if (!ok) {
      io_.err << "encoder-cli: results store " << shown << ": " << error << "; no unit was run\n";
      return false;
    }
    return true;
  }

  // What the results say of the run: who ran what, with which program and set file.
  void FillRun() {
    run_.id = production::NewRunId();
    run_.station = o_.station;
    if (run_.station.empty()) {
      char host[256] = {};
      if (::gethostname(host, sizeof host - 1) == 0) run_.station = host;
    }
    // "encoder-cli 0.1.0 (git 0123456789ab)"
    std::istringstream version(VersionLine("encoder-cli"));
    std::string program, commit;
    version >> program >> run_.softwareVersion >> commit >> run_.softwareCommit;
    if (!run_.softwareCommit.empty() && run_.softwareCommit.back() == ')') {
      run_.softwareCommit.pop_back();
    }
    for (const Action& a : o_.actions) {
      if (a.kind != ActionKind::ApplySet) continue;
      run_.setFile = a.value;
      std::ifstream in(a.value, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      if (in) run_.setSha256 = production::Sha256Hex(bytes.str());
      break;
    }
    run_.started = production::IsoLocalTime(std::time(nullptr));
  }

  // The unit's time and the run it belongs to.
  void Stamp(UnitResult& r) const {
    const std::time_t now = std::time(nullptr);
    r.time = production::LocalDateTime(now);
    r.utcOffset = production::UtcOffset(now);
    r.run = &run_;
  }

  // Writes the unit to the store; a store that is lost keeps the unit in the journal for the next
  // run, and the batch stops.
  bool Store(const UnitResult& r) {
    production::StoredUnit u;
    static_cast<production::UnitRecord&>(u) = r;
    u.runId = run_.id;
    u.station = run_.station;
    std::set<std::string> wanted;
    for (const production::VerifyRow& v : r.verify) {
      u.verify.push_back({v.key, v.wantedValue, v.heldValue, v.ok});
      u.parameters.push_back({v.key, v.wantedValue, v.heldValue});
      wanted.insert(v.key);
    }
    if (r.heldSet) {
      const nlohmann::json held = nlohmann::json::parse(production::ToJson(*r.heldSet));
      for (const auto& [key, value] : held.items()) {
        if (key == "format" || key == "version" || wanted.count(key) > 0) continue;
        u.parameters.push_back(
            {key, std::nullopt, value.is_string() ? value.get<std::string>() : value.dump()});
      }
    }
    u.calibration = r.calibration;
    std::string error;
    if ((runStored_ || store_->BeginRun(run_, error)) && store_->AddUnit(u, error)) {
      runStored_ = true;
      return true;
    }
    io_.err << "encoder-cli: results store " << production::ResultsStore::Printable(o_.resultsDb)
            << ": " << error << "; ";
    std::string why;
    production::AppendFile journal;
    if (journal.Open(journalPath_, "the journal", why) &&
        journal.Write(production::JournalLine(run_, u), why)) {
      io_.err << "unit " << r.unit << " is kept in the journal " << journalPath_
              << ", which the next run delivers";
    } else {
      io_.err << "unit " << r.unit << " could not be kept in the journal either: " << why;
    }
    io_.err << "; the batch stops\n";
    ended_ = "results store lost";
    broken_ = true;
    return false;
  }

  // The next serial of the template: from the store's counter, or counted here from
  // --serial-start; either way a failed unit's serial is the next unit's.
  bool NextSerial(int unit, std::string& serial) {
    fromTemplate_ = true;
    std::string error;
    if (store_) {
      if (store_->TakeSerial(o_.serial, o_.serialStart, run_.id, serial, error)) return true;
      io_.err << "encoder-cli: results store: no serial for unit " << unit << ": " << error
              << "\n";
      ended_ = "no serial number";
      broken_ = true;
      return false;
    }
    if (production::FormatSerial(template_, counter_, serial)) return true;
    io_.err << "encoder-cli: --serial " << o_.serial << ": the counter of unit " << unit
            << " does not fit the template\n";
    ended_ = "serial numbers used up";
    broken_ = true;
    return false;
  }

  // A serial taken for a unit that was not worked on goes back to the store.
  void GiveBack(const std::string& serial) {
    std::string error;
    if (store_ && fromTemplate_ && !serial.empty()) store_->GiveBackSerial(serial, error);
  }

  // Why a serial cannot be worked on again: it passed before (this run or, with a store, any).
  // Empty when it can; with --allow-rework it can, as a rework.
  std::string PassedBefore(const std::string& serial) {
    rework_ = false;
    std::string earlier;
    if (passedHere_.count(serial) > 0) earlier = "it passed in this batch";
    if (store_ && earlier.empty()) {
      std::optional<production::PriorPass> prior;
      std::string error;
      if (!store_->FindPass(serial, prior, error)) return "the store could not be asked: " + error;
      if (prior) {
        earlier = "it passed on " + prior->time + " " + prior->utcOffset + " at station " +
                  Printable(prior->station) + " (unit " + std::to_string(prior->unit) +
                  " of run " + prior->runId + ")";
      }
    }
    if (earlier.empty()) return "";
    if (o_.allowRework) {
      rework_ = true;
      io_.err << "serial number " << Printable(serial) << ": " << earlier
              << "; worked on again as a rework" << std::endl;
      return "";
    }
    return earlier + "; --allow-rework works on it again";
  }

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
        std::string problem = SerialProblem(serial);
        if (problem.empty()) problem = PassedBefore(serial);
        if (problem.empty()) return true;
        // Nothing was done to the unit yet: the operator scans again.
        io_.err << "serial number " << Printable(serial) << " refused for encoder " << n << ": "
                << problem << std::endl;
      }
    }
    rework_ = false;
    if (!o_.serial.empty() && !NextSerial(unit, serial)) return false;
    if (o_.simUnits > 0 || o_.autoDetect) return true;
    io_.err << "Attach encoder " << n << (serial.empty() ? "" : " (serial " + serial + ")")
            << " and press Enter (Ctrl-D ends the batch)" << std::endl;
    std::string line;
    if (ReadLine(io_.in, line)) return true;
    GiveBack(serial);
    return EndOfInput();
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
    if (run_.kit.empty()) KitIdentity(s);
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
    const off_t recordBefore = HasCalibrate() ? RecordSize() : -1;
    r.passed = RunActions(s, UnitOptions(unit, serial), first, r);
    if (!r.passed && recordBefore >= 0) DropRecord(recordBefore);
    r.seconds = double(s.clock->NowUs() - startUs) / 1e6;
    if (results_ || store_) ReadBack(s, r);
    if (r.passed && HasCalibrate()) {
      // The values the production record holds, by the names the service page shows.
      for (size_t i = 0; i < s.st->service.Channels.size(); ++i) {
        r.calibration.emplace_back(CalibrationChannelName(i),
                                   std::to_string(s.st->service.Channels[i].History[0]));
      }
    }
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

  // The kit's description and serial number, as its device list gives them.
  void KitIdentity(Session& s) {
    D2xx* kit = s.bench ? static_cast<D2xx*>(&s.bench->Kit()) : s.driver.get();
    uint32_t count = 0;
    if (kit == nullptr || kit->CreateDeviceInfoList(&count) != FT_OK || count == 0) return;
    std::vector<FtDeviceListInfoNode> list(count);
    if (kit->GetDeviceInfoList(list.data(), &count) != FT_OK || count == 0) return;
    run_.kit = std::string(list[0].Description, strnlen(list[0].Description, sizeof list[0].Description));
    run_.kitSerial =
        std::string(list[0].SerialNumber, strnlen(list[0].SerialNumber, sizeof list[0].SerialNumber));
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
      if (!a.report.empty()) r.verify = a.report;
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

  off_t RecordSize() const {
    struct stat st {};
    if (::stat(o_.recordFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
  }

  // A unit that failed keeps no production record: the record its calibration appended is cut
  // off again, so the file holds only units that passed.
  void DropRecord(off_t before) {
    if (RecordSize() <= before) return;
    bool created = false;
    std::string error;
    const int fd = files::OpenRegular(o_.recordFile, false, created, error);
    if (fd < 0 || ::ftruncate(fd, before) != 0 || ::fsync(fd) != 0) {
      io_.err << "encoder-cli: the production record of a failed unit stays in "
              << o_.recordFile << ": " << (fd < 0 ? error : std::strerror(errno)) << "\n";
    }
    if (fd >= 0) ::close(fd);
  }

  bool HasCalibrate() const {
    return std::any_of(o_.actions.begin(), o_.actions.end(),
                       [](const Action& a) { return a.kind == ActionKind::Calibrate; });
  }

  bool Record(const UnitResult& r) {
    production::UnitRecord rec = r;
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
  std::unique_ptr<production::ResultsStore> store_;
  std::string journalPath_;
  production::RunRecord run_;
  bool runStored_ = false;
  // Serials: the template's counter when there is no store, whether the unit's serial came from
  // the template, whether it is a rework, and those that passed in this batch.
  uint64_t counter_ = 0;
  bool fromTemplate_ = false;
  bool rework_ = false;
  std::set<std::string> passedHere_;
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

}  // namespace enc::run
