// The production page on a real X server: the run on two simulated kits as the operator drives
// it, and the tiles as the server shows them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include "tests/qt/production_fixture.h"

namespace enc {
namespace {

// The colour the server shows in the middle of a tile's left margin.
QColor ShownColour(QFrame* tile) {
  QScreen* screen = tile->screen();
  const QPoint at = tile->mapToGlobal(QPoint(4, tile->height() / 2));
  return screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

TEST(ProductionPageOnX, TwoKitsAFaultyUnitTheTilesAndTheStore) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  test::SimulatedRun r(2, 0, {{2, "refuse-write=0x8046"}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(r.page, 10000));
  test::ScanTwoUnitsOneFaulty(r);
}

// PASS and FAIL reach the screen in their colours (and, by the tests above, as words and icons).
TEST(ProductionPageOnX, TheServerShowsPassAndFailInTheirColours) {
  test::SimulatedRun r(2, 0, {{2, "refuse-write=0x8046"}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(r.page, 10000));
  r.Field<QRadioButton>("SerialFromScanner")->setChecked(true);
  ASSERT_TRUE(r.page->StartRun());
  ASSERT_TRUE(r.WaitFor([&] { return r.Tile(2) != nullptr; }, 10000));
  r.Scan(QStringLiteral("SN0001"));
  r.Scan(QStringLiteral("SN0002"));
  ASSERT_TRUE(r.WaitFor([&] {
    return r.TileWith(QStringLiteral("PASS")) != 0 && r.TileWith(QStringLiteral("FAIL")) != 0;
  }));
  const qt::TileText pass = qt::TileTextOf(qt::SiteView{"", qt::TileState::Pass}, 0);
  const qt::TileText fail = qt::TileTextOf(qt::SiteView{"", qt::TileState::Fail}, 0);
  QFrame* passTile = r.Tile(r.TileWith(QStringLiteral("PASS")));
  QFrame* failTile = r.Tile(r.TileWith(QStringLiteral("FAIL")));
  EXPECT_TRUE(r.WaitFor([&] { return ShownColour(passTile) == pass.background; }, 5000))
      << ShownColour(passTile).name().toStdString();
  EXPECT_TRUE(r.WaitFor([&] { return ShownColour(failTile) == fail.background; }, 5000))
      << ShownColour(failTile).name().toStdString();
  QTest::keyClick(r.page, Qt::Key_Escape);
  EXPECT_TRUE(r.WaitUntilStopped());
}

}  // namespace
}  // namespace enc
