// The window as a desktop program: readable colours, names and tips for every icon, the keyboard,
// staying on the screen, what it remembers between runs, and the simulated faults it takes.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest/QTest>

#include "qt/logo_menu.h"
#include "qt/options.h"
#include "qt/window_settings.h"
#include "tests/qt/window_fixture.h"

namespace enc::test {
namespace {

constexpr double kReadable = 4.5;  // WCAG AA for normal text

// The colour most pixels of a picture's area have: the background under the text.
QColor MostCommon(const QImage& picture, const QRect& area) {
  std::map<QRgb, int> count;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++count[picture.pixel(x, y)];
  }
  auto best = count.begin();
  for (auto it = count.begin(); it != count.end(); ++it) {
    if (it->second > best->second) best = it;
  }
  return QColor::fromRgb(best->first);
}

TEST(Contrast, RatioFollowsTheDefinition) {
  EXPECT_NEAR(qt::ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(qt::ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
  EXPECT_NEAR(qt::ContrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0, 1e-9);
  EXPECT_NEAR(qt::ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
  // The old foot: dark red on the page's dark brown.
  EXPECT_LT(qt::ContrastRatio(QColor(0xB0, 0x00, 0x20), QColor(0x45, 0x40, 0x3B)), 1.6);
}

// The failure reason at the foot, in both languages, on the main page and on the service page:
// its text colour against what the window really paints behind it.
TEST(Contrast, FailureAtTheFootIsReadable) {
  for (const char* flag : {"Image1", "Image15"}) {
    for (bool servicePage : {false, true}) {
      SCOPED_TRACE(std::string(flag) + (servicePage ? " service page" : " main page"));
      WindowBench b(/*service=*/true);
      QTest::mouseClick(b.window->WidgetOf(flag), Qt::LeftButton);
      QTest::mouseClick(b.window->WidgetOf("Button2"), Qt::LeftButton);
      if (servicePage) QTest::mouseClick(b.window->WidgetOf("Button11"), Qt::LeftButton);
      b.bench.Kit().Faults().neverEcho = true;
      QTest::mouseClick(b.window->WidgetOf("Button1"), Qt::LeftButton);
      QLabel* foot = b.window->StatusLine();
      ASSERT_NE(foot, nullptr);
      ASSERT_TRUE(foot->isVisible());
      ASSERT_FALSE(foot->text().isEmpty());
      const QImage picture = b.window->grab().toImage();
      const QColor text = foot->palette().color(QPalette::WindowText);
      const QColor behind = MostCommon(picture, foot->geometry());
      EXPECT_GE(qt::ContrastRatio(text, behind), kReadable)
          << text.name().toStdString() << " on " << behind.name().toStdString();
    }
  }
}

// A tool tip as Qt shows it: its text colour against its painted background.
TEST(Contrast, ToolTipsAreReadable) {
  WindowBench b;
  for (const char* flag : {"Image1", "Image15"}) {
    QTest::mouseClick(b.window->WidgetOf(flag), Qt::LeftButton);
    QWidget* play = b.window->WidgetOf("Image9");
    QToolTip::showText(play->mapToGlobal(QPoint(4, 4)), play->toolTip(), play);
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    }
    ASSERT_NE(tip, nullptr) << flag;
    const QImage picture = tip->grab().toImage();
    const QColor text = tip->palette().color(QPalette::ToolTipText);
    const QColor behind = MostCommon(picture, picture.rect());
    EXPECT_GE(qt::ContrastRatio(text, behind), kReadable)
        << flag << ": " << text.name().toStdString() << " on " << behind.name().toStdString();
    QToolTip::hideText();
  }
}

// Icons that act when clicked carry a name for screen readers and a tip, in the window's language.
TEST(Icons, HaveNamesAndTipsInTheWindowsLanguage) {
  WindowBench b;
  const struct {
    const char* icon;
    const char* english;
    const char* italian;
  } cases[] = {
      {"Image1", "English", "English"},
      {"Image15", "Italiano", "Italiano"},
      {"Image9", "Start the live position", "Avvia la posizione dal vivo"},
      {"Image28", "Stop the live position", "Ferma la posizione dal vivo"},
  };
  for (const char* flag : {"Image1", "Image15"}) {
    QTest::mouseClick(b.window->WidgetOf(flag), Qt::LeftButton);
    const bool italian = std::string(flag) == "Image15";
    for (const auto& c : cases) {
      QWidget* w = b.window->WidgetOf(c.icon);
      const QString want = QString::fromUtf8(italian ? c.italian : c.english);
      EXPECT_EQ(w->accessibleName(), want) << c.icon;
      EXPECT_EQ(w->toolTip(), want) << c.icon;
      EXPECT_EQ(w->focusPolicy(), Qt::TabFocus) << c.icon;
    }
  }
  EXPECT_FALSE(b.window->Menu().Logo()->accessibleName().isEmpty());
  // A failed icon is named by its reason.
  b.bench.Kit().Faults().neverEcho = true;
  QTest::mouseClick(b.window->WidgetOf("Button1"), Qt::LeftButton);
  QWidget* failed = b.window->WidgetOf("Image7");
  EXPECT_EQ(failed->accessibleName(), failed->toolTip());
  EXPECT_FALSE(failed->accessibleName().isEmpty());
}

// Focus shows: a focused button looks different from the same button without it, and a focused
// icon acts on Space as on a click.
TEST(Keyboard, FocusIsVisibleAndIconsTakeSpace) {
  WindowBench b;
  auto* connect = b.Widget<QPushButton>("Button1");
  b.window->setFocus();
  const QImage plain = connect->grab().toImage();
  connect->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(connect->hasFocus());
  EXPECT_NE(connect->grab().toImage(), plain);

  QWidget* italian = b.window->WidgetOf("Image15");
  const QImage unfocused = italian->grab().toImage();
  italian->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(italian->hasFocus());
  EXPECT_NE(italian->grab().toImage(), unfocused);
  QTest::keyClick(italian, Qt::Key_Space);
  EXPECT_EQ(LanguageChoice(b.st), 1);
  QTest::keyClick(b.window->WidgetOf("Image1"), Qt::Key_Return);
  EXPECT_EQ(LanguageChoice(b.st), 0);
}

// F5 reads as the Read button does, and does nothing while that button could not be pressed.
TEST(Keyboard, F5Reads) {
  WindowBench b;
  QTest::mouseClick(b.window->WidgetOf("Button2"), Qt::LeftButton);
  const auto hideReadIcon = [&] {
    b.f.Image14.Visible = false;
    b.f.Image14.Pic = Picture::None;
    b.window->Refresh();
  };
  hideReadIcon();
  b.f.Button4.Enabled = false;
  b.window->Refresh();
  QTest::keyClick(b.window->WidgetOf("Edit2"), Qt::Key_F5);
  EXPECT_FALSE(b.f.Image14.Visible);
  b.f.Button4.Enabled = true;
  b.window->Refresh();
  QTest::keyClick(b.window->WidgetOf("Edit2"), Qt::Key_F5);
  EXPECT_TRUE(b.f.Image14.Visible);
  EXPECT_EQ(b.f.Image14.Pic, Picture::Ok);
}

TEST(Screen, FitWithinMovesAsLittleAsItCan) {
  const QRect screen(0, 0, 1400, 900);
  const struct {
    QRect frame;
    QPoint placed;
  } cases[] = {
      {{400, 150, 600, 600}, {400, 150}},   // fits: stays
      {{400, 150, 1200, 600}, {200, 150}},  // widened off the right edge: moves left
      {{-50, -20, 600, 600}, {0, 0}},       // above and left of the screen
      {{900, 500, 600, 600}, {800, 300}},   // off the right and the foot
      {{100, 100, 1600, 600}, {0, 100}},    // wider than the screen: left edge on it
      {{100, 500, 600, 1000}, {100, 0}},    // taller than the screen: top on it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qt::FitWithin(c.frame, screen).topLeft(), c.placed)
        << c.frame.x() << "," << c.frame.y() << " " << c.frame.width() << "x" << c.frame.height();
    EXPECT_EQ(qt::FitWithin(c.frame, screen).size(), c.frame.size());
  }
  // A screen that does not start at the origin (a second monitor, a panel on top).
  EXPECT_EQ(qt::FitWithin(QRect(1300, 10, 600, 600), QRect(1400, 32, 1024, 736)).topLeft(),
            QPoint(1400, 32));
}

TEST(Settings, KeepWhatTheWindowHadAndRefuseWhatMakesNoSense) {
  QTemporaryDir dir;
  const QString file = dir.filePath("encoder.conf");
  {
    WindowBench b;
    qt::WindowSettings settings(file);
    EXPECT_EQ(settings.Language(), "");
    EXPECT_FALSE(settings.Family().has_value());
    EXPECT_FALSE(settings.Place().has_value());
    b.window->SetSettings(&settings);
    QTest::mouseClick(b.window->WidgetOf("Image15"), Qt::LeftButton);
    b.window->Post([&] { SelectCatalogueEntry(b.st, 4); });
    b.window->move(40, 30);
    b.window->close();  // closing keeps them
  }
  {
    qt::WindowSettings settings(file);
    EXPECT_EQ(settings.Language(), "IT");
    EXPECT_EQ(settings.Family(), 4);
    ASSERT_TRUE(settings.Place().has_value());
    EXPECT_EQ(*settings.Place(), QPoint(40, 30));
    settings.SetSetFolder("/srv/sets");
    settings.SetExportFolder("/srv/exports");
    settings.SetSetFolder("");  // an empty folder keeps the last one
  }
  {
    qt::WindowSettings settings(file);
    EXPECT_EQ(settings.SetFolder(), "/srv/sets");
    EXPECT_EQ(settings.ExportFolder(), "/srv/exports");
  }
  // A file edited by hand: a language or family the window does not know is none.
  QFile edited(file);
  ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
  edited.write("[window]\nlanguage=fr\nfamily=9\n");
  edited.close();
  qt::WindowSettings settings(file);
  EXPECT_EQ(settings.Language(), "");
  EXPECT_FALSE(settings.Family().has_value());
  EXPECT_EQ(qt::FolderOf(""), "");
  EXPECT_EQ(qt::FolderOf("/a/b/c.json"), "/a/b");
}

// A remembered place is used, brought back onto the screen when it lies off it.
TEST(Settings, WindowComesBackAtItsPlaceOnTheScreen) {
  WindowBench b;
  const QRect screen = b.window->screen()->availableGeometry();
  b.window->PlaceAt(QPoint(screen.left() + 10, screen.top() + 5));
  EXPECT_EQ(b.window->pos(), QPoint(screen.left() + 10, screen.top() + 5));
  b.window->PlaceAt(QPoint(screen.right() + 500, screen.bottom() + 500));
  EXPECT_TRUE(screen.contains(b.window->frameGeometry().topLeft()));
}

struct FaultCase {
  std::vector<std::string> args;
  bool ok;
  std::vector<std::string> faults;
};

TEST(SimFault, OptionsTakeTheFaultsOfEncoderCli) {
  const FaultCase cases[] = {
      {{"--simulate", "--sim-fault", "silent"}, true, {"silent"}},
      {{"--simulate=rf42", "--sim-fault=garbled", "--sim-fault", "unplug-after=40"},
       true,
       {"garbled", "unplug-after=40"}},
      {{"--driver=sim", "--sim-fault", "no-encoder"}, true, {"no-encoder"}},
      {{"--simulate=twa83n", "--sim-fault", "refuse-write=0x8046"}, true, {"refuse-write=0x8046"}},
      {{"--sim-fault", "silent"}, false, {}},                         // no simulated kit
      {{"--simulate", "--sim-fault", "melted"}, false, {}},           // unknown
      {{"--simulate", "--sim-fault="}, false, {}},                    // empty
      {{"--simulate", "--sim-fault", "unplug-after=x"}, false, {}},   // not a count
      {{"--simulate", "--sim-fault"}, false, {}},                     // no name
  };
  for (const FaultCase& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const qt::ParsedOptions parsed = qt::ParseWindowOptions(c.args);
    EXPECT_EQ(parsed.ok, c.ok) << parsed.error;
    if (parsed.ok) {
      EXPECT_EQ(parsed.options.faults, c.faults);
    } else {
      EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
      EXPECT_FALSE(parsed.error.empty());
    }
  }
  EXPECT_TRUE(qt::CountsFromStartUpEnd("unplug-after=3"));
  EXPECT_TRUE(qt::CountsFromStartUpEnd("silent-after=3"));
  EXPECT_FALSE(qt::CountsFromStartUpEnd("silent"));
  // The help lists them as encoder-cli's does.
  for (const char* name : {"no-device", "silent", "garbled", "unplug-after=N", "refuse-write=A"}) {
    EXPECT_NE(qt::WindowHelp().find(name), std::string::npos) << name;
  }
}

// The program's picture with the encoder silent shows the failure at the foot; without the fault
// the foot is empty.
TEST(SimFault, TheWindowShowsTheFailureScreen) {
  QTemporaryDir dir;
  const auto run = [&](const QStringList& fault, const QString& name) {
    QProcess program;
    QStringList args{"--simulate=rf71", "--lang", "EN"};
    args << fault << "--do" << "click:Button2" << "--screenshot" << dir.filePath(name);
    program.start(QStringLiteral(ENCODER_PROGRAM), args);
    EXPECT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    return QImage(dir.filePath(name));
  };
  const QImage silent = run({"--sim-fault", "silent"}, "silent.png");
  const QImage healthy = run({}, "healthy.png");
  ASSERT_FALSE(silent.isNull());
  ASSERT_FALSE(healthy.isNull());
  // The foot's plate, a few pixels into it.
  const QPoint foot(12, silent.height() - 12);
  EXPECT_EQ(QColor(silent.pixel(foot)), QColor(0xFD, 0xEC, 0xEC));
  EXPECT_NE(QColor(healthy.pixel(foot)), QColor(0xFD, 0xEC, 0xEC));
}

}  // namespace
}  // namespace enc::test
