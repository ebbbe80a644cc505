// Every simulated fault, and the kit unplugged or the encoder silenced at points inside each
// operation, against every operator and service operation of a rotary pulse-link encoder (RF71), a
// linear one (TWA83N) and the two-wire family (RD71): one table. Each row runs in-process through
// the command-line session, as encoder-cli does, and is judged by what the simulated encoder really
// holds: an OK outcome must mean the job was done, any other outcome must say why, and every run
// ends within its bound on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/options.h"
#include "links/registers.h"
#include "rules/numbers.h"
#include "run/actions.h"
#include "run/session.h"

namespace enc::cli {
namespace {

using namespace enc::run;

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// --- The table ------------------------------------------------------------------------------

struct Family {
  const char* name;
  bool twoWire;
  bool linear;
};

constexpr Family kRf71{"rf71", false, false};
constexpr Family kTwa83n{"twa83n", false, true};
constexpr Family kRd71{"rd71", true, false};

// What an operation is judged by: a write must leave the encoder holding what a clean run of it
// leaves; a read must answer every read and show what a clean run shows.
enum class Job { Write, Read };

struct Operation {
  const char* name;
  Words words;  // the action on the command line
  Job job;
  std::function<bool(const Family&)> offered;
  // Virtual time the operation may take, whatever the fault.
  uint32_t boundMs;
  // Sets the encoder up before the connect that precedes the operation (flags to clear, a
  // position to take as index).
  std::function<void(sim::SimBench&)> prepare;
};

bool Always(const Family&) {
  return true;
}
bool PulseOnly(const Family& f) {
  return !f.twoWire;
}
bool TwoWireOnly(const Family& f) {
  return f.twoWire;
}

void RaiseFlags(sim::SimBench& b) {
  if (sim::SimPulseEncoder* p = b.Pulse()) {
    p->RaiseStatus(0x0001);
    p->RaiseErrors(0x0002);
  } else {
    b.TwoWire()->Preset(reg::kTwErrors, 0x01);
    b.TwoWire()->Preset(reg::kTwStatusErrors, 0x02);
  }
}

void TurnShaft(sim::SimBench& b) {
  if (sim::SimPulseEncoder* p = b.Pulse()) p->SetReg16(reg::kPositionLow, 1000);
}

// Parameter changes settle in a few seconds; a run of the service page has its own bounds (the
// tool's), a little over two minutes each.
constexpr uint32_t kChangeBoundMs = 30'000;
constexpr uint32_t kRunBoundMs = kConfigureBoundMs * 2 + 10'000;
constexpr uint32_t kCalibrateBoundMs = kCalibrationBoundMs + kRecordBoundMs + 10'000;

std::vector<Operation> Operations(const Family& family) {
  const Words resolution =
      family.linear ? Words{"set", "resolution", "2,5"} : Words{"set", "resolution", "500"};
  // An entry other than the one a connect selects.
  const Words speed = {"set", "speed", family.linear ? "1" : "0"};
  return {
      {"connect", {"connect"}, Job::Read, Always, kChangeBoundMs, nullptr},
      {"resolution", resolution, Job::Write, Always, kChangeBoundMs, nullptr},
      {"interpolation",
       {"set", "interpolation", "3000"},
       Job::Write,
       [](const Family& f) { return f.linear; },
       kChangeBoundMs,
       nullptr},
      {"direction", {"set", "direction", "inverted"}, Job::Write, Always, kChangeBoundMs, nullptr},
      {"index-length", {"set", "index-length", "180"}, Job::Write, Always, kChangeBoundMs, nullptr},
      {"index-position",
       {"set", "index-position"},
       Job::Write,
       [](const Family& f) { return !f.linear; },
       kChangeBoundMs,
       TurnShaft},
      {"output", {"set", "output", "5-30v"}, Job::Write, TwoWireOnly, kChangeBoundMs, nullptr},
      {"speed", speed, Job::Write, Always, kChangeBoundMs, nullptr},
      {"hysteresis", {"set", "hysteresis", "5"}, Job::Write, TwoWireOnly, kChangeBoundMs, nullptr},
      {"read", {"read"}, Job::Read, Always, kChangeBoundMs, nullptr},
      {"status", {"status"}, Job::Read, Always, kChangeBoundMs, nullptr},
      {"clear-errors", {"clear-errors"}, Job::Write, Always, kChangeBoundMs, RaiseFlags},
      {"position", {"position", "1000"}, Job::Read, Always, kChangeBoundMs, nullptr},
      {"configure", {"configure"}, Job::Write, PulseOnly, kRunBoundMs, nullptr},
      {"calibrate", {"calibrate", "12345678"}, Job::Write, PulseOnly, kCalibrateBoundMs, nullptr},
      {"dump", {"dump"}, Job::Read, PulseOnly, kChangeBoundMs, nullptr},
      {"ab-vtop", {"ab-vtop", "30"}, Job::Write, PulseOnly, kChangeBoundMs, nullptr},
      {"main-filter", {"main-filter", "30"}, Job::Write, PulseOnly, kChangeBoundMs, nullptr},
  };
}

// Where a fault strikes: before start-up (as --sim-fault gives it), or just before the operation;
// the counted ones at a share of the traffic a clean run of the operation makes.
struct Fault {
  std::string name;
  bool atStart = false;
  // For the counted faults: the share of the clean run's driver calls (unplug) or frames
  // (silent) after which it strikes, in quarters; 4 is "at the last one".
  int quarters = -1;
  bool StopsReads() const {
    return name != "busy" && name != "unsettled" && name.rfind("refuse-write", 0) != 0;
  }
};

const char* const kEveryAnswerFaults[] = {"no-device", "no-encoder", "silent", "garbled",
                                          "short-read=1"};

std::vector<Fault> FaultsFor(const Family& family) {
  std::vector<Fault> faults;
  for (const char* f : kEveryAnswerFaults) {
    faults.push_back({f, true});
    faults.push_back({f, false});
  }
  if (!family.twoWire) {
    faults.push_back({"busy"});
    faults.push_back({"unsettled"});
  }
  // The first and the last register the clean run changed are refused, see RefusedRegister.
  faults.push_back({"refuse-write=first"});
  faults.push_back({"refuse-write=last"});
  for (int q = 0; q <= 4; ++q) {
    faults.push_back({"unplug-after", false, q});
    faults.push_back({"silent-after", false, q});
  }
  return faults;
}

// --- What the encoder holds -------------------------------------------------------------------

struct Held {
  std::map<uint16_t, uint8_t> live;
  std::map<uint16_t, uint8_t> stored;
  std::vector<uint8_t> commands;
  std::string record;  // the production record without its date and time
};

uint8_t At(const std::map<uint16_t, uint8_t>& regs, uint16_t address) {
  const auto it = regs.find(address);
  return it == regs.end() ? 0 : it->second;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Held HeldBy(sim::SimBench& b, const fs::path& record) {
  Held h;
  if (sim::SimPulseEncoder* p = b.Pulse()) {
    h.live = p->Registers();
    h.stored = p->StoredRegisters();
    h.commands = p->CommandWrites();
    // The command register's value follows its handshake, not the job.
    h.live.erase(reg::kCommandRegister);
    h.stored.erase(reg::kCommandRegister);
  } else {
    h.live = b.TwoWire()->Registers();
    h.stored = b.TwoWire()->StoredRegisters();
    h.commands = b.TwoWire()->CommandWrites();
    h.live.erase(reg::kTwCommand);
    h.stored.erase(reg::kTwCommand);
  }
  const std::string text = ReadText(record);
  const size_t time = text.find(';');
  h.record = time == std::string::npos ? "" : text.substr(time);
  return h;
}

// Registers whose value a clean run changed.
std::set<uint16_t> Changed(const std::map<uint16_t, uint8_t>& before,
                           const std::map<uint16_t, uint8_t>& after) {
  std::set<uint16_t> changed;
  for (const auto& [a, v] : before) {
    if (At(after, a) != v) changed.insert(a);
  }
  for (const auto& [a, v] : after) {
    if (At(before, a) != v) changed.insert(a);
  }
  return changed;
}

// The interpolator's calibration results move by themselves while it runs: only the calibration
// is judged by them.
constexpr uint16_t kResultsFirst = 0x806C;
constexpr uint16_t kResultsLast = 0x8077;

void ForgetResults(Held& h) {
  for (auto* regs : {&h.live, &h.stored}) {
    for (uint16_t a = kResultsFirst; a <= kResultsLast; ++a) regs->erase(a);
  }
}

// The job of a write is done when every register the clean run changed holds the clean run's
// value, live and stored, and its record was written; where the clean run changed no register (the
// two-wire index position is a command alone), every command it gave was given.
std::string JobMissing(const Held& cleanBefore, const Held& clean, const Held& now) {
  for (const auto& [which, before, after, seen] :
       {std::tuple{"live", &cleanBefore.live, &clean.live, &now.live},
        std::tuple{"stored", &cleanBefore.stored, &clean.stored, &now.stored}}) {
    for (uint16_t a : Changed(*before, *after)) {
      if (At(*seen, a) != At(*after, a)) {
        return std::string(which) + " register " + std::to_string(a) + " holds " +
               std::to_string(At(*seen, a)) + ", not " + std::to_string(At(*after, a));
      }
    }
  }
  const auto given = [](const Held& before, const Held& after) {
    return std::set<uint8_t>(
        after.commands.begin() + static_cast<std::ptrdiff_t>(before.commands.size()),
        after.commands.end());
  };
  const bool registersTell = !Changed(cleanBefore.live, clean.live).empty() ||
                             !Changed(cleanBefore.stored, clean.stored).empty();
  for (uint8_t c : registersTell ? std::set<uint8_t>{} : given(cleanBefore, clean)) {
    if (std::find(now.commands.begin(), now.commands.end(), c) == now.commands.end()) {
      return "command " + std::to_string(c) + " was never given";
    }
  }
  if (now.record != clean.record) return "record '" + now.record + "', not '" + clean.record + "'";
  return {};
}

// What the window shows after a read: the parameter fields, the status and the memo lines.
std::string Shown(const Station& st, const ActionResult& r) {
  const TForm1& f = st.form;
  std::ostringstream out;
  out << f.Edit2.Text << "|" << f.Edit7.Text << "|" << f.Edit6.Text << "|"
      << f.ComboBox3.ItemIndex() << "|" << f.ComboBox4.ItemIndex() << "|" << f.ComboBox5.ItemIndex()
      << "|" << f.ComboBox6.ItemIndex() << "|" << f.Label9.Text << "|" << r.message;
  for (const auto& l : r.memo1) out << "|" << l;
  for (const auto& l : r.memo3) out << "|" << l;
  return out.str();
}

// --- Running one row --------------------------------------------------------------------------

struct RowRun {
  ActionResult result;
  int64_t elapsedUs = 0;
  uint64_t calls = 0;   // driver calls of the operation
  uint64_t frames = 0;  // frames or bus transfers the encoder saw during it
  Held before;          // after the preceding connect
  Held after;
  std::string shown;
  bool struck = false;  // a counted fault stopped a read of the operation
  uint64_t traced = 0;  // link operations the trace holds for the operation
};

uint64_t FramesOf(sim::SimBench& b) {
  return b.Pulse() != nullptr ? b.Pulse()->FramesSeen() : b.TwoWire()->FramesSeen();
}

class Row {
 public:
  Row(const Family& family, const Operation& op, const fs::path& dir)
      : family_(family), op_(op), record_(dir / "record.txt") {
    fs::remove(record_);
  }

  // fault empty: a clean run. count: the resolved number of a counted fault.
  RowRun Go(const Fault* fault, uint64_t count) {
    Words args = {"--simulate", family_.name, "--service", "--lang", "EN", "--trace"};
    args.insert(args.end(), {"--record-file", record_.string()});
    if (fault != nullptr && fault->atStart) args.insert(args.end(), {"--sim-fault", fault->name});
    args.insert(args.end(), op_.words.begin(), op_.words.end());
    const ParseResult parsed = ParseCommandLine(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    Session s;
    std::string message;
    bool usage = false;
    EXPECT_TRUE(StartSession(s, parsed.options, message, usage)) << message;
    RowRun run;
    if (s.st == nullptr) return run;
    sim::SimBench& bench = *s.bench;
    if (op_.prepare) op_.prepare(bench);
    if (std::string(op_.name) != "connect") RunAction(s, ConnectAction());
    if (fault != nullptr && !fault->atStart) Apply(bench, *fault, count);
    run.before = HeldBy(bench, record_);
    const uint64_t calls = bench.Kit().CallCount();
    const size_t logged = bench.Kit().CallLog().size();
    const uint64_t frames = FramesOf(bench);
    const size_t traced = s.st->trace.entries.size();
    const int64_t start = s.clock->NowUs();
    run.result = RunAction(s, parsed.options.actions.back());
    run.elapsedUs = s.clock->NowUs() - start;
    run.calls = bench.Kit().CallCount() - calls;
    run.frames = FramesOf(bench) - frames;
    run.after = HeldBy(bench, record_);
    if (std::string(op_.name) != "calibrate") {
      ForgetResults(run.before);
      ForgetResults(run.after);
    }
    run.shown = Shown(*s.st, run.result);
    // The frames past the count went unanswered, the calls past it failed: a read among them did
    // not answer (a command or a pin release at the very end stops no read).
    if (fault != nullptr && fault->name == "silent-after") {
      const std::vector<TraceEntry>& trace = s.st->trace.entries;
      for (size_t i = traced + count; i < trace.size(); ++i) {
        run.struck |= trace[i].operation == "read" || trace[i].operation == "read-byte";
      }
    }
    if (fault != nullptr && fault->name == "unplug-after") {
      const std::vector<std::string>& log = bench.Kit().CallLog();
      for (size_t i = logged + count; i < log.size(); ++i) {
        run.struck |= log[i].rfind("Read(", 0) == 0;
      }
    }
    run.traced = s.st->trace.entries.size() - traced;
    return run;
  }

 private:
  static Action ConnectAction() {
    Action a;
    a.kind = ActionKind::Connect;
    a.text = "connect";
    return a;
  }

  static void Apply(sim::SimBench& bench, const Fault& fault, uint64_t count) {
    const std::string name =
        fault.quarters >= 0 ? fault.name + "=" + std::to_string(count) : fault.name;
    std::string why;
    EXPECT_TRUE(bench.ApplyFault(name, why)) << name << ": " << why;
  }

  const Family& family_;
  const Operation& op_;
  fs::path record_;
};

// The register a refuse-write row refuses: the first or last one the clean run wrote.
bool RefusedRegister(const Fault& fault, const RowRun& clean, uint64_t& address) {
  std::set<uint16_t> changed = Changed(clean.before.live, clean.after.live);
  if (changed.empty()) return false;
  address = fault.name == "refuse-write=first" ? *changed.begin() : *changed.rbegin();
  return true;
}

std::string Describe(const Family& family, const Operation& op, const Fault& fault,
                     uint64_t count) {
  std::string d = std::string(family.name) + " " + op.name + " / " + fault.name;
  if (fault.quarters >= 0)
    d += "=" + std::to_string(count) + " (" + std::to_string(fault.quarters) + "/4)";
  if (fault.atStart) d += " from start-up";
  return d;
}

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("encoder-fault-matrix-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the rows of the operations `which` selects for one family.
  void RunRows(const Family& family, const std::function<bool(const Operation&)>& which) {
    for (const Operation& op : Operations(family)) {
      if (!which(op)) continue;
      if (!op.offered(family)) {
        NotOffered(family, op);
        continue;
      }
      Row row(family, op, dir_);
      const RowRun clean = row.Go(nullptr, 0);
      CheckClean(family, op, clean);
      for (const Fault& fault : FaultsFor(family)) {
        uint64_t count = 0;
        Fault f = fault;
        if (fault.name.rfind("refuse-write", 0) == 0) {
          if (!RefusedRegister(fault, clean, count)) continue;
          f.name = "refuse-write=0x" + Hex(static_cast<uint32_t>(count), family.twoWire ? 2 : 4);
        }
        if (fault.quarters >= 0) {
          const uint64_t total = fault.name == "unplug-after" ? clean.calls : clean.frames;
          if (total == 0) continue;
          count =
              fault.quarters == 4 ? total - 1 : total * static_cast<uint64_t>(fault.quarters) / 4;
        }
        Judge(family, op, f, count, clean, Row(family, op, dir_).Go(&f, count));
      }
    }
  }

  // A clean run does its job: OK, and a write changes the encoder.
  void CheckClean(const Family& family, const Operation& op, const RowRun& clean) {
    const std::string what = std::string(family.name) + " " + op.name + " clean";
    EXPECT_EQ(clean.result.outcome, "ok") << what << ": " << clean.result.message;
    if (op.job == Job::Write) {
      const bool changed = !Changed(clean.before.live, clean.after.live).empty() ||
                           !Changed(clean.before.stored, clean.after.stored).empty() ||
                           clean.before.commands != clean.after.commands;
      EXPECT_TRUE(changed) << what << ": the clean run changed nothing, so the rows could not tell";
    }
    EXPECT_LE(clean.elapsedUs, int64_t{op.boundMs} * 1000) << what;
    // The silent rows find their reads by the trace: one entry for every frame the encoder saw.
    EXPECT_EQ(clean.traced, clean.frames) << what;
  }

  void NotOffered(const Family& family, const Operation& op) {
    const RowRun run = Row(family, op, dir_).Go(nullptr, 0);
    const std::string what = std::string(family.name) + " " + op.name + " (not offered)";
    EXPECT_EQ(run.result.outcome, "refused") << what;
    EXPECT_NE(run.result.message.find("not offered for this family"), std::string::npos)
        << what << ": " << run.result.message;
    EXPECT_EQ(run.calls, 0u) << what << ": nothing may reach the kit";
  }

  void Judge(const Family& family, const Operation& op, const Fault& fault, uint64_t count,
             const RowRun& clean, const RowRun& run) {
    const std::string what = Describe(family, op, fault, count);
    const ActionResult& r = run.result;
    EXPECT_LE(run.elapsedUs, int64_t{op.boundMs} * 1000) << what << ": ran past its bound";
    EXPECT_NE(r.outcome, "none") << what << ": an operation always has an outcome";
    if (r.Failed()) {
      EXPECT_FALSE(r.message.empty())
          << what << ": a failure without a reason (" << r.outcome << ")";
      return;
    }
    // OK: the job was done.
    if (op.job == Job::Write) {
      const std::string missing = JobMissing(clean.before, clean.after, run.after);
      EXPECT_TRUE(missing.empty()) << what << ": OK, but " << missing;
      return;
    }
    const bool stopped = fault.quarters >= 0 ? run.struck : fault.StopsReads();
    EXPECT_FALSE(stopped) << what << ": OK, although a read did not answer (" << r.message << ")";
    EXPECT_EQ(run.shown, clean.shown) << what << ": OK, but shows other values";
  }

  fs::path dir_;
};

bool Service(const Operation& op) {
  for (const char* name : {"configure", "calibrate", "dump", "ab-vtop", "main-filter"}) {
    if (std::string(op.name) == name) return true;
  }
  return false;
}
bool Parameters(const Operation& op) {
  return !Service(op);
}
bool Everything(const Operation&) {
  return true;
}

TEST_F(FaultMatrix, Rf71Parameters) {
  RunRows(kRf71, Parameters);
}
TEST_F(FaultMatrix, Rf71Service) {
  RunRows(kRf71, Service);
}
TEST_F(FaultMatrix, Twa83nParameters) {
  RunRows(kTwa83n, Parameters);
}
TEST_F(FaultMatrix, Twa83nService) {
  RunRows(kTwa83n, Service);
}
TEST_F(FaultMatrix, Rd71) {
  RunRows(kRd71, Everything);
}

}  // namespace
}  // namespace enc::cli
