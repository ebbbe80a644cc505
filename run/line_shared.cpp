#include "run/line_shared.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/version.h"
#include "files/safe_file.h"
#include "production/append_file.h"
#include "run/line_words.h"
#include "run/text.h"
#include "service/service.h"
#include "sim/sim_encoders.h"

namespace enc::run {

namespace {

// One digit after the point, so 2 passes out of 3 units read as "66.7".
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

}  // namespace

Reason SerialProblem(const std::string& serial) {
  if (SerialTextAllowed(serial)) return {};
  return ValidUtf8(serial) == serial ? words::SerialCharacters() : words::SerialNotText();
}

// Template counters start at --serial-start. nextCounter_ is used only without a store, which
// otherwise hands out the serials itself.
LineShared::LineShared(const Options& o, LineSinks sinks)
    : o_(o), sinks_(std::move(sinks)), nextCounter_(o.serialStart) {}

// The sink runs under out_, so messages from two sites come out one after the other and not mixed.
// A sink that was not set drops the text.
void LineShared::Emit(bool toOut, const std::string& text) {
  std::lock_guard lock(out_);
  const auto& sink = toOut ? sinks_.out : sinks_.err;
  if (sink) sink(text);
}

// Takes no lock, because it is called with work_ held (MoreUnits) as well as with state_ held
// (TakeInput, Snapshot).
bool LineShared::Interrupted() const {
  return stopAsked_ || lineStopped_ || (sinks_.stop != nullptr && *sinks_.stop != 0);
}

// Wakes the sites that wait in TakeInput. A wake-up that comes just before a site goes to sleep is
// made good by the 100 ms limit of that wait.
void LineShared::RequestStop() {
  stopAsked_ = true;
  input_.notify_all();
}

Reason LineShared::StopWord() const {
  if (sinks_.stop != nullptr && *sinks_.stop != 0) return words::Interrupted();
  if (stopAsked_) return words::StopAsked();
  return {};
}

void LineShared::StopLine(const Reason& why) {
  {
    std::lock_guard lock(state_);
    if (!lineStopped_) lineEnded_ = why;
  }
  lineStopped_ = true;
  broken_ = true;
  input_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Before the first unit.

int LineShared::Prepare() {
  std::string error;
  if (!o_.serial.empty() && o_.serial != "-") {
    const Result<production::SerialTemplate> parsed = production::ParseSerialTemplate(o_.serial);
    if (!parsed) {
      Err("encoder-cli: --serial: " + parsed.Why().en + "\n");
      return 2;
    }
    template_ = *parsed;
    const Reason problem = SerialProblem(template_.prefix + template_.suffix);
    if (!problem.Empty()) {
      Err("encoder-cli: --serial " + Printable(o_.serial) +
          ": not a serial number the production record and the results can carry: " + problem.en +
          "\n");
      return 2;
    }
  }
  for (const auto* faults : {&o_.unitFaults, &o_.siteFaults}) {
    for (const auto& [number, fault] : *faults) {
      if (fault == kNotRemoved) continue;
      VirtualClock clock;
      sim::SimBench bench(clock, o_.family);
      if (!bench.ApplyFault(fault, error)) {
        Err(std::string("encoder-cli: ") +
            (faults == &o_.unitFaults ? "--sim-fault-unit " : "--sim-fault-site ") +
            std::to_string(number) + ": " + error + " (see --help)\n");
        return 2;
      }
    }
  }
  if (!CheckTargets()) return 1;
  if (!o_.capture.empty()) {
    auto out = capture::CreateCaptureFile(o_.capture);
    if (!out) {
      Err("encoder-cli: cannot write the capture " + o_.capture + ": " + out.Why().en +
          "; no unit was run\n");
      return 1;
    }
    capture_ = std::move(*out);
  }
  if (const Result<> opened = log_.Open(o_.logFile); !opened) {
    Err("encoder-cli: " + opened.Why().en + "; no unit was run\n");
    return 1;
  }
  if (!o_.resultsDb.empty() && !OpenStore()) return 1;
  FillRun();
  if (!o_.results.empty()) {
    results_ = std::make_unique<production::ResultsFile>();
    const Result<> opened = results_->Open(o_.results);
    if (!opened) {
      Err("encoder-cli: " + opened.Why().en + "; no unit was run\n");
      return 1;
    }
  }
  return 0;
}

// Files the units will write are checked before the first unit: a FIFO, a device or a folder in
// the place of one would only be found out after a unit's work.
bool LineShared::CheckTargets() {
  std::vector<std::pair<std::string, std::string>> targets;
  if (!o_.recordFile.empty()) targets.emplace_back("the record file", o_.recordFile);
  for (const Action& a : o_.actions) {
    if (a.kind == ActionKind::SaveSet) targets.emplace_back("the set file", a.value);
  }
  for (const auto& [what, path] : targets) {
    if (const Result<> regular = files::CheckRegularTarget(path); !regular) {
      Err("encoder-cli: cannot use " + what + " " + path + ": " + regular.Why().en +
          "; no unit was run\n");
      return false;
    }
  }
  return true;
}

// The store is reached, written and given the units a lost store left in the journal, all
// before the first unit.
bool LineShared::OpenStore() {
  const std::string shown = production::ResultsStore::Printable(o_.resultsDb);
  auto opened = production::ResultsStore::Open(o_.resultsDb);
  if (!opened) {
    Err("encoder-cli: " + opened.Why().en + "; no unit was run\n");
    return false;
  }
  store_ = std::move(*opened);
  journalPath_ = production::JournalPath(o_.resultsDb);
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(journalPath_).parent_path(), made);
  if (const Result<> regular = files::CheckRegularTarget(journalPath_); !regular) {
    Err("encoder-cli: cannot use the journal " + journalPath_ + ": " + regular.Why().en +
        "; no unit was run\n");
    return false;
  }
  int delivered = 0;
  const Result<> ok = production::DeliverJournal(*store_, journalPath_, delivered);
  if (delivered > 0) {
    Err("encoder-cli: " + std::to_string(delivered) + (delivered == 1 ? " unit" : " units") +
        " from the journal " + journalPath_ + " delivered to " + shown + "\n");
  }
  if (!ok) {
    Err("encoder-cli: results store " + shown + ": " + ok.Why().en + "; no unit was run\n");
    return false;
  }
  return true;
}

// What the results say of the run: who ran what, with which program and set file.
void LineShared::FillRun() {
  run_.id = production::NewRunId();
  run_.station = o_.station;
  if (run_.station.empty()) {
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the name even when
    // the host name fills the space.
    if (::gethostname(host, sizeof host - 1) == 0) run_.station = host;
  }
  // "encoder-cli 0.1.0 (git 0123456789ab)"
  std::istringstream version(VersionLine("encoder-cli"));
  std::string program, commit;
  // For the text above, program takes "encoder-cli", softwareVersion "0.1.0", commit "(git" and
  // softwareCommit "0123456789ab)", whose bracket is then cut off. A version line without the
  // bracketed part leaves softwareCommit empty.
  version >> program >> run_.softwareVersion >> commit >> run_.softwareCommit;
  if (!run_.softwareCommit.empty() && run_.softwareCommit.back() == ')') {
    run_.softwareCommit.pop_back();
  }
  // Only the first set file applied is named in the run. If it cannot be opened, its name is still
  // kept but no hash is set.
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

// ---------------------------------------------------------------------------------------------
// Units and serial numbers.

bool LineShared::MoreUnits(Reason& ended) {
  std::lock_guard lock(work_);
  if (Interrupted()) {
    ended = StopWord();
    return false;
  }
  const int last = o_.batchCount > 0 ? o_.batchCount : o_.simUnits;
  return last == 0 || nextUnit_ <= last;
}

int LineShared::TakeUnit(Reason& ended) {
  if (!MoreUnits(ended)) return 0;
  std::lock_guard lock(work_);
  const int last = o_.batchCount > 0 ? o_.batchCount : o_.simUnits;
  if (last > 0 && nextUnit_ > last) return 0;
  // The unit waits for its go (a scan, or Enter) from now: the operator's next line is the lowest
  // waiting unit's, whichever site asks for it first.
  std::lock_guard order(state_);
  unserved_.insert(nextUnit_);
  return nextUnit_++;
}

// Must follow once a unit has its go or gives up waiting for it. A number left in unserved_ holds
// the operator's lines back from the higher units. The wake-up lets the next unit in order look at
// the queue.
void LineShared::Served(int unit) {
  std::lock_guard lock(state_);
  unserved_.erase(unit);
  input_.notify_all();
}

// The next serial of the template: from the store's counter, or counted here from --serial-start;
// either way a failed unit's serial is the next unit's, whichever site works on it.
bool LineShared::NextSerial(int unit, UnitSerial& serial, Reason& ended, std::ostream& err) {
  std::lock_guard lock(work_);
  serial.fromTemplate = true;
  if (store_) {
    const Result<std::string> taken = store_->TakeSerial(o_.serial, o_.serialStart, run_.id);
    if (taken) {
      serial.text = *taken;
      inWork_.insert(serial.text);
      return true;
    }
    err << "encoder-cli: results store: no serial for unit " << unit << ": " << taken.Why().en
        << "\n";
    ended = words::NoSerialNumber();
    broken_ = true;
    return false;
  }
  uint64_t counter = nextCounter_;
  if (!givenBack_.empty()) counter = *givenBack_.begin();
  if (production::FormatSerial(template_, counter, serial.text)) {
    if (!givenBack_.empty() && counter == *givenBack_.begin()) {
      givenBack_.erase(givenBack_.begin());
    } else {
      ++nextCounter_;
    }
    serial.counter = counter;
    inWork_.insert(serial.text);
    return true;
  }
  err << "encoder-cli: --serial " << o_.serial << ": the counter of unit " << unit
      << " does not fit the template\n";
  ended = words::SerialsUsedUp();
  broken_ = true;
  return false;
}

// For a unit that ends without a result. A scanned serial is only released from inWork_, while one
// from the template also becomes free for the next unit.
void LineShared::GiveBack(const UnitSerial& serial) {
  std::lock_guard lock(work_);
  inWork_.erase(serial.text);
  if (!serial.fromTemplate || serial.text.empty()) return;
  if (store_) {
    store_->GiveBackSerial(serial.text);
  } else {
    givenBack_.insert(serial.counter);
  }
}

void LineShared::Working(const std::string& serial, bool on) {
  std::lock_guard lock(work_);
  if (on) {
    inWork_.insert(serial);
  } else {
    inWork_.erase(serial);
  }
}

// Why a serial cannot be worked on again: it passed before (this run or, with a store, any), or
// another site works on it now. Empty when it can; with --allow-rework a pass is no bar.
Reason LineShared::PassedBefore(const std::string& serial, bool& rework, std::ostream& err) {
  std::lock_guard lock(work_);
  rework = false;
  if (inWork_.count(serial) > 0) return words::AnotherSiteWorksOnIt();
  Reason earlier;
  if (passedHere_.count(serial) > 0) earlier = words::PassedInThisBatch();
  if (store_ && earlier.Empty()) {
    const Result<std::optional<production::PriorPass>> found = store_->FindPass(serial);
    if (!found) return words::StoreNotAsked(found.Why());
    if (const std::optional<production::PriorPass>& prior = *found) {
      earlier = words::PassedOn(prior->time + " " + prior->utcOffset, Printable(prior->station),
                                prior->unit, prior->runId);
    }
  }
  if (!earlier.Empty() && !o_.allowRework) return words::ReworkRefused(earlier);
  if (!earlier.Empty()) {
    rework = true;
    err << "serial number " << Printable(serial) << ": " << earlier.en
        << "; worked on again as a rework" << std::endl;
  }
  inWork_.insert(serial);
  return {};
}

bool LineShared::EndUnit(int site, UnitResult& r, const UnitSerial& serial,
                         const std::string& captureStop, std::ostream& out, std::ostream& err) {
  std::lock_guard lock(work_);
  inWork_.erase(r.serial);
  // A serial is the unit's for good only when it passed; a failed unit's goes to the next unit of
  // any site (the store frees it when it takes the unit).
  if (!r.passed && serial.fromTemplate && !store_) givenBack_.insert(serial.counter);
  // The counters and the site's PASS or FAIL change together.
  ShowEnded(site, r);
  if (r.passed && !r.serial.empty()) passedHere_.insert(r.serial);
  out << UnitLine(r) << std::endl;
  Stamp(r);
  if (store_ && !Store(r, err)) return false;
  if (results_ && !Record(r, err)) return false;
  if (lineStopped_) return false;
  if (!captureStop.empty()) {
    err << "encoder-cli: " << captureStop << "; the batch stops\n";
    StopLine(words::CaptureStopped());
    return false;
  }
  if (log_.Broken()) {
    err << "encoder-cli: " << log_.Error() << "; the batch stops\n";
    StopLine(words::RunLogNotWritten());
    return false;
  }
  return true;
}

// The unit's time and the run it belongs to.
void LineShared::Stamp(UnitResult& r) const {
  const std::time_t now = std::time(nullptr);
  r.time = production::LocalDateTime(now);
  r.utcOffset = production::UtcOffset(now);
  r.run = &run_;
}

// Writes the unit to the store; a store that is lost keeps the unit in the journal for the next
// run, and the line stops.
bool LineShared::Store(const UnitResult& r, std::ostream& err) {
  production::StoredUnit u;
  static_cast<production::UnitRecord&>(u) = r;
  u.runId = run_.id;
  u.station = run_.station;
  u.site = r.site;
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
  Result<> stored = runStored_ ? Result<>(Done{}) : store_->BeginRun(run_);
  if (stored) stored = store_->AddUnit(u);
  if (stored) {
    runStored_ = true;
    return true;
  }
  err << "encoder-cli: results store " << production::ResultsStore::Printable(o_.resultsDb)
      << ": " << stored.Why().en << "; ";
  production::AppendFile journal;
  Result<> kept = journal.Open(journalPath_, "the journal");
  if (kept) kept = journal.Write(production::JournalLine(run_, u));
  if (kept) {
    err << "unit " << r.unit << " is kept in the journal " << journalPath_
        << ", which the next run delivers";
  } else {
    err << "unit " << r.unit << " could not be kept in the journal either: " << kept.Why().en;
  }
  err << "; the batch stops\n";
  StopLine(words::StoreLost());
  return false;
}

bool LineShared::Record(const UnitResult& r, std::ostream& err) {
  production::UnitRecord rec = r;
  rec.held = r.heldSet ? &*r.heldSet : nullptr;
  const Result<> written = results_->Append(rec);
  if (written) return true;
  err << "encoder-cli: " << written.Why().en << "; the batch stops\n";
  StopLine(words::ResultsNotWritten());
  return false;
}

// The kit's description and serial number, as its device list gives them; with several kits the
// run names every kit's serial number.
bool LineShared::KitIdentity(Session& s) {
  D2xx* kit = s.bench ? static_cast<D2xx*>(&s.bench->Kit()) : s.driver.get();
  uint32_t count = 0;
  if (kit == nullptr || kit->CreateDeviceInfoList(&count) != FT_OK || count == 0) return false;
  std::vector<FtDeviceListInfoNode> list(count);
  if (kit->GetDeviceInfoList(list.data(), &count) != FT_OK || count == 0) return false;
  // The names are fixed-size arrays, and strnlen keeps the read inside them when no zero byte ends
  // the text.
  const std::string description(list[0].Description,
                                strnlen(list[0].Description, sizeof list[0].Description));
  const std::string serial(list[0].SerialNumber,
                           strnlen(list[0].SerialNumber, sizeof list[0].SerialNumber));
  std::lock_guard lock(work_);
  if (run_.kit.empty()) run_.kit = description;
  if (!kitKnown_) {
    run_.kitSerial = serial;
    // The commas on both sides make the search match whole serial numbers: with "A12" in the list,
    // ",A1," is not found and A1 is added. Once the run is in the store the list stays as it was
    // stored.
    kitKnown_ = true;
  } else if (!o_.kits.empty() && ("," + run_.kitSerial + ",").find("," + serial + ",") ==
                                     std::string::npos) {
    if (!runStored_) run_.kitSerial += "," + serial;
  }
  return true;
}

// Moves the record one site wrote for its unit into the common record file. Reading and removing
// the part needs no lock, as only the append is shared with other sites. A part without bytes
// counts as kept and leaves the record file unopened.
bool LineShared::KeepRecord(const std::string& part, std::ostream& err) {
  std::ifstream in(part, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::error_code gone;
  std::filesystem::remove(part, gone);
  if (bytes.str().empty()) return true;
  std::lock_guard lock(work_);
  production::AppendFile record;
  Result<> kept = record.Open(o_.recordFile, "the record file");
  if (kept) kept = record.Write(bytes.str());
  if (kept) return true;
  err << "encoder-cli: the production record of a passed unit did not reach " << o_.recordFile
      << ": " << kept.Why().en << "\n";
  return false;
}

// ---------------------------------------------------------------------------------------------
// The operator's input and the state shown.

bool LineShared::TakeInput(int site, int unit, std::string& line, uint64_t& ticket) {
  std::unique_lock lock(state_);
  waiters_.push_back({site, unit});
  // This reference is kept across the wait, so SetSiteCount, which rebuilds views_, must not run
  // once sites are asking for input.
  SiteView& v = views_[static_cast<size_t>(site - 1)];
  v.shown.wantsInput = true;
  // Wakes WaitForInputWanted, which compares the number of waiters with the queued lines, so that
  // the reader fetches a line for this site.
  input_.notify_all();
  bool got = false;
  for (;;) {
    if (!lines_.empty() && NextLineIs(site)) {
      line = std::move(lines_.front().line);
      ticket = lines_.front().ticket;
      lines_.pop_front();
      got = true;
      break;
    }
    if (endOfInput_ || Interrupted()) break;
    // A signal sets its flag without a word to this thread: look again now and then.
    input_.wait_for(lock, std::chrono::milliseconds(100));
  }
  waiters_.erase(std::find_if(waiters_.begin(), waiters_.end(),
                              [site](const Waiter& w) { return w.site == site; }));
  v.shown.wantsInput = false;
  // With this waiter gone, the next line may now belong to another site.
  input_.notify_all();
  return got;
}

// Whose the operator's next line is: the site that waited longest, except that a unit waiting for
// its go leaves the line to a lower unit that still waits for its own (its site may not have
// asked yet), so units get their serials in the order of their numbers.
bool LineShared::NextLineIs(int site) const {
  for (const Waiter& w : waiters_) {
    if (w.unit > 0 && !unserved_.empty() && w.unit != *unserved_.begin()) continue;
    return w.site == site;
  }
  return false;
}

bool LineShared::AwaitOperator(int site, const std::string& prompt) {
  Emit(false, (Several() ? "site " + std::to_string(site) + ": " : std::string()) + prompt + "\n");
  std::string line;
  uint64_t ticket = 0;
  if (!TakeInput(site, 0, line, ticket)) return false;
  Verdict(ticket, ScanVerdict::State::Accepted, site, {});
  return true;
}

void LineShared::Verdict(uint64_t ticket, ScanVerdict::State state, int site,
                         const Reason& reason) {
  std::lock_guard lock(state_);
  for (ScanVerdict& s : scans_) {
    if (s.ticket != ticket) continue;
    s.state = state;
    s.site = site;
    s.reason = reason;
  }
}

// Queues the line and lists it among the scans without a judgement; the site that takes it reports
// back through Verdict with the ticket. Only the last 16 scans stay listed, but lines_ keeps each
// line until a site takes it.
uint64_t LineShared::Submit(const std::string& line) {
  std::lock_guard lock(state_);
  const uint64_t ticket = ++nextTicket_;
  lines_.push_back({ticket, line});
  ScanVerdict v;
  v.ticket = ticket;
  v.serial = line;
  scans_.push_back(v);
  while (scans_.size() > 16) scans_.pop_front();
  input_.notify_all();
  return ticket;
}

void LineShared::EndOfInput() {
  std::lock_guard lock(state_);
  endOfInput_ = true;
  input_.notify_all();
}

bool LineShared::WaitForInputWanted() {
  std::unique_lock lock(state_);
  for (;;) {
    bool running = false;
    for (const SiteView& v : views_) running = running || v.running;
    if (!running) return false;
    // Counting the queued lines keeps the reader from running ahead: two waiters and one queued
    // line call for one more, one waiter and one line for none. After the end of input the loop
    // only waits for the sites to stop.
    if (!endOfInput_ && waiters_.size() > lines_.size()) return true;
    input_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

bool LineShared::AllStopped() const {
  std::lock_guard lock(state_);
  for (const SiteView& v : views_) {
    if (v.running) return false;
  }
  return true;
}

// Sets every view back to its start, so it belongs before the sites run. Sites count from 1 and
// the views from 0, hence the site - 1 elsewhere. When kitNames is not empty it needs a name for
// each site.
void LineShared::SetSiteCount(int count, const std::vector<std::string>& kitNames) {
  std::lock_guard lock(state_);
  siteCount_ = count;
  views_.assign(static_cast<size_t>(count), SiteView{});
  for (int i = 0; i < count; ++i) {
    SiteSnapshot& s = views_[static_cast<size_t>(i)].shown;
    s.site = i + 1;
    s.name = kitNames.empty() ? "site " + std::to_string(i + 1) : kitNames[static_cast<size_t>(i)];
    s.namedByKit = !kitNames.empty();
  }
}

void LineShared::InUnit(int unit, bool on) {
  std::lock_guard lock(state_);
  inUnits_ += on ? 1 : -1;
  if (sinks_.currentUnit == nullptr) return;
  // With several sites a signal's handler can name no one unit.
  *sinks_.currentUnit = inUnits_ == 0 ? 0 : (Several() ? -1 : unit);
}

void LineShared::ShowWaiting(int site, int unit, const std::string& serial,
                             const std::string& waitingFor) {
  std::lock_guard lock(state_);
  SiteSnapshot& s = views_[static_cast<size_t>(site - 1)].shown;
  // After a unit its PASS or FAIL stays in view, with its number and serial, until the next
  // unit is worked on.
  if (s.state == SiteState::Waiting || s.state == SiteState::Working) {
    s.state = SiteState::Waiting;
    s.unit = unit;
    s.serial = serial;
  }
  s.waitingFor = waitingFor;
}

void LineShared::ShowWorking(int site, int unit, const std::string& serial,
                             const std::string& step, bool realTime, double elapsed) {
  std::lock_guard lock(state_);
  SiteView& v = views_[static_cast<size_t>(site - 1)];
  SiteSnapshot& s = v.shown;
  if (s.state != SiteState::Working) v.since = std::chrono::steady_clock::now();
  v.realTime = realTime;
  s.state = SiteState::Working;
  s.unit = unit;
  s.serial = serial;
  s.step = step;
  s.elapsedSeconds = elapsed;
  s.failedStep.clear();
  s.reason = {};
  s.waitingFor.clear();
}

void LineShared::ShowEnded(int site, const UnitResult& r) {
  std::lock_guard lock(state_);
  r.passed ? ++passed_ : ++failed_;
  SiteSnapshot& s = views_[static_cast<size_t>(site - 1)].shown;
  s.state = r.passed ? SiteState::Passed : SiteState::Failed;
  s.unit = r.unit;
  s.serial = r.serial;
  s.step.clear();
  s.elapsedSeconds = r.seconds;
  s.failedStep = r.failedStep;
  s.reason = Reason(r.reason);
  r.passed ? ++s.passed : ++s.failed;
}

void LineShared::SiteStopped(int site, const Reason& reason) {
  std::lock_guard lock(state_);
  SiteView& v = views_[static_cast<size_t>(site - 1)];
  if (v.shown.state == SiteState::Passed || v.shown.state == SiteState::Failed) {
    v.shown.lastResult = v.shown.state;
    v.shown.lastReason = v.shown.reason;
  }
  v.shown.state = SiteState::Stopped;
  v.shown.reason = reason;
  v.shown.step.clear();
  v.shown.waitingFor.clear();
  v.shown.wantsInput = false;
  v.running = false;
  input_.notify_all();
}

LineSnapshot LineShared::Snapshot() const {
  LineSnapshot snap;
  std::lock_guard lock(state_);
  const auto now = std::chrono::steady_clock::now();
  for (const SiteView& v : views_) {
    snap.sites.push_back(v.shown);
    // A site that stopped because the line did names the line's reason.
    if (v.shown.state == SiteState::Stopped && v.shown.reason.Empty() && lineStopped_) {
      snap.sites.back().reason = lineEnded_;
    }
    if (v.shown.state == SiteState::Working && v.realTime) {
      snap.sites.back().elapsedSeconds =
          std::chrono::duration<double>(now - v.since).count();
    }
  }
  snap.counters.passed = passed_;
  snap.counters.failed = failed_;
  snap.counters.units = passed_ + failed_;
  snap.counters.yieldPercent =
      snap.counters.units == 0 ? 0.0 : 100.0 * passed_ / snap.counters.units;
  snap.scans.assign(scans_.begin(), scans_.end());
  snap.started = !views_.empty();
  snap.stopRequested = Interrupted();
  snap.finished = !views_.empty();
  for (const SiteView& v : views_) snap.finished = snap.finished && !v.running;
  if (lineStopped_) snap.ended = lineEnded_.en;
  return snap;
}

// ---------------------------------------------------------------------------------------------
// The end.

std::string LineShared::Counters() const {
  const int total = passed_ + failed_;
  const double yield = total == 0 ? 0.0 : 100.0 * passed_ / total;
  return "passed " + std::to_string(passed_) + ", failed " + std::to_string(failed_) +
         ", yield " + OneDecimal(yield) + " %";
}

std::string LineShared::UnitLine(const UnitResult& r) const {
  std::string line = "unit " + std::to_string(r.unit) + "  " +
                     (r.serial.empty() ? "-" : Printable(r.serial)) + "  " +
                     (r.passed ? "PASS" : "FAIL");
  if (!r.passed) line += "  " + Printable(r.failedStep) + ": " + Printable(r.reason);
  std::lock_guard state(state_);
  return line + "  " + Seconds(r.seconds) + "  | " + Counters();
}

int LineShared::Summary() {
  if (store_ && runStored_) {
    const Result<> ended = store_->EndRun(run_.id, production::IsoLocalTime(std::time(nullptr)));
    if (!ended) {
      Err("encoder-cli: results store: the run's end was not written: " + ended.Why().en + "\n");
    }
  }
  std::string ended = lineStopped_ ? lineEnded_.en : "";
  int passed = 0, failed = 0;
  {
    std::lock_guard lock(state_);
    passed = passed_;
    failed = failed_;
    if (!lineStopped_) {
      // The reasons the sites ended, each once, in the order of the sites.
      std::vector<std::string> reasons;
      for (const SiteView& v : views_) {
        const std::string& why = v.shown.reason.en;
        if (!why.empty() && std::find(reasons.begin(), reasons.end(), why) == reasons.end()) {
          reasons.push_back(why);
        }
      }
      for (const std::string& why : reasons) ended += (ended.empty() ? "" : "; ") + why;
    }
  }
  const int ran = passed + failed;
  const int last = o_.batchCount > 0 ? o_.batchCount : o_.simUnits;
  const bool asked = (sinks_.stop != nullptr && *sinks_.stop != 0) || stopAsked_;
  std::string notRun;
  if (last > ran && !asked) {
    // A batch of COUNT units that ended early did not do its job.
    notRun = "; " + std::to_string(last - ran) + (last - ran == 1 ? " unit" : " units") +
             " not run";
    broken_ = true;
  }
  std::string counters;
  {
    std::lock_guard lock(state_);
    counters = Counters();
  }
  Emit(true, "batch ended" + (ended.empty() ? "" : " (" + ended + ")") + ": " +
                 std::to_string(ran) + " units, " + counters + notRun + "\n");
  if (sinks_.stop != nullptr && *sinks_.stop != 0) return 128 + *sinks_.stop;
  return (failed > 0 || broken_) ? 1 : 0;
}

}  // namespace enc::run
