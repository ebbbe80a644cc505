// The CPU cost of the live view: the window on the simulated kit in real time, the position
// monitor on and a turning shaft, first with the view closed, then with it open. Prints the
// process CPU time per second of wall time of each phase and their difference, the share of one
// core the view costs.
//   QT_QPA_PLATFORM=offscreen live_view_bench [SECONDS_PER_PHASE]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/lang.h"
#include "app/startup.h"
#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
#include "qt/form_window.h"
#include "sim/sim_encoders.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds per wall second while the event loop runs for ms.
double CpuShare(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  QElapsedTimer wall;
  const double cpu0 = ProcessCpuSeconds();
  wall.start();
  loop.exec();
  return (ProcessCpuSeconds() - cpu0) / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::stoi(argv[1])) : 10;
  QApplication app(argc, argv);
  enc::SystemClock clock;
  enc::sim::SimBench bench(clock, 1);
  bench.SetSpeedRpm(60);
  enc::Station st(clock, bench.Kit());
  enc::WireAllHandlers(st);
  enc::ApplyStartLanguage(st, "en");
  {
    enc::qt::FormWindow window(st);
    clock.SetIdleHook([&window] { window.Idle(); });
    window.show();
    window.Post([&] { enc::FormCreate(st, enc::StartOptions{false}); });
    window.Post([&] { st.form.Button1.Click(); });
    window.Post([&] { enc::SelectCatalogueEntry(st, 1); });
    window.Post([&] { st.form.Button2.Click(); });
    window.Post([&] { st.form.Image9.Click(); });
    window.StartTicks();
    CpuShare(1000);  // settle
    const size_t before = st.monitor.Samples.size();
    const double closed = CpuShare(seconds * 1000);
    window.OpenLiveView();
    const double open = CpuShare(seconds * 1000);
    const size_t polls = st.monitor.Samples.size() - before;
    std::printf("polls: %zu in %d s\n", polls, 2 * seconds);
    std::printf("cpu, view closed: %.2f %% of one core\n", closed * 100);
    std::printf("cpu, view open:   %.2f %% of one core\n", open * 100);
    std::printf("the view costs:   %.2f %% of one core\n", (open - closed) * 100);
    clock.SetIdleHook(nullptr);
  }
  st.dispatcher.Run([&] { enc::FormDestroy(st); });
  return 0;
}
