#include "qt/program.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QStyleFactory>
#include <QTimer>
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "kit/capture/capture_d2xx.h"
#include "kit/drivers.h"
#include "kit/no_kit_driver.h"
#include "kit/sliced_reads.h"
#include "monitor/monitor.h"
#include "rules/model_kind.h"
#include "sim/sim_encoders.h"
#include "app/lang.h"
#include "app/version.h"
#include "qt/form_window.h"
#include "qt/live_view.h"
#include "qt/logo_menu.h"
#include "qt/model_widgets.h"
#include "qt/options.h"
#include "qt/window_settings.h"
#include "app/startup.h"
#include "form/station.h"
#include "connect/family.h"

namespace enc::qt {

namespace {

// The simulated shaft turns slowly so that the live position visibly moves.
constexpr double kSimulatedRpm = 6.0;

bool ParseInt(const std::string& s, int& value) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Window {
  explicit Window(const WindowOptions& o) : options(o) {}
  const WindowOptions& options;
  SystemClock clock;
  std::unique_ptr<sim::SimBench> bench;
  DriverChoice choice;
  std::unique_ptr<SlicedReads> sliced;
  std::unique_ptr<capture::CaptureD2xx> capture;
  NoKitDriver noKit;

  // The options' faults of one kind; the names were checked with the options.
  bool ApplyFaults(bool countingFaults) {
    for (const std::string& fault : options.faults) {
      if (CountsFromStartUpEnd(fault) != countingFaults) continue;
      if (!bench->ApplyFault(fault)) return false;
    }
    return true;
  }

  D2xx& OpenKitDriver(int simulatedEntry) {
    if (options.simulate) {
      bench = std::make_unique<sim::SimBench>(clock, simulatedEntry);
      bench->SetSpeedRpm(kSimulatedRpm);
      // The window keeps no record of the simulated kit's traffic: a day of monitoring costs the
      // memory a minute does.
      bench->Kit().SetCallLogLimit(0);
      for (size_t i = 0; i < bench->Kit().DeviceCountAttached(); ++i) {
        bench->Kit().Chip(i).recordExecuted = false;
      }
      // Faults that count calls count from the end of start-up; the others hold from the start.
      if (!ApplyFaults(false)) throw std::runtime_error("--sim-fault");
      return bench->Kit();
    }
    choice = OpenDriver(options.driver);
    if (choice.driver) {
      // A real kit's read blocks until the chip has clocked the answer in: wait in slices so
      // the window stays painted.
      sliced = std::make_unique<SlicedReads>(*choice.driver, clock);
      return *sliced;
    }
    noKit = NoKitDriver(reason::DriverMissing(choice.message));
    return noKit;
  }
};

// What a widget shows. On a real display, the screen's own picture of its window once it has been
// painted there (what the operator sees); elsewhere the widget's rendering of itself.
QPixmap Picture(QWidget& shown) {
  QScreen* screen = shown.screen();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || screen == nullptr) {
    return shown.grab();
  }
  shown.raise();
  // Bounded: a window the server never shows is taken as Qt renders it.
  QWindow* handle = shown.windowHandle();
  for (int i = 0; i < 100 && (handle == nullptr || !handle->isExposed()); ++i) RunEventsFor(20);
  if (handle == nullptr || !handle->isExposed()) return shown.grab();
  RunEventsFor(200);  // its paint reaches the server
  const QRect area(shown.mapToGlobal(QPoint(0, 0)), shown.size());
  return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

int SaveScreenshot(FormWindow& window, Station& st, const WindowOptions& o) {
  for (const std::string& step : o.steps) {
    std::string error;
    if (!RunStep(window, st, step, error)) {
      std::cerr << "encoder: " << error << "\n";
      return 2;
    }
  }
  RunEventsFor(50);
  window.Refresh();
  // With the live view or a verify report opened by a step, the picture is of that.
  QWidget* shown = &window;
  if (LiveView* view = window.LiveViewWindow(); view != nullptr && view->isVisible()) shown = view;
  if (QDialog* report = window.Menu().Report(); report != nullptr && report->isVisible()) {
    shown = report;
  }
  // Production page: with the page opened by a step, the picture is of the page.
  if (QWidget* page = window.Menu().Production(); page != nullptr && page->isVisible()) shown = page;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  std::string why = "the picture could not be made";
  if (!Picture(*shown).save(&buffer, "PNG") ||
      !WriteWholeFile(QString::fromStdString(o.screenshot), png, &why)) {
    std::cerr << "encoder: cannot write " << o.screenshot << ": " << why << "\n";
    return 1;
  }
  return 0;
}

int RunWindow(QApplication& app, const WindowOptions& o, WindowSettings& settings) {
  Window parts(o);
  // Without a family named, the simulated kit carries the family used last.
  const int entry = o.familyGiven ? o.simulateEntry : settings.Family().value_or(o.simulateEntry);
  D2xx* driver = &parts.OpenKitDriver(entry);
  if (!o.capture.empty()) {
    std::string error;
    const int64_t epochUs = QDateTime::currentMSecsSinceEpoch() * 1000 - parts.clock.NowUs();
    parts.capture = capture::CaptureD2xx::Open(*driver, parts.clock, o.capture, error, epochUs);
    if (parts.capture == nullptr) {
      std::cerr << "encoder: " << error << "\n";
      return 1;
    }
    driver = parts.capture.get();
  }
  Station st(parts.clock, *driver);
  // Nothing in the window reads the link trace: it is not kept.
  st.trace.enabled = false;
  if (parts.capture) parts.capture->SetLog([&st](const std::string& line) { st.Log(line); });
  WireAllHandlers(st);
  // The language component is loaded with the window, before its creation handler runs.
  // The language chosen on the command line, else the one the window had last, else the system's.
  std::string language = o.lang;
  if (language.empty() && o.screenshot.empty()) language = settings.Language().toStdString();
  if (language.empty()) language = SystemLanguage();
  ApplyStartLanguage(st, language);
  if (!parts.choice.message.empty()) st.Log(parts.choice.message);
  parts.choice.AttachLog([&st](const std::string& line) { st.Log(line); });
  struct DetachLog {
    const DriverChoice& choice;
    ~DetachLog() { choice.AttachLog(nullptr); }
  } detachLog{parts.choice};

  int result = 0;
  {
    FormWindow window(st);
    // Production page: its runs work on the kits the options name.
    window.Menu().SetProductionBase(ProductionBaseOf(o, entry));
    // A scripted picture neither reads nor changes what the operator's window remembers.
    if (o.screenshot.empty()) window.SetSettings(&settings);
    if (!o.screenshot.empty()) {
      window.SetErrorSink([](const QString& title, const QString& text) {
        std::cerr << title.toStdString() << ": " << text.toStdString() << "\n";
      });
    }
    // A scripted picture leaves the operator's log alone unless it is asked for.
    if (o.screenshot.empty() || !o.log.empty()) window.OpenRunLog(o.log);
    parts.clock.SetIdleWait([&window](int64_t untilUs) { window.WaitUntil(untilUs); });
    const std::optional<QPoint> place =
        o.screenshot.empty() ? settings.Place() : std::optional<QPoint>();
    ShowStarted(window, st, StartOptions{o.service}, place, [&] {
      if (o.simulate) window.Post([&] { SelectCatalogueEntry(st, entry); });
      if (o.simulate && !parts.ApplyFaults(true)) {
        window.ShowError(window.windowTitle(), QStringLiteral("--sim-fault"));
      }
      window.PlaceAt(place);
      window.StartTicks();
      if (!o.screenshot.empty()) {
        result = SaveScreenshot(window, st, o);
        app.quit();
      }
    });
    app.exec();
    parts.clock.SetIdleWait(nullptr);
  }
  st.dispatcher.Run([&] { FormDestroy(st); });
  return result;
}

}  // namespace

void ShowStarted(FormWindow& window, Station& st, const StartOptions& options,
                 const std::optional<QPoint>& place, std::function<void()> started) {
  window.Post([&st, options] { StartUpLayout(st, options); });
  window.PlaceAt(place);
  window.show();
  window.AfterFirstPaint([&window, &st, started = std::move(started)] {
    window.PostUnseen([&st] { StartUpKitSearch(st); });
    if (started) started();
  });
}

bool RunStep(FormWindow& window, Station& st, const std::string& step, std::string& error) {
  const size_t colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  const size_t eq = rest.find('=');
  const std::string name = rest.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
  error = "bad step '" + step + "'";

  if (verb == "wait") {
    int ms = 0;
    if (!ParseInt(rest, ms) || ms < 0) return false;
    RunEventsFor(ms);
    return true;
  }
  if (step == "open:LiveView") {
    window.OpenLiveView();
    return true;
  }
  if (verb == "menu" && !value.empty() && (name == "save-set" || name == "apply-set")) {
    if (name == "save-set") {
      window.Menu().SaveTo(QString::fromStdString(value));
    } else {
      window.Menu().ApplyFrom(QString::fromStdString(value));
    }
    return true;
  }
  // Production page: "production:open", then its own steps.
  if (verb == "production") return window.Menu().ProductionStep(rest, error);
  Control* c = st.form.Find(name);
  if (c == nullptr) {
    error = "no control '" + name + "' in step '" + step + "'";
    return false;
  }
  // Only what the operator can reach: shown and enabled, with every parent.
  for (const Control* p = c; p != nullptr; p = p->Parent()) {
    if (!p->Visible || !p->Enabled) {
      error = "'" + name + "' is hidden or disabled in step '" + step + "'";
      return false;
    }
  }
  const ControlKind kind = c->Kind();
  if (verb == "click" && kind == ControlKind::Button) {
    window.PostAction(*c, {}, [c] { static_cast<Button*>(c)->Click(); });
  } else if (verb == "click" && kind == ControlKind::Image) {
    window.PostAction(*c, {}, [c] { static_cast<Image*>(c)->Click(); });
  } else if (verb == "select" && kind == ControlKind::ComboBox) {
    int index = 0;
    if (!ParseInt(value, index)) return false;
    auto* list = static_cast<ComboBox*>(c);
    const bool listed = index >= 0 && index < list->Count();
    window.PostAction(*c, "= " + (listed ? list->Items()[static_cast<size_t>(index)] : value),
                      [list, index] { list->SetItemIndex(index); });
  } else if (verb == "type" && kind == ControlKind::Edit) {
    for (char32_t ch : QString::fromStdString(value).toUcs4()) {
      window.Post([c, ch] { static_cast<Edit*>(c)->KeyPress(0, ch); });
    }
  } else if (verb == "key" && kind == ControlKind::Edit && value == "enter") {
    window.PostAction(*c, "Enter: " + c->Text,
                      [c] { static_cast<Edit*>(c)->KeyPress(kKeyEnter, 0); });
  } else if (verb == "exit" && kind == ControlKind::Edit) {
    window.PostAction(*c, "exit: " + c->Text, [c] { static_cast<Edit*>(c)->Exit(); });
  } else if (verb == "check" && kind == ControlKind::CheckBox && (value == "0" || value == "1")) {
    window.PostAction(*c, value == "1" ? "on" : "off",
                      [c, on = value == "1"] { static_cast<CheckBox*>(c)->Checked = on; });
  } else {
    return false;
  }
  return true;
}

QIcon ProgramIcon() {
  PictureStore::Register();
  return QIcon(QStringLiteral(":/pictures/encoder-setup.svg"));
}

std::string SystemLanguage() {
  const QLocale system = QLocale::system();
  const QStringList languages = system.uiLanguages();
  return (languages.isEmpty() ? system.name() : languages.first()).toStdString();
}

int RunProgram(int argc, char** argv) {
  const ParsedOptions parsed = ParseWindowOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::cerr << "encoder: " << parsed.error << "\n";
    return 2;
  }
  if (parsed.options.help) {
    std::cout << WindowHelp();
    return 0;
  }
  if (parsed.options.version) {
    std::cout << VersionLine("encoder") << "\n";
    return 0;
  }
  QApplication app(argc, argv);
  // The desktop entry's name: the window's class on X11 and its id on Wayland match the entry, so
  // the desktop shows the entry's name and icon for it.
  QApplication::setApplicationName(QStringLiteral("encoder-setup"));
  QApplication::setOrganizationName(QStringLiteral("encoder-setup"));
  QGuiApplication::setDesktopFileName(QStringLiteral("encoder-setup"));
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  QApplication::setFont(font);
  // An exception that reaches the entry is shown, and the program ends normally.
  QString failure;
  try {
    WindowSettings settings;
    return RunWindow(app, parsed.options, settings);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
  }
  if (!parsed.options.screenshot.empty()) {
    std::cerr << "encoder: " << failure.toStdString() << "\n";
    return 1;
  }
  QMessageBox::critical(nullptr, QString(), failure);
  return 0;
}

}  // namespace enc::qt
