// The host CPU a 40 ms read from a real kit costs the window, on the system clock, with a stand-in
// driver whose read sleeps as a real one does (until the answer has come or its timeout is up).
// Two ways of waiting are compared: polling the driver's queue every millisecond with the idle
// hook before and after each sleep (as reads used to wait), and SlicedReads (the read sleeps in
// the driver ten milliseconds at a time, the idle hook runs between slices). The idle hook does
// what a window's does when nothing changed: a look at the clock. Medians of --repeat reads.
//
//   read_cost_bench [--repeat 50] [--wait-ms 40]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "kit/clock.h"
#include "kit/no_kit_driver.h"
#include "kit/sliced_reads.h"

namespace enc::bench {
namespace {

using Steady = std::chrono::steady_clock;

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// The answer comes waitMs after Arm(); a read sleeps until it has come or its timeout is up.
class SleepingDriver : public NoKitDriver {
 public:
  void Arm(int waitMs) {
    arrival_ = Steady::now() + std::chrono::milliseconds(waitMs);
    taken_ = false;
  }
  FtStatus SetTimeouts(FtHandle, uint32_t readMs, uint32_t) override {
    timeoutMs_ = readMs;
    return FT_OK;
  }
  FtStatus GetQueueStatus(FtHandle, uint32_t* waiting) override {
    *waiting = !taken_ && Steady::now() >= arrival_ ? kAnswer : 0;
    return FT_OK;
  }
  FtStatus Read(FtHandle, void*, uint32_t wanted, uint32_t* got) override {
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs_);
    if (!taken_) std::this_thread::sleep_until(std::min(arrival_, deadline));
    const bool there = !taken_ && Steady::now() >= arrival_;
    *got = there ? std::min(wanted, kAnswer) : 0;
    if (there) taken_ = true;
    return FT_OK;
  }
  static constexpr uint32_t kAnswer = 50;

 private:
  Steady::time_point arrival_;
  uint32_t timeoutMs_ = 300;
  bool taken_ = true;
};

// The old way: poll the queue, sleep a millisecond between polls.
FtStatus PolledRead(D2xx& driver, Clock& clock, uint32_t wanted, uint8_t* buffer, uint32_t* got) {
  const int64_t end = clock.NowUs() + 300'000;
  for (;;) {
    uint32_t waiting = 0;
    if (driver.GetQueueStatus(1, &waiting) != FT_OK || waiting >= wanted) break;
    if (clock.NowUs() >= end) break;
    clock.SleepMs(1);
  }
  return driver.Read(1, buffer, wanted, got);
}

struct Result {
  double cpuMs = 0;
  double wallMs = 0;
  double idleCalls = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class ReadFn>
Result Measure(int repeat, int waitMs, SleepingDriver& driver, long& idleCalls, ReadFn read) {
  std::vector<double> cpu, wall, idle;
  for (int i = 0; i < repeat; ++i) {
    uint8_t buffer[SleepingDriver::kAnswer];
    uint32_t got = 0;
    driver.Arm(waitMs);
    const long idle0 = idleCalls;
    const double cpu0 = CpuMs();
    const Steady::time_point t0 = Steady::now();
    read(buffer, &got);
    wall.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    cpu.push_back(CpuMs() - cpu0);
    idle.push_back(static_cast<double>(idleCalls - idle0));
    if (got != SleepingDriver::kAnswer) std::fprintf(stderr, "read_cost_bench: short read\n");
  }
  return Result{Median(cpu), Median(wall), Median(idle)};
}

}  // namespace
}  // namespace enc::bench

int main(int argc, char** argv) {
  using namespace enc;
  using namespace enc::bench;
  int repeat = 50;
  int waitMs = 40;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat") repeat = std::max(1, std::atoi(argv[++i]));
    if (a == "--wait-ms") waitMs = std::max(1, std::atoi(argv[++i]));
  }
  SystemClock clock;
  long idleCalls = 0;
  int64_t lastLookUs = 0;
  clock.SetIdleHook([&] {
    ++idleCalls;
    lastLookUs = clock.NowUs();
  });
  SleepingDriver driver;
  SlicedReads sliced(driver, clock);
  sliced.SetTimeouts(1, 300, 300);

  const Result polled = Measure(repeat, waitMs, driver, idleCalls, [&](uint8_t* b, uint32_t* got) {
    PolledRead(driver, clock, SleepingDriver::kAnswer, b, got);
  });
  const Result slept = Measure(repeat, waitMs, driver, idleCalls, [&](uint8_t* b, uint32_t* got) {
    sliced.Read(1, b, SleepingDriver::kAnswer, got);
  });
  std::printf("a %d ms read, median of %d (idle hook: a look at the clock)\n", waitMs, repeat);
  std::printf("%-34s %9s %9s %11s %12s\n", "wait", "wall ms", "cpu ms", "cpu % core",
              "idle calls");
  const auto row = [](const char* name, const Result& r) {
    std::printf("%-34s %9.2f %9.3f %11.2f %12.0f\n", name, r.wallMs, r.cpuMs,
                100 * r.cpuMs / r.wallMs, r.idleCalls);
  };
  row("polling every 1 ms (before)", polled);
  row("sleeping in the driver, 10 ms", slept);
  return lastLookUs < 0 ? 1 : 0;
}
