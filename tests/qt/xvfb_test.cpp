// The window on a real X server (Xvfb, started by xvfb_main.cpp): what reaches the screen, not
// what a widget renders when asked. Grabs read the server's own picture of the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <functional>

#include "bench/first_frame.h"
#include "qt/live_view.h"
#include "tests/qt/window_fixture.h"
#include "tests/qt/xvfb_server.h"

namespace enc::test {
namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// What the X server shows of a widget's area, read from the root window.
QImage ScreenPicture(const QWidget* w) {
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return n;
}

// Runs one program's command and returns what it printed; empty when it did not end within 10 s.
QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

TEST(OnXServer, RunsOnAnXServerOfTheSizeAsked) {
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  EXPECT_EQ(qgetenv("DISPLAY").toStdString(), XDisplay());
  EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
}

// The plot moves on the screen as the shaft turns, not only the numbers above it.
TEST(OnXServer, LiveViewPlotMovesWithEveryPoll) {
  TurningShaft b(6);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b.view));
  QWidget* plot = b.view->Plot();
  PaintCounter counter(plot);
  // Each step: the polls of virtual time, then the window's refresh, then the plot's paint
  // reaching the server (waited for with a bound).
  const auto step = [&](uint32_t ms) {
    const int before = counter.paints;
    b.RunFor(ms);
    return QTest::qWaitFor([&] { return counter.paints > before; }, 5000);
  };
  ASSERT_TRUE(step(1000)) << "the plot was not repainted after new samples";
  QCoreApplication::processEvents();
  const QImage first = ScreenPicture(plot);
  ASSERT_TRUE(step(3000)) << "the plot was not repainted after new samples";
  QCoreApplication::processEvents();
  const QImage second = ScreenPicture(plot);
  const int differ = DifferingPixels(first, second);
  EXPECT_GT(differ, 200) << "the plot on the screen did not change in 3 s of polls";
}

// Escape closes the live view on the screen.
TEST(OnXServer, EscapeClosesTheLiveView) {
  TurningShaft b(6);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b.view));
  b.view->activateWindow();
  QTest::keyClick(b.view->findChild<QWidget*>("Pause"), Qt::Key_Escape);
  EXPECT_FALSE(b.view->isVisible());
}

// The X server's own idea of a window's place: its upper-left corner and size.
QRect XGeometry(const QWidget* w) {
  const QString info =
      Output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
  const auto number = [&](const char* label) {
    const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
    return re.match(info).captured(1).toInt();
  };
  return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
               number("Height"));
}

// Waits (bounded) until the server shows the window at the place and size Qt asked for.
bool ServerAgrees(const QWidget* w, const QSize& size) {
  return QTest::qWaitFor([&] {
    const QRect g = XGeometry(w);
    return g.size() == size && g.topLeft() == w->pos();
  }, 5000);
}

// On a 1024x768 screen: a window placed at the right edge moves left when the service page widens
// it; the main page fits the screen again when it comes back.
TEST(OnXServer, WindowStaysOnTheScreenWhenAPageWidensIt) {
  WindowBench b(/*service=*/true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b.window.get()));
  const QRect screen = b.window->screen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(1024, 768));
  b.window->move(screen.right() - b.window->width() + 1, 100);  // right edge on the screen's
  ASSERT_TRUE(ServerAgrees(b.window.get(), QSize(600, 600)));

  QTest::mouseClick(b.Widget<QWidget>("Button2"), Qt::LeftButton);  // connect
  QTest::mouseClick(b.Widget<QWidget>("Button11"), Qt::LeftButton);  // service page: 1200 wide
  // Wider than the screen: the window takes the screen's width and scrolls the rest into view.
  ASSERT_EQ(b.window->width(), screen.width());
  // The bar along the foot takes no room from the form: the window is taller by it.
  ASSERT_GT(b.window->height(), 600);
  ASSERT_TRUE(ServerAgrees(b.window.get(), QSize(screen.width(), b.window->height())));
  const QRect wide = XGeometry(b.window.get());
  EXPECT_TRUE(screen.contains(wide)) << wide.x() << "," << wide.y() << " " << wide.width();
  EXPECT_EQ(wide.top(), 100);
  QScrollBar* bar = b.window->HorizontalScroll();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(b.window->VerticalScroll() == nullptr || !b.window->VerticalScroll()->isVisible());
  // "Back to main page" at the far right comes into the window when scrolled there.
  QWidget* back = b.Widget<QWidget>("Button15");
  bar->setValue(bar->maximum());
  const QRect seen = back->geometry();
  EXPECT_GE(seen.left(), 0);
  EXPECT_LE(seen.right(), b.window->width() - 1);
  bar->setValue(0);

  QTest::mouseClick(b.Widget<QWidget>("Button15"), Qt::LeftButton);  // back to the main page
  ASSERT_TRUE(ServerAgrees(b.window.get(), QSize(600, 600)));
  EXPECT_TRUE(screen.contains(XGeometry(b.window.get())));
}

