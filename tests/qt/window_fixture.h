// A window over a station on a virtual clock with the simulated kit, built as the program builds
// it, shown on the offscreen platform.
#pragma once

#include <QApplication>
#include <QString>
#include <memory>
#include <vector>

#include "app/startup.h"
#include "form/station.h"
#include "kit/clock.h"
#include "qt/form_window.h"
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

}  // namespace enc::test
