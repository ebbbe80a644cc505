// Time of every operator and service operation on the simulated kit, on the virtual clock: how
// long the operation takes, its floor (the fixed waits it makes plus the time its frames take on
// the line) and the host CPU time it costs. The operations run as encoder-cli runs them, through
// the window's controls and handlers.
//
//   operation_bench [--repeat N]     (N runs; the CPU time is the median, the clock times agree)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/lang.h"
#include "app/startup.h"
#include "cli/options.h"
#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
#include "production/apply_set.h"
#include "run/actions.h"
#include "run/session.h"
#include "sim/sim_encoders.h"

namespace enc::bench {
namespace {

// Virtual time that counts the fixed waits (SleepMs). The simulated kit's line time and the
// dispatcher's moves to the next timer tick do not go through SleepMs.
class CountingClock : public VirtualClock {
 public:
  void SleepMs(uint32_t ms) override {
    waitedUs += int64_t{ms} * 1000;
    VirtualClock::SleepMs(ms);
  }
  int64_t waitedUs = 0;
};

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Mark {
  int64_t us = 0;
  int64_t waitUs = 0;
  int64_t lineUs = 0;
  double cpuMs = 0;
};

struct Row {
  std::string operation;
  std::string family;
  std::string outcome;
  Mark cost;  // differences between the marks after and before
};

// encoder-cli's session on the simulated kit, built as StartSession builds it but on the counting
// clock.
class BenchSession {
 public:
  BenchSession(const run::Options& o, Row& startUp) {
    s_.options = o;
    auto clock = std::make_unique<CountingClock>();
    clock->SetCalendarStart(SystemClock().LocalNow());
    clock_ = clock.get();
    s_.clock = std::move(clock);
    s_.bench = std::make_unique<sim::SimBench>(*s_.clock, o.family);
    s_.bench->Kit().Chip().recordExecuted = false;
    s_.powerCycle = [this] {
      s_.bench->PowerCycle();
      return true;
    };
    s_.st = std::make_unique<Station>(*s_.clock, s_.bench->Kit());
    Station& st = *s_.st;
    st.trace.enabled = false;
    st.service.RecordPath = o.recordFile;
    WireAllHandlers(st);
    ApplyStartLanguage(st, "EN");
    const Mark before = Now();
    run::RunEvent(s_, [&] { FormCreate(st, StartOptions{o.service}); });
    if (st.form.ComboBox1.ItemIndex() != o.family) {
      run::RunEvent(s_, [&] { SelectCatalogueEntry(st, o.family); });
    }
    startUp.outcome = st.kit.KitConnected ? "ok" : "fail";
    startUp.cost = Since(before);
  }

  Mark Now() const {
    return {clock_->NowUs(), clock_->waitedUs, s_.bench->Kit().LineTimeUs(), CpuMs()};
  }
  Mark Since(const Mark& before) const {
    const Mark now = Now();
    return {now.us - before.us, now.waitUs - before.waitUs, now.lineUs - before.lineUs,
            now.cpuMs - before.cpuMs};
  }

  // The readout a batch makes for its results file.
  void ReadBack(Row& row) {
    const Mark before = Now();
    row.outcome = production::ReadHeld(*s_.st) ? "ok" : "fail";
    row.cost = Since(before);
  }

  void Action(const run::Action& action, Row& row) {
    const Mark before = Now();
    const run::ActionResult r = run::RunAction(s_, action);
    row.cost = Since(before);
    row.outcome = r.outcome;
  }

  // One tick of the position monitor (Timer1), from the moment it is due.
  void PositionPoll(Row& row) {
    Station& st = *s_.st;
    run::RunEvent(s_, [&] { st.form.Image9.Click(); });
    const int64_t due = st.dispatcher.NextDueUs();
    if (!st.form.Timer1.IsEnabled() || due < 0) {
      row.outcome = "fail";
      return;
    }
    clock_->AdvanceToUs(due);
    const uint64_t ticks = st.form.Timer1.Ticks;
    const Mark before = Now();
    st.dispatcher.FireDue();
    row.cost = Since(before);
    const bool polled = st.form.Timer1.Ticks == ticks + 1 && st.form.Edit1.Text != "? ? ?";
    row.outcome = polled ? "ok" : "fail";
    run::RunEvent(s_, [&] { st.form.Image28.Click(); });
  }