// A window low on the screen moves up when a page would take it past the foot, and one that
// fits is not moved.
TEST(OnXServer, WindowMovesOnlyAsFarAsItMust) {
  WindowBench b(/*service=*/true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b.window.get()));
  b.window->move(200, 168);  // its foot on the screen's
  ASSERT_TRUE(ServerAgrees(b.window.get(), QSize(600, 600)));
  b.f.Form1.Height = 700;
  b.window->Refresh();
  ASSERT_TRUE(ServerAgrees(b.window.get(), QSize(600, 700)));
  EXPECT_EQ(XGeometry(b.window.get()).topLeft(), QPoint(200, 68));
  b.f.Form1.Height = 600;
  b.window->Refresh();
  ASSERT_TRUE(ServerAgrees(b.window.get(), QSize(600, 600)));
  EXPECT_EQ(XGeometry(b.window.get()).topLeft(), QPoint(200, 68));
}

// The program itself on the server: its window carries the icon, and its class names the desktop
// entry, so the desktop can match the two.
TEST(OnXServer, ProgramWindowHasTheIconAndTheDesktopEntrysClass) {
  QTemporaryDir dir;
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(ENCODER_PROGRAM),
                {QStringLiteral("--simulate=rf71"), QStringLiteral("--lang"), QStringLiteral("EN"),
                 QStringLiteral("--log"), dir.filePath(QStringLiteral("run.jsonl"))});
  ASSERT_TRUE(program.waitForStarted(10000));
  // Its top-level window, as the server lists it: id "title": ("instance" "class").
  const QRegularExpression line(
      QStringLiteral("(0x[0-9a-f]+) \"[^\"]*\": \\(\"encoder\" \"([^\"]*)\"\\)\\s+600x600"));
  QString id;
  QString wmClass;
  const bool found = QTest::qWaitFor([&] {
    const QRegularExpressionMatch m =
        line.match(Output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
    id = m.captured(1);
    wmClass = m.captured(2);
    return m.hasMatch();
  }, 60000);
  if (found) {
    EXPECT_EQ(wmClass, "encoder-setup");
    // The window may be listed a moment before its icon property is set: wait for it, bounded.
    QString icon;
    (void)QTest::qWaitFor([&] {
      icon = Output(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_ICON")});
      return icon.startsWith(QStringLiteral("_NET_WM_ICON(CARDINAL) = "));
    }, 20000);
    EXPECT_TRUE(icon.startsWith(QStringLiteral("_NET_WM_ICON(CARDINAL) = "))) << icon.left(200).toStdString();
  }
  program.terminate();
  if (!program.waitForFinished(10000)) program.kill();
  program.waitForFinished(10000);
  ASSERT_TRUE(found) << "the program's window did not appear on the server";
}

// The program's first picture on the server is its started window: the start-up layout, with the
// kit's icon showing the search. When the search has ended, only the kit's row (its icon, and the
// encoder's Connect button that a found kit enables) differs from that first picture.
TEST(OnXServer, ProgramsFirstPictureIsTheStartedWindow) {
  QTemporaryDir dir;
  const std::string home = dir.path().toStdString();
  bench::WatchedProgram program(XDisplay());
  ASSERT_TRUE(program.Connected());
  std::string why;
  ASSERT_TRUE(program.Start({ENCODER_PROGRAM, "--simulate=rf71", "--lang", "EN", "--log",
                             home + "/run.jsonl"},
                            {"XDG_CONFIG_HOME=" + home, "XDG_STATE_HOME=" + home}, why))
      << why;
  const bench::FirstFrame first = program.WaitFirstFrame(600, 600, 120000);
  ASSERT_TRUE(first.found) << first.why;
  const QRect kitIcon(470, 76, 32, 32);
  const QRect kitRow(355, 70, 150, 80);
  const auto differing = [&](const bench::Picture& now, const QRect& within, bool inside) {
    int n = 0;
    for (int y = 0; y < now.height; ++y) {
      for (int x = 0; x < now.width; ++x) {
        if (within.contains(x, y) == inside && now.At(x, y) != first.picture.At(x, y)) ++n;
      }
    }
    return n;
  };
  bench::Picture settled;
  const bool searched = QTest::qWaitFor([&] {
    settled = program.Now();
    return settled.width == 600 && settled.height == 600 && differing(settled, kitIcon, true) > 0;
  }, 60000);
  EXPECT_TRUE(program.Stop()) << "the program ended by itself";
  ASSERT_TRUE(searched) << "the kit's icon never showed the search's result";
  // The icon and the button change in one refresh, and reach the server in one paint.
  EXPECT_EQ(differing(settled, kitRow, false), 0);
}

}  // namespace
}  // namespace enc::test
