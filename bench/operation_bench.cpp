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
#include "cli/actions.h"
#include "cli/options.h"
#include "cli/session.h"
#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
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
  BenchSession(const cli::Options& o, Row& startUp) {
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
    cli::RunEvent(s_, [&] { FormCreate(st, StartOptions{o.service}); });
    if (st.form.ComboBox1.ItemIndex() != o.family) {
      cli::RunEvent(s_, [&] { SelectCatalogueEntry(st, o.family); });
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

  void Action(const cli::Action& action, Row& row) {
    const Mark before = Now();
    const cli::ActionResult r = cli::RunAction(s_, action);
    row.cost = Since(before);
    row.outcome = r.outcome;
  }

  // One tick of the position monitor (Timer1), from the moment it is due.
  void PositionPoll(Row& row) {
    Station& st = *s_.st;
    cli::RunEvent(s_, [&] { st.form.Image9.Click(); });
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
    cli::RunEvent(s_, [&] { st.form.Image28.Click(); });
  }

 private:
  cli::Session s_;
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
  std::vector<std::vector<Row>> runs;
  for (int i = 0; i < repeat; ++i) {
    std::vector<Row> rows;
    for (const Script& script : Scripts()) {
      if (!RunScript(script, record, rows)) return 1;
    }
    runs.push_back(std::move(rows));
  }
  std::filesystem::remove(record);
  // The median CPU time of each row over the runs; the clock times are the same in every run.
  std::vector<Row> table = runs.front();
  for (size_t r = 0; r < table.size(); ++r) {
    std::vector<double> cpu;
    for (const auto& run : runs) cpu.push_back(run[r].cost.cpuMs);
    std::sort(cpu.begin(), cpu.end());
    table[r].cost.cpuMs = cpu[cpu.size() / 2];
  }
  PrintTable(table);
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
