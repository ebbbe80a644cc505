// The window's peak memory over a long run of the position monitor with the live view open, on the
// simulated kit as the window program builds it, on the virtual clock (hours pass in seconds).
// Every simulated second the window refreshes and runs its events, as it would on screen. Prints
// the peak resident set size; compare a short run with a long one (bench/memory_bench.sh does):
//
//   window_memory_bench SECONDS
#include <QApplication>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/lang.h"
#include "app/startup.h"
#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
#include "qt/form_window.h"
#include "sim/sim_encoders.h"

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::max(1L, std::atol(argv[1])) : 10;
  QApplication app(argc, argv);
  enc::VirtualClock clock;
  enc::sim::SimBench bench(clock, 1);
  bench.SetSpeedRpm(60);
  // As the window program sets the simulated kit up.
  bench.Kit().SetCallLogLimit(0);
  bench.Kit().Chip().recordExecuted = false;
  enc::Station st(clock, bench.Kit());
  st.trace.enabled = false;
  enc::WireAllHandlers(st);
  enc::ApplyStartLanguage(st, "EN");
  size_t polls = 0;
  {
    enc::qt::FormWindow window(st);
    window.show();
    window.Post([&] { enc::FormCreate(st, enc::StartOptions{false}); });
    window.Post([&] { enc::SelectCatalogueEntry(st, 1); });
    window.Post([&] { st.form.Button2.Click(); });
    window.Post([&] { st.form.Image9.Click(); });
    window.OpenLiveView();
    for (long s = 0; s < seconds; ++s) {
      st.dispatcher.RunFor(1000);
      window.Refresh();
      QApplication::processEvents();
    }
    polls = st.form.Timer1.Ticks;
  }
  st.dispatcher.Run([&] { enc::FormDestroy(st); });
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  std::printf("simulated %ld s, %zu polls, peak RSS %ld KiB\n", seconds, polls, use.ru_maxrss);
  return polls > 0 ? 0 : 1;
}
