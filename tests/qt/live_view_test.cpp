// The live view over the monitor's polls: opened from the position field, following a turning
// shaft on the simulated kit, paused, exported, in the window's language.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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

QString ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  return QString::fromUtf8(file.readAll());
}

TEST(LiveView, DoubleClickOnThePositionFieldOpensIt) {
  WindowBench b;
  QTest::mouseClick(b.window->WidgetOf("Image1"), Qt::LeftButton);  // English
  EXPECT_EQ(b.window->LiveViewWindow(), nullptr);
  QTest::mouseDClick(b.window->WidgetOf("Edit1"), Qt::LeftButton);
  qt::LiveView* view = b.window->LiveViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->windowTitle(), "Live view");
  // Opened again, it is the same window.
  view->close();
  QTest::mouseDClick(b.window->WidgetOf("Edit1"), Qt::LeftButton);
  EXPECT_EQ(b.window->LiveViewWindow(), view);
  EXPECT_TRUE(view->isVisible());
}

TEST(LiveView, FollowsATurningShaft) {
  TurningShaft b(60);
  b.RunFor(3000);
  const auto shown = b.view->Shown();
  ASSERT_GE(shown.size(), 14u);
  EXPECT_EQ(shown.size(), b.st.monitor.Samples.size());  // 3 s fit in the 10 s shown
  EXPECT_EQ(b.view->SpeedUnit(), "rpm");
  EXPECT_NEAR(b.Current("SpeedText"), 60, 0.6) << b.Text("SpeedText").toStdString();
  EXPECT_TRUE(b.Text("SpeedText").contains(" rpm")) << b.Text("SpeedText").toStdString();
  EXPECT_EQ(b.Current("PositionText"), static_cast<double>(shown.back().position));
  const qt::TraceRange speed = b.view->SpeedRange();
  ASSERT_TRUE(speed.any);
  EXPECT_NEAR(speed.min, 60, 0.6);
  EXPECT_NEAR(speed.max, 60, 0.6);
  // Past the shown span the oldest samples leave the view but stay in the monitor.
  b.view->SetSpanMs(2000);
  EXPECT_LE(b.view->Shown().size(), 11u);
  EXPECT_LT(b.view->Shown().size(), b.st.monitor.Samples.size());
}

TEST(LiveView, ZoomStaysBetweenTwoAndSixtySeconds) {
  WindowBench b;
  qt::LiveView* view = b.window->OpenLiveView();
  EXPECT_EQ(view->SpanMs(), 10000);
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
  const QImage picture(dir.filePath("plot.png"));
  EXPECT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 480);
}

TEST(LiveView, PositionLineBreaksAtWrapsAndFailedPolls) {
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

}  // namespace
}  // namespace enc::test
