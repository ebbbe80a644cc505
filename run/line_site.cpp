#include "run/line_site.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "files/safe_file.h"
#include "rules/model_kind.h"
#include "run/actions.h"
#include "run/batch.h"
#include "run/line_words.h"
#include "run/text.h"
#include "service/service.h"
#include "sim/sim_encoders.h"

namespace enc::run {

namespace {

// The simulated encoder answers or stays silent as if it were on the kit or not.
void SetSimAttached(Session& s, bool attached) {
  if (sim::SimPulseEncoder* p = s.bench->Pulse()) p->faults.silent = !attached;
  if (sim::SimTwoWireEncoder* t = s.bench->TwoWire()) t->faults.silent = !attached;
}

// A scanner or a terminal may end the line with CR LF.
void DropLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The site's text.

SiteText::int_type SiteText::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) Put(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize SiteText::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
  return n;
}

int SiteText::sync() {
  Flush();
  return 0;
}

void SiteText::Put(char c) {
  if (lineStart_ && c != '\r' && c != '\n') {
    text_ += prefix_;
    lineStart_ = false;
  }
  text_ += c;
  if (c == '\r' || c == '\n') lineStart_ = true;
  // Whole lines go out at once, so that the lines of two sites never mix.
  if (c == '\n') Flush();
}

void SiteText::Flush() {
  if (text_.empty()) return;
  line_.Emit(toOut_, text_);
  text_.clear();
}

// ---------------------------------------------------------------------------------------------

LineSite::LineSite(LineShared& line, int site, std::string kitSerial)
    : line_(line),
      o_(line.options()),
      site_(site),
      kitSerial_(std::move(kitSerial)),
      outText_(line, true, line.Several() ? "site " + std::to_string(site) + ": " : ""),
      errText_(line, false, line.Several() ? "site " + std::to_string(site) + ": " : ""),
      out_(&outText_),
      err_(&errText_),
      log_(line.Log()) {
  log_.ForSite(line.Several() ? site : 0);
  if (line.Several() && HasCalibrate()) {
    recordPart_ = o_.recordFile + ".site" + std::to_string(site) + ".part";
  }
}

void LineSite::Run() {
  for (;;) {
    Reason why;
    // The unit's number is taken once the last unit has left the kit: a site that stops while it
    // waits for that leaves the number to another site.
    if (!line_.MoreUnits(why)) {
      if (!why.Empty()) ended_ = why;
      break;
    }
    if (!AwaitRemoval(previousUnit_)) break;
    const int unit = line_.TakeUnit(why);
    if (unit == 0) {
      if (!why.Empty()) ended_ = why;
      break;
    }
    UnitSerial serial;
    const bool came = AwaitUnit(unit, serial);
    line_.Served(unit);
    if (!came) break;
    line_.InUnit(unit, true);
    std::optional<UnitResult> ran = RunUnit(unit, serial);
    line_.InUnit(unit, false);
    // No encoder came (or the site's kit is gone): there is no unit to record, and its serial
    // goes to the next one.
    if (!ran) {
      line_.GiveBack(serial);
      break;
    }
    previousUnit_ = unit;
    UnitResult& r = *ran;
    r.rework = serial.rework;
    if (!line_.EndUnit(site_, r, serial, captureStop_, out_, err_)) break;
    if (kitGone_) break;
  }
  if (previous_) Finish(*previous_);
  previous_.reset();
  out_.flush();
  err_.flush();
  if (line_.Several() && !ended_.Empty()) err_ << "stopped: " << ended_.en << std::endl;
  line_.SiteStopped(site_, ended_);
}

void LineSite::Stop(Reason why, bool broken) {
  ended_ = std::move(why);
  if (broken) line_.MarkBroken();
}

// Waits for the operator (or not, with simulated units or auto-detect) and takes the serial.
bool LineSite::AwaitUnit(int unit, UnitSerial& serial) {
  const std::string n = std::to_string(unit);
  std::string line;
  uint64_t ticket = 0;
  if (o_.serial == "-") {
    // The scan (or typed line) of the serial number is the operator's go.
    for (;;) {
      line_.ShowWaiting(site_, unit, "", "a scanned serial number");
      err_ << "Attach encoder " << n << ", then scan or type its serial number"
           << " (Ctrl-D ends the batch)" << std::endl;
      if (!line_.TakeInput(site_, unit, line, ticket)) return EndOfInput();
      DropLineEnd(line);
      if (line.empty()) {
        line_.Verdict(ticket, ScanVerdict::State::Refused, site_, words::NoSerialNumber());
        continue;
      }
      Reason problem = SerialProblem(line);
      if (problem.Empty()) problem = line_.PassedBefore(line, serial.rework, err_);
      if (problem.Empty()) {
        serial.text = line;
        line_.Verdict(ticket, ScanVerdict::State::Accepted, site_, {});
        return true;
      }
      // Nothing was done to the unit yet: the operator scans again.
      err_ << "serial number " << Printable(line) << " refused for encoder " << n << ": "
           << problem.en << std::endl;
      line_.Verdict(ticket, ScanVerdict::State::Refused, site_, problem);
    }
  }
  if (!o_.serial.empty()) {
    Reason why;
    if (!line_.NextSerial(unit, serial, why, err_)) {
      Stop(why, true);
      return false;
    }
  }
  if (o_.simUnits > 0 || o_.autoDetect) return true;
  line_.ShowWaiting(site_, unit, serial.text, "the operator's go");
  err_ << "Attach encoder " << n << (serial.text.empty() ? "" : " (serial " + serial.text + ")")
       << " and press Enter (Ctrl-D ends the batch)" << std::endl;
  if (line_.TakeInput(site_, unit, line, ticket)) {
    line_.Verdict(ticket, ScanVerdict::State::Accepted, site_, {});
    return true;
  }
  line_.GiveBack(serial);
  return EndOfInput();
}

bool LineSite::EndOfInput() {
  ended_ = line_.Interrupted() ? line_.StopWord() : words::EndOfInput();
  return false;
}

// A fresh session (on the simulated kit a fresh encoder) for each unit; nothing when auto-detect
// found no encoder to work on.
std::optional<UnitResult> LineSite::RunUnit(int unit, const UnitSerial& serial) {
  UnitResult r;
  r.unit = unit;
  r.serial = serial.text;
  r.family = o_.Simulated() ? kCatalogueOptionNames[o_.family] : "";
  if (line_.Several()) r.site = kitSerial_.empty() ? "site " + std::to_string(site_) : kitSerial_;
  auto owned = std::make_unique<Session>();
  Session& s = *owned;
  s.captureOutput = line_.Capture();
  std::string message;
  bool usage = false;
  log_.ForUnit(unit, serial.text);
  if (!o_.autoDetect) {
    line_.ShowWorking(site_, unit, serial.text, "start", !o_.Simulated() || o_.realTime, 0);
  }
  const std::string started = production::IsoLocalTime(std::time(nullptr));
  const Options u = UnitOptions(unit, serial.text);
  bool ok = false;
  {
    // Two sessions opening one capture at once would both write its file header.
    std::unique_lock<std::mutex> one;
    if (s.captureOutput && line_.Several()) one = std::unique_lock(line_.StartMutex());
    ok = StartSession(s, u, message, usage);
  }
  if (!ok) {
    log_.Started(s, started, false, message);
    r.failedStep = "start";
    r.reason = message;
    if (s.captureOutput && !s.captureOutput->Error().empty()) captureStop_ = message;
    return r;
  }
  log_.Started(s, started, true, "");
  if (!kitKnown_) kitKnown_ = line_.KitIdentity(s);
  if (!s.Simulated() && line_.Sinks().askPowerCycle) {
    s.powerCycle = [&s, this] { return line_.Sinks().askPowerCycle(site_, s.st->form.Label30.Text); };
  }
  size_t first = 0;
  if (o_.autoDetect) {
    // The simulated operator attaches this unit when the swap is over.
    attachAtUs_ = s.clock->NowUs() + swapLeftUs_;
    unitStays_ = HasFault(unit, kNotRemoved);
    unitSilent_ = HasFault(unit, "silent");
    if (s.Simulated() && swapLeftUs_ > 0) SetSimAttached(s, false);
    if (!Detect(s, unit)) return std::nullopt;
    // The poll was the connect.
    if (o_.actions.front().kind == ActionKind::Connect) first = 1;
  }
  const int64_t startUs = s.clock->NowUs();
  const off_t recordBefore = HasCalibrate() && recordPart_.empty() ? RecordSize() : -1;
  r.passed = RunActions(s, u, first, r);
  if (!r.passed && recordBefore >= 0) DropRecord(recordBefore);
  r.seconds = double(s.clock->NowUs() - startUs) / 1e6;
  if (line_.HasResults()) ReadBack(s, r);
  if (r.passed && HasCalibrate()) {
    // The values the production record holds, by the names the service page shows.
    for (size_t i = 0; i < s.st->service.Channels.size(); ++i) {
      r.calibration.emplace_back(CalibrationChannelName(i),
                                 std::to_string(s.st->service.Channels[i].History[0]));
    }
  }
  if (!recordPart_.empty()) {
    // The site's record joins the record file only for a unit that passed.
    if (r.passed) {
      if (!line_.KeepRecord(recordPart_, err_)) {
        r.passed = false;
        r.failedStep = "calibrate";
        r.reason = "the production record did not reach " + o_.recordFile;
      }
    } else {
      std::error_code gone;
      std::filesystem::remove(recordPart_, gone);
    }
  }
  // A site whose kit is gone stops once this unit is recorded; the other sites go on.
  if (!r.passed && line_.Several() && !KitPresent(s)) {
    kitGone_ = true;
    Stop(words::KitGone(r.reason), true);
  }
  // With auto-detect the encoder stays on the kit until it is seen gone, before the next unit.
  if (o_.autoDetect && !kitGone_) {
    endedUs_ = s.clock->NowUs();
    previous_ = std::move(owned);
    if (s.capture && s.capture->Stopped()) captureStop_ = s.capture->StopMessage();
  } else {
    Finish(s);
  }
  return r;
}

Options LineSite::UnitOptions(int unit, const std::string& serial) const {
  Options u = o_;
  for (const auto& [k, fault] : o_.unitFaults) {
    if (k == unit && fault != kNotRemoved) u.faults.push_back(fault);
  }
  for (const auto& [k, fault] : o_.siteFaults) {
    if (k == site_ && fault != kNotRemoved) u.faults.push_back(fault);
  }
  for (Action& a : u.actions) {
    if (a.serialFromBatch) {
      a.value = serial;
      a.text = "calibrate " + serial;
    }
  }
  u.kitSerial = kitSerial_;
  if (!recordPart_.empty()) {
    std::error_code gone;
    std::filesystem::remove(recordPart_, gone);
    u.recordFile = recordPart_;
  }
  return u;
}

bool LineSite::HasFault(int unit, const std::string& fault) const {
  for (const auto& [k, f] : o_.unitFaults) {
    if (k == unit && f == fault) return true;
  }
  for (const auto& [k, f] : o_.siteFaults) {
    if (k == site_ && f == fault) return true;
  }
  return false;
}

// Closes the kit as the window does, and notes a capture that stopped meanwhile.
void LineSite::Finish(Session& s) {
  EndSession(s);
  if (s.capture && s.capture->Stopped()) captureStop_ = s.capture->StopMessage();
}

// Whether the session's kit is still listed by its driver.
bool LineSite::KitPresent(Session& s) {
  D2xx* kit = s.bench ? static_cast<D2xx*>(&s.bench->Kit()) : s.driver.get();
  uint32_t count = 0;
  return kit != nullptr && kit->CreateDeviceInfoList(&count) == FT_OK && count > 0;
}

// Clicks Connect once a second, within a bound, until the encoder answers (attached) or stops
// answering (removed), with a progress line; the simulated operator swaps units meanwhile.
// Returns the polls it took, or 0 when the bound or a stop request came first.
int LineSite::Poll(Session& s, const std::string& waitingFor, bool wantAnswer,
                   std::string& last) {
  Action connect;
  connect.kind = ActionKind::Connect;
  connect.text = "connect";
  // One site counts its polls on one terminal line; several say once what each waits for.
  const bool counted = !line_.Several();
  for (int poll = 1; poll <= kDetectPolls; ++poll) {
    if (line_.Interrupted()) break;
    if (s.Simulated()) SimulatedOperator(s);
    if (counted) {
      err_ << "\rwaiting for " << waitingFor << " (" << poll << " of " << kDetectPolls << ")"
           << std::flush;
    } else if (poll == 1) {
      err_ << "waiting for " << waitingFor << std::endl;
    }
    const ActionResult a = RunAction(s, connect);
    last = a.message;
    if (a.Failed() != wantAnswer) {
      if (counted) err_ << "\n";
      return poll;
    }
    RunTimersFor(s, kDetectIntervalMs);
  }
  if (counted) err_ << "\n";
  return 0;
}

// What the simulated operator has done by now: the unit in the kit answers from the end of the
// swap, and stops answering from its middle once it has been worked on.
void LineSite::SimulatedOperator(Session& s) {
  const int64_t now = s.clock->NowUs();
  if (&s == previous_.get()) {
    if (!unitStays_ && now - endedUs_ >= int64_t{o_.simSwapMs} * 500) SetSimAttached(s, false);
  } else if (now >= attachAtUs_ && !unitSilent_) {
    SetSimAttached(s, true);
  }
}

// Waits for an encoder to answer; the site ends when none does within the bound.
bool LineSite::Detect(Session& s, int unit) {
  const std::string started = production::IsoLocalTime(std::time(nullptr));
  const int64_t startUs = s.clock->NowUs();
  const size_t linkBefore = s.st->form.Memo3.Lines.size();
  std::string last;
  const std::string waitingFor = "encoder " + std::to_string(unit) + " to be attached";
  line_.ShowWaiting(site_, unit, "", waitingFor);
  const int polls = Poll(s, waitingFor, true, last);
  Reason why;
  if (polls == 0 && !line_.Interrupted()) {
    why = words::NotAttached(kDetectPolls, last);
  } else if (polls == 0) {
    why = words::Interrupted();
  }
  // The polls are one action of the log: the detection, with every line they left.
  const auto& link = s.st->form.Memo3.Lines;
  const std::vector<std::string> lines(
      link.begin() + static_cast<std::ptrdiff_t>(std::min(linkBefore, link.size())), link.end());
  log_.Note(s, started, "connect (auto-detect)", polls > 0, why.en,
            double(s.clock->NowUs() - startUs) / 1e6, lines);
  if (polls > 0) return true;
  if (line_.Interrupted()) {
    ended_ = line_.StopWord();
    return false;
  }
  err_ << "encoder-cli: unit " << unit << ": " << why.en
       << (line_.Several() ? "; this site stops\n" : "; the batch stops\n");
  Stop(why, true);
  return false;
}

// With auto-detect, the unit that was worked on must leave the kit before the next one is looked
// for: otherwise the first poll would find it again and take it for the next unit.
bool LineSite::AwaitRemoval(int unit) {
  if (previous_ == nullptr) return true;
  Session& s = *previous_;
  std::string last;
  const std::string waitingFor = "encoder " + std::to_string(unit) + " to be removed";
  line_.ShowWaiting(site_, unit, "", waitingFor);
  const int polls = Poll(s, waitingFor, false, last);
  const int64_t waited = s.clock->NowUs() - endedUs_;
  swapLeftUs_ = std::max<int64_t>(0, int64_t{o_.simSwapMs} * 1000 - waited);
  Finish(s);
  previous_.reset();
  if (polls > 0) return true;
  if (line_.Interrupted()) {
    ended_ = line_.StopWord();
    return false;
  }
  const Reason why = words::NotRemoved(unit, kDetectPolls);
  err_ << "encoder-cli: " << why.en
       << (line_.Several() ? "; this site stops\n" : "; the batch stops\n");
  Stop(why, true);
  return false;
}

// Stops at the first action that fails: the rest would work on a unit already rejected.
bool LineSite::RunActions(Session& s, const Options& u, size_t first, UnitResult& r) {
  const int64_t startUs = s.clock->NowUs();
  for (size_t i = first; i < u.actions.size(); ++i) {
    line_.ShowWorking(site_, r.unit, r.serial, u.actions[i].text, !s.st->clock.IsVirtual(),
                      double(s.clock->NowUs() - startUs) / 1e6);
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

// What the unit holds at the end, for the results; nothing when the readout failed.
void LineSite::ReadBack(Session& s, UnitResult& r) {
  const Result<production::ParameterSet> held = production::ReadHeld(*s.st);
  if (held) {
    r.family = held->family;
    r.heldSet = *held;
  }
}

off_t LineSite::RecordSize() const {
  struct stat st {};
  if (::stat(o_.recordFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

// A unit that failed keeps no production record: the record its calibration appended is cut off
// again, so the file holds only units that passed.
void LineSite::DropRecord(off_t before) {
  if (RecordSize() <= before) return;
  const Result<files::OpenedFile> opened = files::OpenRegular(o_.recordFile, false);
  const int fd = opened ? opened->fd : -1;
  if (fd < 0 || ::ftruncate(fd, before) != 0 || ::fsync(fd) != 0) {
    err_ << "encoder-cli: the production record of a failed unit stays in " << o_.recordFile
         << ": " << (fd < 0 ? opened.Why().en : std::strerror(errno)) << "\n";
  }
  if (fd >= 0) ::close(fd);
}

bool LineSite::HasCalibrate() const {
  return std::any_of(o_.actions.begin(), o_.actions.end(),
                     [](const Action& a) { return a.kind == ActionKind::Calibrate; });
}

}  // namespace enc::run
