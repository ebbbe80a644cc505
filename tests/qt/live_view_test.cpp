// The live view over the monitor's polls: opened from the position field, following a turning
// shaft on the simulated kit, paused, exported, in the window's language.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cmath>

#include "connect/family.h"
#include "qt/live_view.h"
#include "tests/qt/window_fixture.h"

namespace enc::test {
namespace {

// Drives a window on a simulated kit and checks the live view against the samples the monitor
// collects. Most turning-shaft tests let time run first, then compare what the view shows, pauses
// or writes with those samples, so the run must come before the checks. The view keeps no separate
// record in these checks: its span and pause state decide which of the monitor's samples are
// shown, and exports take that same range. The drawing and file helpers are tested directly with
// small tables of cases, without a window.
QString ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  return QString::fromUtf8(file.readAll());
}

TEST(LiveView, DoubleClickOnThePositionFieldOpensIt) {
  WindowBench b;
  QTest::mouseClick(b.window->WidgetOf("Image1"), Qt::LeftButton);  // English
  // No view exists until it is first asked for, so callers of LiveViewWindow must be ready for
  // null.
  EXPECT_EQ(b.window->LiveViewWindow(), nullptr);
  QTest::mouseDClick(b.window->WidgetOf("Edit1"), Qt::LeftButton);
  qt::LiveView* view = b.window->LiveViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->windowTitle(), "Live view");
  // Opened again, it is the same window.
  view->close();
  QTest::mouseDClick(b.window->WidgetOf("Edit1"), Qt::LeftButton);
  // Closing only hides the view. The pointer taken before the close stays valid, and the second
  // double click shows the same object again.
  EXPECT_EQ(b.window->LiveViewWindow(), view);
  EXPECT_TRUE(view->isVisible());
}

TEST(LiveView, FollowsATurningShaft) {
  TurningShaft b(60);
  b.RunFor(3000);
  const auto shown = b.view->Shown();
  // Samples 200 ms apart give about 15 in 3 s; the bound of 14 leaves room for one less at the
  // edges.
  ASSERT_GE(shown.size(), 14u);
  EXPECT_EQ(shown.size(), b.st.monitor.Samples.size());  // 3 s fit in the 10 s shown
  EXPECT_EQ(b.view->SpeedUnit(), "rpm");
  // The tolerance of 0.6 is one percent of the 60 rpm asked for, since the speed is worked out
  // from whole position counts.
  EXPECT_NEAR(b.Current("SpeedText"), 60, 0.6) << b.Text("SpeedText").toStdString();
  EXPECT_TRUE(b.Text("SpeedText").contains(" rpm")) << b.Text("SpeedText").toStdString();
  // The position has no tolerance: the label must show exactly the newest sample in view.
  EXPECT_EQ(b.Current("PositionText"), static_cast<double>(shown.back().position));
  const qt::TraceRange speed = b.view->SpeedRange();
  ASSERT_TRUE(speed.any);
  EXPECT_NEAR(speed.min, 60, 0.6);
  EXPECT_NEAR(speed.max, 60, 0.6);
  // Past the shown span the oldest samples leave the view but stay in the monitor.
  b.view->SetSpanMs(2000);
  // With samples 200 ms apart, a 2000 ms span holds 10 steps, so 11 samples when both ends fall
  // inside it.
  EXPECT_LE(b.view->Shown().size(), 11u);
  EXPECT_LT(b.view->Shown().size(), b.st.monitor.Samples.size());
}

TEST(LiveView, ZoomStaysBetweenTwoAndSixtySeconds) {
  WindowBench b;
  qt::LiveView* view = b.window->OpenLiveView();
  EXPECT_EQ(view->SpanMs(), 10000);
  // More clicks than the range needs: the first ones bring 10 s down to 2 s, and the rest must
  // leave it there. The eight clicks out test the 60 s limit in the same way.
  for (int i = 0; i < 5; ++i) QTest::mouseClick(view->findChild<QPushButton*>("ZoomIn"), Qt::LeftButton);
  EXPECT_EQ(view->SpanMs(), 2000);
  for (int i = 0; i < 8; ++i) QTest::mouseClick(view->findChild<QPushButton*>("ZoomOut"), Qt::LeftButton);
  EXPECT_EQ(view->SpanMs(), 60000);
}