 private:
  run::Session s_;
  CountingClock* clock_ = nullptr;
};

// One operation: the encoder-cli action words, or the position poll.
struct Step {
  const char* label;
  std::vector<std::string> words;  // empty: one tick of the position monitor
};

struct Script {
  const char* family;
  std::vector<Step> steps;
};

const std::vector<Script>& Scripts() {
  static const std::vector<Script> scripts{
      {"rf71",
       {{"connect", {"connect"}},
        {"set resolution 1024", {"set", "resolution", "1024"}},
        {"set direction inverted", {"set", "direction", "inverted"}},
        {"set index-length 180", {"set", "index-length", "180"}},
        {"set index-position", {"set", "index-position"}},
        {"set speed 0", {"set", "speed", "0"}},
        {"read", {"read"}},
        {"status", {"status"}},
        {"clear-errors", {"clear-errors"}},
        {"position poll (one tick)", {}},
        {"register listing (dump)", {"dump"}},
        {"register tweak ab-vtop 30", {"ab-vtop", "30"}},
        {"register tweak main-filter 30", {"main-filter", "30"}},
        {"configuration run", {"configure"}},
        {"calibration run", {"calibrate", "12345678"}}}},
      {"twa83n",
       {{"connect", {"connect"}},
        {"set resolution 2,5", {"set", "resolution", "2,5"}},
        {"set interpolation 3000", {"set", "interpolation", "3000"}},
        {"set direction inverted", {"set", "direction", "inverted"}},
        {"read", {"read"}},
        {"position poll (one tick)", {}}}},
      {"rd71",
       {{"connect", {"connect"}},
        {"set resolution 1024", {"set", "resolution", "1024"}},
        {"set hysteresis 5", {"set", "hysteresis", "5"}},
        {"set direction inverted", {"set", "direction", "inverted"}},
        {"set index-length 180", {"set", "index-length", "180"}},
        {"set output 5-30v", {"set", "output", "5-30v"}},
        {"set speed 0", {"set", "speed", "0"}},
        {"read", {"read"}},
        {"status", {"status"}},
        {"clear-errors", {"clear-errors"}},
        {"position poll (one tick)", {}}}},
  };
  return scripts;
}

std::vector<std::string> BaseArgs(const char* family, const std::string& record) {
  return {"--simulate", family, "--service", "--lang", "EN", "--record-file", record};
}

bool RunScript(const Script& script, const std::string& record, std::vector<Row>& rows) {
  const cli::ParseResult base = cli::ParseCommandLine(BaseArgs(script.family, record));
  if (!base.ok) {
    std::fprintf(stderr, "operation_bench: %s\n", base.error.c_str());
    return false;
  }
  rows.push_back({"start-up (kit connect)", script.family, "", {}});
  BenchSession session(base.options, rows.back());
  for (const Step& step : script.steps) {
    rows.push_back({step.label, script.family, "", {}});
    if (step.words.empty()) {
      session.PositionPoll(rows.back());
      continue;
    }
    std::vector<std::string> args = BaseArgs(script.family, record);
    args.insert(args.end(), step.words.begin(), step.words.end());
    const cli::ParseResult parsed = cli::ParseCommandLine(args);
    if (!parsed.ok || parsed.options.actions.size() != 1) {
      std::fprintf(stderr, "operation_bench: %s: %s\n", step.label, parsed.error.c_str());
      return false;
    }
    session.Action(parsed.options.actions.front(), rows.back());
  }
  return true;
}

// A batch that applies a set differing from the unit's parameters in four of them. The set is
// taken from a first simulated encoder changed by hand; each unit is a fresh simulated encoder.
struct BatchCase {
  const char* family;
  std::vector<std::vector<std::string>> changes;  // the four parameters that differ
};

const std::vector<BatchCase>& BatchCases() {
  static const std::vector<BatchCase> cases{
      {"rf71",
       {{"set", "resolution", "2048"},
        {"set", "direction", "inverted"},
        {"set", "index-length", "180"},
        {"set", "speed", "0"}}},
      {"twa83n",
       {{"set", "resolution", "2,5"},
        {"set", "direction", "inverted"},
        {"set", "index-length", "180"},
        {"set", "speed", "1"}}},
  };
  return cases;
}

bool OneAction(const char* family, const std::string& record, std::vector<std::string> words,
               run::Action& action) {
  std::vector<std::string> args = BaseArgs(family, record);
  args.insert(args.end(), words.begin(), words.end());
  const cli::ParseResult parsed = cli::ParseCommandLine(args);
  if (!parsed.ok || parsed.options.actions.size() != 1) {
    std::fprintf(stderr, "operation_bench: %s\n", parsed.error.c_str());
    return false;
  }
  action = parsed.options.actions.front();
  return true;
}

// Rows of one unit: start-up, connect, apply-set, the results readout, then the unit's total.
bool RunBatchUnits(const BatchCase& c, const std::string& record, const std::string& setPath,
                   int units, std::vector<Row>& rows) {
  const cli::ParseResult base = cli::ParseCommandLine(BaseArgs(c.family, record));
  if (!base.ok) return false;
  run::Action action;
  {
    Row ignored;
    BenchSession source(base.options, ignored);
    for (const auto& words : c.changes) {
      if (!OneAction(c.family, record, words, action)) return false;
      source.Action(action, ignored);
    }
    if (!OneAction(c.family, record, {"save-set", setPath}, action)) return false;
    source.Action(action, ignored);
    if (ignored.outcome != "ok") {
      std::fprintf(stderr, "operation_bench: the set of %s was not saved\n", c.family);
      return false;
    }
  }
  run::Action connect;
  run::Action apply;
  if (!OneAction(c.family, record, {"connect"}, connect) ||
      !OneAction(c.family, record, {"apply-set", setPath}, apply)) {
    return false;
  }
  for (int unit = 1; unit <= units; ++unit) {
    const size_t first = rows.size();
    rows.push_back({"unit start-up (kit connect)", c.family, "", {}});
    BenchSession session(base.options, rows.back());
    rows.push_back({"unit connect", c.family, "", {}});
    session.Action(connect, rows.back());
    rows.push_back({"unit apply-set (4 differ)", c.family, "", {}});
    session.Action(apply, rows.back());
    rows.push_back({"unit readout for the results", c.family, "", {}});
    session.ReadBack(rows.back());
    Row total{"unit total", c.family, "ok", {}};
    for (size_t r = first; r < rows.size(); ++r) {
      const Mark& m = rows[r].cost;
      total.cost.us += m.us;
      total.cost.waitUs += m.waitUs;
      total.cost.lineUs += m.lineUs;
      total.cost.cpuMs += m.cpuMs;
      if (rows[r].outcome != "ok") total.outcome = "fail";
    }
    rows.push_back(total);
    // Only the last unit's rows are kept: every unit takes the same clock time.
    if (unit < units) rows.resize(first);
  }
  return true;
}

double Ms(int64_t us) {
  return static_cast<double>(us) / 1000.0;
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf("%-30s %-7s %-8s %10s %10s %10s %9s %9s %8s\n", "operation", "family", "outcome",
              "time ms", "floor ms", "waits ms", "line ms", "idle ms", "cpu ms");
  for (const Row& r : rows) {
    const Mark& c = r.cost;
    const int64_t floorUs = c.waitUs + c.lineUs;
    std::printf("%-30s %-7s %-8s %10.1f %10.1f %10.1f %9.1f %9.1f %8.2f\n", r.operation.c_str(),
                r.family.c_str(), r.outcome.c_str(), Ms(c.us), Ms(floorUs), Ms(c.waitUs),
                Ms(c.lineUs), Ms(c.us - floorUs), c.cpuMs);
  }
}

// A batch unit's host time next to its floor: the share the host adds to the line's own time.
void PrintUnitOverhead(const std::vector<Row>& rows) {
  std::printf("\n%-8s %12s %12s %12s %10s %12s\n", "family", "unit ms", "floor ms", "idle ms",
              "cpu ms", "cpu / floor");
  for (const Row& r : rows) {
    if (r.operation != "unit total") continue;
    const Mark& c = r.cost;
    const int64_t floorUs = c.waitUs + c.lineUs;
    std::printf("%-8s %12.1f %12.1f %12.1f %10.2f %11.3f%%\n", r.family.c_str(), Ms(c.us),
                Ms(floorUs), Ms(c.us - floorUs), c.cpuMs,
                floorUs > 0 ? 100.0 * c.cpuMs / Ms(floorUs) : 0.0);
  }
}

int Run(int argc, char** argv) {
  int repeat = 5;
  if (argc == 3 && std::string(argv[1]) == "--repeat") {
    repeat = std::atoi(argv[2]);
  } else if (argc != 1) {
    repeat = 0;
  }
  if (repeat < 1) {
    std::fprintf(stderr, "usage: operation_bench [--repeat N]   (N from 1)\n");
    return 2;
  }
  const std::string record =
      (std::filesystem::temp_directory_path() /
       ("operation_bench_" + std::to_string(static_cast<long>(::getpid())) + ".txt"))
          .string();
  const std::string setPath = record + ".set.json";
  std::vector<std::vector<Row>> runs;
  for (int i = 0; i < repeat; ++i) {
    std::vector<Row> rows;
    for (const Script& script : Scripts()) {
      if (!RunScript(script, record, rows)) return 1;
    }
    for (const BatchCase& c : BatchCases()) {
      if (!RunBatchUnits(c, record, setPath, 3, rows)) return 1;
    }
    runs.push_back(std::move(rows));
  }
  std::filesystem::remove(record);
  std::filesystem::remove(setPath);
  // The median CPU time of each row over the runs; the clock times are the same in every run.
  std::vector<Row> table = runs.front();
  for (size_t r = 0; r < table.size(); ++r) {
    std::vector<double> cpu;
    for (const auto& run : runs) cpu.push_back(run[r].cost.cpuMs);
    std::sort(cpu.begin(), cpu.end());
    table[r].cost.cpuMs = cpu[cpu.size() / 2];
  }
  PrintTable(table);
  PrintUnitOverhead(table);
  std::printf(
      "\nfloor = waits (the fixed sleeps of the operation) + line (the simulated kit's line time:\n"
      "clocked bits at the divisor's bit period, pin commands, %lld us per read round trip);\n"
      "idle = time the operation spent waiting for its timer ticks; cpu = host CPU time, median of "
      "%d runs.\n",
      static_cast<long long>(sim::kUsbRoundTripUs), repeat);
  return 0;
}

}  // namespace
}  // namespace enc::bench

int main(int argc, char** argv) {
  return enc::bench::Run(argc, argv);
}
