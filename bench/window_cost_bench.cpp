// What the window costs the host: process CPU time and wake-ups (voluntary context switches) per
// second of wall time, with the simulated kit in real time (the system clock: waits and line time
// really pass), during each operation and while nothing but the position monitor runs. Every phase
// runs --repeat times; the figures are the medians. Run it on a real X server (it says which
// platform it ran on):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" window_cost_bench --repeat 5 --seconds 10
//
// --sliced-waits makes the handlers' waits sleep in 5 ms slices with the window served between
// them, instead of waiting in the window's event loop as the program does. --only WORD measures
// only the phases whose name holds WORD (the others still run, to reach them). --paints also
// counts the paint events of each phase by widget, to see what a phase repaints. --shared-memory
// sends the repaints to the X server through shared memory, as the program did before.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/lang.h"
#include "bench/median.h"
#include "app/startup.h"
#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
#include "qt/form_window.h"
#include "qt/program.h"
#include "sim/sim_encoders.h"

namespace enc::bench {
namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long WakeUps() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_nvcsw;
}

struct Sample {
  double wallS = 0;
  double cpuS = 0;
  long wakeUps = 0;
};

Sample Measure(const std::function<void()>& work) {
  QElapsedTimer wall;
  const double cpu0 = ProcessCpuSeconds();
  const long wake0 = WakeUps();
  wall.start();
  work();
  Sample s;
  s.wallS = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
  s.cpuS = ProcessCpuSeconds() - cpu0;
  s.wakeUps = WakeUps() - wake0;
  return s;
}

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Counts paint events by the painted widget's name (its class when it has none).
class PaintCounter : public QObject {
 public:
  std::map<std::string, long> counts;
  bool on = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (on && event->type() == QEvent::Paint && watched->isWidgetType()) {
      QObject* named = watched;
      // A scroll area's viewport is named by its area.
      if (named->objectName().isEmpty() && named->parent() != nullptr) named = named->parent();
      const QString name = named->objectName().isEmpty()
                               ? QString::fromLatin1(named->metaObject()->className())
                               : named->objectName();
      ++counts[name.toStdString()];
    }
    return false;
  }
};

struct Phase {
  std::string name;
  std::map<std::string, long> paints;
  std::vector<double> wallMs, cpuMs, share, wakes;
  void Add(const Sample& s) {
    wallMs.push_back(s.wallS * 1000);
    cpuMs.push_back(s.cpuS * 1000);
    share.push_back(s.wallS > 0 ? 100 * s.cpuS / s.wallS : 0);
    wakes.push_back(s.wallS > 0 ? static_cast<double>(s.wakeUps) / s.wallS : 0);
  }
};

int Run(int argc, char** argv) {
  int repeat = 5;
  int seconds = 10;
  bool sliced = false;
  bool paints = false;
  bool sharedMemory = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    if (a == "--seconds" && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
    if (a == "--sliced-waits") sliced = true;
    if (a == "--paints") paints = true;
    if (a == "--only" && i + 1 < argc) only = argv[++i];
    if (a == "--shared-memory") sharedMemory = true;
  }
  // As the program does: repaints travel in the X requests (--shared-memory: through shared
  // memory, as before).
  if (!sharedMemory) qt::PrepareDisplay();
  QApplication app(argc, argv);
  PaintCounter counter;
  if (paints) app.installEventFilter(&counter);

  SystemClock clock;
  sim::SimBench bench(clock, 1);
  bench.SetSpeedRpm(60);
  bench.Kit().SetCallLogLimit(0);
  bench.Kit().Chip().recordExecuted = false;
  Station st(clock, bench.Kit());
  st.trace.enabled = false;
  WireAllHandlers(st);
  ApplyStartLanguage(st, "EN");
  std::vector<Phase> phases;
  bool ok = true;
  {
    qt::FormWindow window(st);
    // As the program waits: in the window's own event loop until the wait's end. With
    // --sliced-waits, in 5 ms slices with the window served between them, for comparison.
    if (sliced) {
      clock.SetIdleHook([&window] { window.Idle(); });
    } else {
      clock.SetIdleWait([&window](int64_t untilUs) { window.WaitUntil(untilUs); });
    }
    window.show();
    window.Post([&] { FormCreate(st, StartOptions{true}); });
    window.Post([&] { SelectCatalogueEntry(st, 1); });
    window.StartTicks();
    RunEventsFor(500);
    const auto steps = [&](const std::vector<std::string>& list) {
      for (const std::string& step : list) {
        if (const Result<> done = qt::RunStep(window, st, step); !done) {
          std::fprintf(stderr, "window_cost_bench: %s\n", done.Why().en.c_str());
          ok = false;
        }
      }
    };
    const auto phase = [&](const std::string& name) -> Phase& {
      for (Phase& p : phases) {
        if (p.name == name) return p;
      }
      phases.push_back(Phase{name, {}, {}, {}, {}, {}});
      return phases.back();
    };
    // Measures a phase unless --only leaves it out (it still runs).
    const auto measure = [&](const std::string& name, const std::function<void()>& work) {
      if (!only.empty() && name.find(only) == std::string::npos) return work();
      counter.counts.clear();
      counter.on = true;
      const Sample s = Measure(work);
      counter.on = false;
      Phase& p = phase(name);
      p.Add(s);
      for (const auto& [widget, n] : counter.counts) p.paints[widget] += n;
    };
    for (int r = 0; r < repeat; ++r) {
      measure("connect", [&] { steps({"click:Button2"}); });
      measure("read status", [&] { steps({"click:Button4"}); });
      measure("resolution 1024", [&] { steps({"type:Edit2=1024", "key:Edit2=enter"}); });
      // The service page is painted before the listing starts: its first paint is the page's.
      steps({"click:Button11"});
      RunEventsFor(300);
      measure("register listing", [&] { steps({"click:Button10"}); });
      steps({"click:Button15"});
      measure("nothing runs", [&] { RunEventsFor(seconds * 1000); });
      steps({"click:Image9"});
      RunEventsFor(300);
      measure("monitor, no operation", [&] { RunEventsFor(seconds * 1000); });
      window.OpenLiveView();
      RunEventsFor(300);
      measure("monitor and live view", [&] { RunEventsFor(seconds * 1000); });
      window.LiveViewWindow()->close();
      steps({"click:Image28"});
      RunEventsFor(300);
    }
    clock.SetIdleHook(nullptr);
    clock.SetIdleWait(nullptr);
  }
  st.dispatcher.Run([&] { FormDestroy(st); });

  std::printf("platform %s, %d repeats (medians), %d s for each phase that waits, %s\n",
              qPrintable(QGuiApplication::platformName()), repeat, seconds,
              sliced ? "waits in 5 ms slices" : "waits in the window's event loop");
  std::printf("%-24s %10s %10s %12s %12s\n", "phase (real time)", "wall ms", "cpu ms",
              "cpu % core", "wake-ups/s");
  for (const Phase& p : phases) {
    std::printf("%-24s %10.1f %10.2f %12.2f %12.1f\n", p.name.c_str(), Median(p.wallMs),
                Median(p.cpuMs), Median(p.share), Median(p.wakes));
  }
  if (paints) {
    std::printf("\npaint events per repeat, by widget\n");
    for (const Phase& p : phases) {
      std::printf("%s:", p.name.c_str());
      for (const auto& [widget, n] : p.paints) {
        std::printf(" %s %.1f", widget.c_str(), static_cast<double>(n) / static_cast<double>(repeat));
      }
      std::printf("\n");
    }
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace enc::bench

int main(int argc, char** argv) {
  return enc::bench::Run(argc, argv);
}