TEST(LiveView, PauseKeepsTheShownRangeWhileSamplesComeIn) {
  TurningShaft b(30);
  b.RunFor(2000);
  QTest::mouseClick(b.view->findChild<QPushButton*>("Pause"), Qt::LeftButton);
  ASSERT_TRUE(b.view->Paused());
  // The end time and both counts are taken after the pause, so the next two seconds can be told
  // apart: the monitor's count must grow while the view's end and count stay put.
  const int64_t end = b.view->ShownEndMs();
  const size_t shown = b.view->Shown().size();
  const size_t taken = b.st.monitor.Samples.size();
  b.RunFor(2000);
  EXPECT_GT(b.st.monitor.Samples.size(), taken);
  EXPECT_EQ(b.view->ShownEndMs(), end);
  ASSERT_EQ(b.view->Shown().size(), shown);
  ASSERT_GT(shown, 0u);
  EXPECT_EQ(b.view->Shown().back().timeMs, end);
  QTest::mouseClick(b.view->findChild<QPushButton*>("Pause"), Qt::LeftButton);
  EXPECT_FALSE(b.view->Paused());
  // Resuming jumps straight to the newest sample, including those taken during the pause, without
  // waiting for another poll.
  EXPECT_EQ(b.view->ShownEndMs(), b.st.monitor.Samples.back().timeMs);
}

TEST(LiveView, CsvHoldsTheSamplesWithGapsForFailedPolls) {
  const std::vector<PositionSample> samples = {
      {1000, true, 10, false, 0},
      {1200, true, 215, true, 60.0625},
      {1400, false, 0, false, 0},
      {1600, true, -3, false, 0},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("samples.csv");
  ASSERT_TRUE(qt::WriteSamplesCsv(path, samples));
  EXPECT_EQ(ReadAll(path).toStdString(),
            "time_ms,position,speed\n"
            "1000,10,\n"
            "1200,215,60.0625\n"
            "1400,,\n"
            "1600,-3,\n");
  EXPECT_FALSE(qt::WriteSamplesCsv(dir.filePath("no/such/folder/x.csv"), samples));
  // A FIFO is refused at once, never waited on, and stays what it was.
  const QString fifo = dir.filePath("fifo.csv");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const Result<> refused = qt::WriteSamplesCsv(fifo, samples);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().en, "not a regular file (a FIFO)");
  EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

TEST(LiveView, ExportsTheShownSamplesAndThePlot) {
  TurningShaft b(60);
  b.RunFor(2000);
  b.view->SetSpanMs(2000);
  b.RunFor(2000);
  QTemporaryDir dir;
  ASSERT_TRUE(b.view->SaveCsv(dir.filePath("shown.csv")));
  const QStringList lines =
      ReadAll(dir.filePath("shown.csv")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const auto shown = b.view->Shown();
  ASSERT_EQ(static_cast<size_t>(lines.size()), shown.size() + 1);
  EXPECT_EQ(lines.last().section(QLatin1Char(','), 0, 1).toStdString(),
            std::to_string(shown.back().timeMs) + "," + std::to_string(shown.back().position));
  ASSERT_TRUE(b.view->SavePlot(dir.filePath("plot.png")));
  const Result<> refused = b.view->SavePlot(dir.path());
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().en, "Is a directory");
  const QImage picture(dir.filePath("plot.png"));
  EXPECT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 480);
}

TEST(LiveView, PositionLineBreaksAtWrapsAndFailedPolls) {
  // With a period of 1024, going from 1000 to 20 is a plain difference of 980 but only 44 counts
  // through zero, so a joining line would cross the whole plot for a small move. From 100 to 300
  // the direct way is the short one and is drawn. A period of 0 means no wrap can be recognised,
  // so the same large jump is joined. A failed poll on either side breaks the line.
  const struct {
    PositionSample prev, next;
    uint32_t period;
    bool joins;
  } cases[] = {
      {{0, true, 100, false, 0}, {200, true, 300, false, 0}, 1024, true},
      {{0, true, 1000, false, 0}, {200, true, 20, false, 0}, 1024, false},  // wrapped up
      {{0, true, 20, false, 0}, {200, true, 1000, false, 0}, 1024, false},  // wrapped down
      {{0, true, 20, false, 0}, {200, true, 1000, false, 0}, 0, true},      // no period known
      {{0, false, 0, false, 0}, {200, true, 30, false, 0}, 1024, false},
      {{0, true, 30, false, 0}, {200, false, 0, false, 0}, 1024, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qt::JoinsPrevious(c.prev, c.next, c.period), c.joins)
        << c.prev.position << " -> " << c.next.position;
  }
}

TEST(LiveView, FollowsTheWindowsLanguage) {
  WindowBench b;
  // The view is opened before the language changes, so its title, buttons and labels must be
  // rewritten in place.
  qt::LiveView* view = b.window->OpenLiveView();
  QTest::mouseClick(b.window->WidgetOf("Image15"), Qt::LeftButton);
  EXPECT_EQ(view->windowTitle(), "Vista dal vivo");
  EXPECT_EQ(view->findChild<QPushButton*>("Pause")->text(), "Pausa");
  EXPECT_EQ(view->findChild<QPushButton*>("SaveCsv")->text(), "Salva CSV");
  EXPECT_EQ(view->findChild<QPushButton*>("SavePicture")->text(), "Salva immagine");
  EXPECT_TRUE(view->findChild<QLabel*>("PositionText")->text().startsWith("Posizione:"));
  EXPECT_TRUE(view->findChild<QLabel*>("SpeedText")->text().startsWith("Velocità:"));
  QTest::mouseClick(b.window->WidgetOf("Image1"), Qt::LeftButton);
  EXPECT_EQ(view->windowTitle(), "Live view");
  EXPECT_EQ(view->findChild<QPushButton*>("Pause")->text(), "Pause");
  EXPECT_TRUE(view->findChild<QLabel*>("SpeedText")->text().startsWith("Speed:"));
}

