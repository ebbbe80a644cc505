// How long the window goes without painting while operations run, with the simulated kit in real
// time (the system clock: waits and line time really pass). The window is built as the program
// builds it, shown first, then the start-up runs. A probe timer asks for a repaint every 10 ms, as
// an exposed or animated window would; the longest gap between two paint events of the window is
// the longest time it could not paint. Runs on Qt's offscreen platform unless another is set.
//
//   repaint_probe
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/lang.h"
#include "app/startup.h"
#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
#include "qt/form_window.h"
#include "qt/program.h"
#include "sim/sim_encoders.h"

namespace enc::bench {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int kRepaintAskMs = 10;
constexpr double kGapGoalMs = 25;
constexpr double kFirstPaintGoalMs = 200;

double MsBetween(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Paint events of one window, with their times.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget& window) : window_(window) {}
  std::vector<Steady::time_point> paints;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == &window_) paints.push_back(Steady::now());
    return false;
  }

 private:
  QWidget& window_;
};

struct Phase {
  std::string name;
  double ms = 0;
  size_t paints = 0;
  double longestGapMs = 0;
};

// The longest stretch of [from, to] without a paint, and the paints in it.
Phase Measure(const std::string& name, const std::vector<Steady::time_point>& paints,
              Steady::time_point from, Steady::time_point to) {
  Phase p{name, MsBetween(from, to), 0, 0};
  Steady::time_point last = from;
  for (const Steady::time_point t : paints) {
    if (t < from || t > to) continue;
    ++p.paints;
    p.longestGapMs = std::max(p.longestGapMs, MsBetween(last, t));
    last = t;
  }
  p.longestGapMs = std::max(p.longestGapMs, MsBetween(last, to));
  return p;
}

struct Probe {
  Probe(Station& station, qt::FormWindow& w, PaintLog& l) : st(station), window(w), log(l) {}
  Station& st;
  qt::FormWindow& window;
  PaintLog& log;
  std::vector<Phase> phases;
  bool ok = true;

  void Run(const std::string& name, const std::function<void()>& work) {
    const Steady::time_point from = Steady::now();
    work();
    phases.push_back(Measure(name, log.paints, from, Steady::now()));
  }
  // Operator steps as the scripted window runs them (see RunStep).
  void Steps(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      if (const Result<> done = qt::RunStep(window, st, step); !done) {
        std::fprintf(stderr, "repaint_probe: %s\n", done.Why().en.c_str());
        ok = false;
      }
    }
  }
};

int Run(int argc, char** argv, Steady::time_point start) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qt::PrepareDisplay();  // as the program: repaints in the X requests
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  QApplication::setFont(font);

  SystemClock clock;
  sim::SimBench bench(clock, 1);
  bench.Kit().Chip().recordExecuted = false;
  Station st(clock, bench.Kit());
  WireAllHandlers(st);
  ApplyStartLanguage(st, "EN");
  {
    qt::FormWindow window(st);
    PaintLog log(window);
    window.installEventFilter(&log);
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, &window, [&window] { window.update(); });
    ask.start(kRepaintAskMs);
    clock.SetIdleWait([&window](int64_t untilUs) { window.WaitUntil(untilUs); });
    window.Refresh();
    window.Centre();
    window.show();
    Probe p(st, window, log);
    QTimer::singleShot(0, &window, [&] {
      p.Run("start-up (kit connect)", [&] {
        window.Post([&] { FormCreate(st, StartOptions{true}); });
        window.Post([&] { SelectCatalogueEntry(st, 1); });
        window.StartTicks();
      });
      p.Run("connect rf71", [&] { p.Steps({"click:Button2"}); });
      p.Run("resolution change 1024", [&] { p.Steps({"type:Edit2=1024", "key:Edit2=enter"}); });
      p.Steps({"click:Button11"});
      p.Run("register listing", [&] { p.Steps({"click:Button10"}); });
      app.quit();
    });
    app.exec();
    clock.SetIdleWait(nullptr);
    st.dispatcher.Run([&] { FormDestroy(st); });

    const double firstPaintMs = log.paints.empty() ? -1 : MsBetween(start, log.paints.front());
    std::printf("%-26s %10s %8s %16s\n", "phase (real time)", "ms", "paints", "longest gap ms");
    double worst = 0;
    for (const Phase& ph : p.phases) {
      std::printf("%-26s %10.1f %8zu %16.1f\n", ph.name.c_str(), ph.ms, ph.paints,
                  ph.longestGapMs);
      worst = std::max(worst, ph.longestGapMs);
    }
    std::printf("\nfirst paint %.1f ms after the program started (goal: within %.0f ms)\n",
                firstPaintMs, kFirstPaintGoalMs);
    std::printf("longest gap between repaints %.1f ms (goal: at most %.0f ms)\n", worst,
                kGapGoalMs);
    if (!p.ok || firstPaintMs < 0) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace enc::bench

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  return enc::bench::Run(argc, argv, start);
}
