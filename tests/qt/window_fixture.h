// A window over a station on a virtual clock with the simulated kit, built as the program builds
// it, shown on the platform the test runs on (offscreen, or an X server).
#pragma once

#include <QApplication>
#include <QLabel>
#include <QString>
#include <memory>
#include <vector>

#include "app/startup.h"
#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
#include "qt/form_window.h"
#include "qt/live_view.h"
#include "sim/sim_encoders.h"

namespace enc::test {

struct WindowBench {
  explicit WindowBench(bool service = false, int entry = 1) : bench(clock, entry) {
    WireAllHandlers(st);
    st.dispatcher.Run([&] { FormCreate(st, StartOptions{service}); });
    window = std::make_unique<qt::FormWindow>(st);
    window->SetErrorSink([this](const QString& title, const QString& text) {
      errorTitles.push_back(title);
      errors.push_back(text);
    });
    window->show();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
  }

  template <class W>
  W* Widget(const char* name) const {
    return qobject_cast<W*>(window->WidgetOf(name));
  }

  VirtualClock clock;
  sim::SimBench bench;
  Station st{clock, bench.Kit()};
  TForm1& f = st.form;
  std::unique_ptr<qt::FormWindow> window;
  std::vector<QString> errorTitles;
  std::vector<QString> errors;
};

// A connected RF71 with its shaft turning and the monitor on, the view open.
struct TurningShaft : WindowBench {
  explicit TurningShaft(double rpm) {
    bench.SetSpeedRpm(rpm);
    window->Post([&] { f.Image1.Click(); });  // English
    window->Post([&] { f.Button1.Click(); });  // the kit
    window->Post([&] { SelectCatalogueEntry(st, 1); });
    window->Post([&] { f.Button2.Click(); });
    window->Post([&] { f.Image9.Click(); });
    view = window->OpenLiveView();
  }
  // The polls of ms of virtual time, then the refresh the window makes after its ticks.
  void RunFor(uint32_t ms) {
    st.dispatcher.RunFor(ms);
    window->Refresh();
  }
  QString Text(const char* name) const {
    return view->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }
  // The current value, the first number after the trace's name.
  double Current(const char* name) const {
    return Text(name).section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0)
        .toDouble();
  }
  qt::LiveView* view = nullptr;
};

}  // namespace enc::test
