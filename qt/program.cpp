#include "qt/program.h"

#include <QApplication>
#include <QBuffer>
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
#include <vector>

#include "app/kit_start.h"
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
    if (const Result<> done = RunStep(window, st, step); !done) {
      std::cerr << "encoder: " << done.Why().en << "\n";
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
  const Result<> written = Picture(*shown).save(&buffer, "PNG")
                               ? WriteWholeFile(QString::fromStdString(o.screenshot), png)
                               : Result<>::Fail(Reason("the picture could not be made"));
  if (!written) {
    std::cerr << "encoder: cannot write " << o.screenshot << ": " << written.Why().en << "\n";
    return 1;
  }
  return 0;
}

int RunWindow(QApplication& app, const WindowOptions& o, WindowSettings& settings) {
  KitStartOptions k;
  k.simulate = o.simulate;
  // Without a family named, the simulated kit carries the family used last.
  const int entry = o.familyGiven ? o.simulateEntry : settings.Family().value_or(o.simulateEntry);
  k.family = entry;
  k.speedRpm = kSimulatedRpm;
  k.faults = o.faults;
  k.driver = o.driver;
  k.paintsWhileReading = true;
  k.startsWithoutDriver = true;
  k.capture = o.capture;
  // The language chosen on the command line, else the one the window had last, else the system's.
  k.language = o.lang;
  if (k.language.empty() && o.screenshot.empty()) k.language = settings.Language().toStdString();
  if (k.language.empty()) k.language = SystemLanguage();
  KitStart parts;
  std::string error;
  bool usage = false;
  if (!BuildKitStart(parts, k, error, usage)) {
    std::cerr << "encoder: " << error << "\n";
    return usage ? 2 : 1;
  }
  // Nothing in the window reads the link trace (k.trace): it is not kept.
  Station& st = *parts.st;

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
    parts.systemClock->SetIdleWait([&window](int64_t untilUs) { window.WaitUntil(untilUs); });
    const std::optional<QPoint> place =
        o.screenshot.empty() ? settings.Place() : std::optional<QPoint>();
    ShowStarted(window, st, StartOptions{o.service}, place, [&] {
      if (o.simulate) window.Post([&] { SelectCatalogueEntry(st, entry); });
      if (std::string why; !ApplyStartedFaults(parts, why)) {
        window.ShowError(window.windowTitle(), QString::fromStdString(why));
      }
      window.PlaceAt(place);
      window.StartTicks();
      if (!o.screenshot.empty()) {
        result = SaveScreenshot(window, st, o);
        app.quit();
      }
    });
    app.exec();
    parts.systemClock->SetIdleWait(nullptr);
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

Result<> RunStep(FormWindow& window, Station& st, const std::string& step) {
  const size_t colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  const size_t eq = rest.find('=');
  const std::string name = rest.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
  const auto refused = [](const std::string& why) { return Result<>::Fail(Reason(why)); };
  const Result<> bad = refused("bad step '" + step + "'");

  if (verb == "wait") {
    int ms = 0;
    if (!ParseInt(rest, ms) || ms < 0) return bad;
    RunEventsFor(ms);
    return Done{};
  }
  if (step == "open:LiveView") {
    window.OpenLiveView();
    return Done{};
  }
  if (verb == "menu" && !value.empty() && (name == "save-set" || name == "apply-set")) {
    if (name == "save-set") {
      window.Menu().SaveTo(QString::fromStdString(value));
    } else {
      window.Menu().ApplyFrom(QString::fromStdString(value));
    }
    return Done{};
  }
  // Production page: "production:open", then its own steps.
  if (verb == "production") return window.Menu().ProductionStep(rest);
  Control* c = st.form.Find(name);
  if (c == nullptr) {
    return refused("no control '" + name + "' in step '" + step + "'");
  }
  // Only what the operator can reach: shown and enabled, with every parent.
  for (const Control* p = c; p != nullptr; p = p->Parent()) {
    if (!p->Visible || !p->Enabled) {
      return refused("'" + name + "' is hidden or disabled in step '" + step + "'");
    }
  }
  const ControlKind kind = c->Kind();
  if (verb == "click" && kind == ControlKind::Button) {
    window.PostAction(*c, {}, [c] { static_cast<Button*>(c)->Click(); });
  } else if (verb == "click" && kind == ControlKind::Image) {
    window.PostAction(*c, {}, [c] { static_cast<Image*>(c)->Click(); });
  } else if (verb == "select" && kind == ControlKind::ComboBox) {
    int index = 0;
    if (!ParseInt(value, index)) return bad;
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
    return bad;
  }
  return Done{};
}

void PrepareDisplay() {
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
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
  PrepareDisplay();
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