// Numbers follow the window's language: a decimal comma in Italian, a point in English.
TEST(LiveView, NumbersFollowTheWindowsLanguage) {
  // A speed of 61.5 and a span of 2.5 s both need a decimal, so the separator shows in the label.
  TurningShaft b(61.5);
  b.RunFor(3000);
  b.view->SetSpanMs(2500);
  const QString english = b.view->findChild<QLabel*>("SpeedText")->text();
  EXPECT_TRUE(english.contains("2.5 s")) << english.toStdString();
  EXPECT_FALSE(english.contains(',')) << english.toStdString();
  b.window->Post([&] { b.f.Image15.Click(); });
  // Time runs on after the switch so that the label is checked with fresh samples too.
  b.RunFor(200);
  const QString italian = b.view->findChild<QLabel*>("SpeedText")->text();
  EXPECT_TRUE(italian.contains("2,5 s")) << italian.toStdString();
  EXPECT_FALSE(italian.contains('.')) << italian.toStdString();
}

TEST(LiveView, AxesHaveRoundTicks) {
  // Steps go up to the next 1, 2 or 5 times a power of ten: 2.1 gives 5, 12 gives 20. Zero and
  // negative input give 1, so a tick loop cannot stand still or run backwards.
  const struct {
    double raw, step;
  } steps[] = {{0.3, 0.5}, {1, 1}, {1.2, 2}, {2, 2}, {2.1, 5}, {4.9, 5}, {7, 10}, {12, 20},
               {380, 500}, {0.0004, 0.0005}, {0, 1}, {-3, 1}};
  for (const auto& c : steps) EXPECT_DOUBLE_EQ(qt::RoundStep(c.raw), c.step) << c.raw;

  // The cases fit a step of about a fifth of the span, rounded up, with both ends moved out to
  // whole steps. For -4.8 to 64.8 the span is 69.6, a fifth is 13.92, the step becomes 20 and the
  // axis runs from -20 to 80. Decimals are just enough to write the step: 0.005 needs 3.
  const struct {
    double lo, hi;
    double min, max, step;
    int decimals;
  } axes[] = {
      {0, 10, 0, 10, 2, 0},                  // 10 s of time: every 2 s
      {0, 2, 0, 2, 0.5, 1},                  // 2 s
      {0, 60, 0, 60, 20, 0},                 // 60 s
      {-4.8, 64.8, -20, 80, 20, 0},          // a speed of 60 rpm with its zero and room
      {1013.2, 1187.9, 1000, 1200, 50, 0},   // a position
      {0, 0.0123, 0, 0.015, 0.005, 3},       // m/s
      {5, 5, 5, 6, 0.2, 1},                  // nothing to span: one unit
  };
  for (const auto& c : axes) {
    SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
    const qt::RoundAxis a = qt::MakeRoundAxis(c.lo, c.hi);
    EXPECT_NEAR(a.min, c.min, 1e-9);
    EXPECT_NEAR(a.max, c.max, 1e-9);
    EXPECT_NEAR(a.step, c.step, 1e-12);
    EXPECT_EQ(a.decimals, c.decimals);
    ASSERT_FALSE(a.ticks.empty());
    EXPECT_NEAR(a.ticks.front(), a.min, 1e-9);
    EXPECT_NEAR(a.ticks.back(), a.max, 1e-9);
    // Rounding may only widen the axis, or samples at the edges would fall outside the plot.
    EXPECT_LE(a.min, c.lo);
    EXPECT_GE(a.max, c.hi);
    // Every tick a whole number of round steps.
    for (double t : a.ticks) EXPECT_NEAR(std::remainder(t, a.step), 0, a.step * 1e-6) << t;
  }
}

TEST(LiveView, EscapeClosesIt) {
  TurningShaft b(6);
  ASSERT_TRUE(b.view->isVisible());
  // The key goes to a button inside the view, so Escape has to work wherever the focus is.
  QTest::keyClick(b.view->findChild<QPushButton*>("ZoomIn"), Qt::Key_Escape);
  EXPECT_FALSE(b.view->isVisible());
  // Reopened, it follows again.
  EXPECT_EQ(b.window->OpenLiveView(), b.view);
  EXPECT_TRUE(b.view->isVisible());
}

}  // namespace
}  // namespace enc::test
