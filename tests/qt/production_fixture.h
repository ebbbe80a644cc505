// The production page's tests: an engine that does what a test says, and a run of the real engine
// on simulated kits with virtual clocks, from the window's logo menu.
#pragma once

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "production/results_store.h"
#include "qt/logo_menu.h"
#include "qt/production_page.h"
#include "tests/qt/window_fixture.h"

namespace enc::test {

class ScriptedEngine : public qt::ProductionEngine {
 public:
  Result<> Start(const qt::ProductionSetup& s) override {
    if (!refuseStart.Empty()) return Result<>::Fail(refuseStart);
    ++starts;
    setup = s;
    running = true;
    return Done{};
  }
  void RequestStop() override { ++stopRequests; }
  bool Running() const override { return running; }
  std::vector<qt::SiteView> Sites() const override { return sites; }
  qt::RunCounters Counters() const override { return counters; }
  Result<> Submit(const std::string& serial) override {
    submitted.push_back(serial);
    return Done{};
  }
  bool Join(int) override { return !running; }

  Reason refuseStart;
  int starts = 0;
  int stopRequests = 0;
  bool running = false;
  qt::ProductionSetup setup;
  std::vector<qt::SiteView> sites;
  qt::RunCounters counters;
  std::vector<std::string> submitted;
};

// The page opened from the logo menu of a window on the simulated kit, its run on `kits`
// simulated kits whose sites wait on virtual clocks, with a results store in a temporary folder.
struct SimulatedRun : WindowBench {
  explicit SimulatedRun(int kits, int units, std::vector<std::pair<int, std::string>> faults) {
    qt::ProductionSetup base;
    base.simulate = true;
    base.family = 1;
    base.simKits = kits;
    base.simUnits = units;
    base.unitFaults = std::move(faults);
    base.realTime = false;
    base.simSwapMs = 500;
    base.station = "line-1";
    window->Menu().SetProductionBase(base);
    window->Post([&] { f.Image1.Click(); });  // English
    page = window->Menu().OpenProduction();
    store = dir.filePath(QStringLiteral("results.db")).toStdString();
    setFile = dir.filePath(QStringLiteral("set.json"));
    QFile set(setFile);
    if (set.open(QIODevice::WriteOnly)) {
      set.write(R"J({"format": "encoder-parameter-set", "version": 1, "family": "rf71",)J"
                R"J( "resolution": 2048, "direction": "inverted", "index_length": "180",)J"
                R"J( "speed": {"text": "2929rpm (100KHz)", "index": 0}})J");
    }
    Field<QLineEdit>("SetFile")->setText(setFile);
    Field<QLineEdit>("ResultsStore")->setText(QString::fromStdString(store));
    Field<QLineEdit>("SerialTemplate")->setText(QStringLiteral("SN{0000}"));
  }

  template <class W>
  W* Field(const char* name) const {
    return page->findChild<W*>(QString::fromLatin1(name));
  }

  // Lets the window run, bounded, until the sites have stopped; they work on virtual clocks, so
  // this waits only for their threads.
  bool WaitUntilStopped(int boundMs = 120000) {
    const bool stopped = QTest::qWaitFor(
        [this] {
          page->Poll();
          return !page->Running();
        },
        boundMs);
    // The page's next look after the end closes the run, as its timer would.
    page->Poll();
    return stopped;
  }

  QFrame* Tile(int site) const {
    return page->findChild<QFrame*>(QStringLiteral("Tile%1").arg(site));
  }
  QString TileText(int site, const char* part) const {
    QFrame* tile = Tile(site);
    QLabel* label = tile != nullptr ? tile->findChild<QLabel*>(QString::fromLatin1(part)) : nullptr;
    return label != nullptr ? label->text() : QString();
  }

  // The rows of a query on the store, each row's columns joined by '|'.
  std::vector<std::string> Query(const std::string& sql) const {
    auto s = production::ResultsStore::Open(store);
    std::vector<std::string> out;
    if (!s) return {"cannot open the store: " + s.Why().en};
    const auto rows = (*s)->Exec(sql, {});
    if (!rows) return {"query failed: " + rows.Why().en};
    for (const production::StoreRow& row : *rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i > 0 ? "|" : "") + row[i].value_or("NULL");
      out.push_back(line);
    }
    return out;
  }

  // Lets the window run, bounded, until pred holds.
  bool WaitFor(const std::function<bool()>& pred, int boundMs = 120000) {
    return QTest::qWaitFor(
        [&] {
          page->Poll();
          return pred();
        },
        boundMs);
  }

  // The tile whose word is `word`, 0 when none.
  int TileWith(const QString& word) const {
    for (int site = 1; Tile(site) != nullptr; ++site) {
      if (TileText(site, "Word") == word) return site;
    }
    return 0;
  }

  void Scan(const QString& serial) {
    auto* scan = Field<QLineEdit>("Scan");
    QTest::keyClicks(scan, serial);
    QTest::keyClick(scan, Qt::Key_Return);
  }

  QTemporaryDir dir;
  std::string store;
  QString setFile;
  qt::ProductionPage* page = nullptr;
};

// Two kits, serials scanned, the second unit faulty (its resolution write is refused): both sites
// work at once, one tile ends PASS and the other FAIL with the reason, the counters count them, a
// serial that passed is refused in the free site's tile with its earlier result, Escape stops the
// line after its units, and the store holds the two units as encoder-cli would have written them.
inline void ScanTwoUnitsOneFaulty(SimulatedRun& r) {
  r.Field<QRadioButton>("SerialFromScanner")->setChecked(true);
  ASSERT_TRUE(r.page->StartRun()) << r.Field<QLabel>("Message")->text().toStdString();
  ASSERT_TRUE(r.WaitFor([&] { return r.Tile(2) != nullptr; }, 10000));
  EXPECT_EQ(r.Tile(3), nullptr);
  EXPECT_EQ(r.TileText(1, "Word"), QStringLiteral("WAITING"));
  r.Scan(QStringLiteral("SN0001"));
  r.Scan(QStringLiteral("SN0002"));
  ASSERT_TRUE(r.WaitFor([&] {
    return r.TileWith(QStringLiteral("PASS")) != 0 && r.TileWith(QStringLiteral("FAIL")) != 0;
  })) << r.TileText(1, "Word").toStdString()
      << " " << r.TileText(2, "Word").toStdString();
  const int passed = r.TileWith(QStringLiteral("PASS"));
  const int failed = r.TileWith(QStringLiteral("FAIL"));
  EXPECT_TRUE(r.TileText(passed, "Serial").contains(QStringLiteral("SN0001")));
  EXPECT_TRUE(r.TileText(failed, "Serial").contains(QStringLiteral("SN0002")));
  EXPECT_TRUE(r.TileText(failed, "Detail").contains(QStringLiteral("0x8046")))
      << r.TileText(failed, "Detail").toStdString();
  EXPECT_EQ(r.Field<QLabel>("Counters")->text(),
            QStringLiteral("Units: 2    Passed: 1    Failed: 1    Yield: 50.0 %"));

  r.Scan(QStringLiteral("SN0001"));
  ASSERT_TRUE(r.WaitFor([&] { return r.TileWith(QStringLiteral("REFUSED")) != 0; }, 30000));
  const int refused = r.TileWith(QStringLiteral("REFUSED"));
  EXPECT_TRUE(r.TileText(refused, "Detail").contains(QStringLiteral("passed")))
      << r.TileText(refused, "Detail").toStdString();
  EXPECT_TRUE(r.TileText(refused, "Serial").contains(QStringLiteral("SN0001")));

  QTest::keyClick(r.page, Qt::Key_Escape);
  ASSERT_TRUE(r.WaitUntilStopped());
  EXPECT_TRUE(r.page->isVisible());
  EXPECT_EQ(r.Query("SELECT serial, passed, station FROM units ORDER BY unit"),
            (std::vector<std::string>{"SN0001|1|line-1", "SN0002|0|line-1"}));
  const std::vector<std::string> failure =
      r.Query("SELECT failed_step, reason FROM units WHERE passed = 0");
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_NE(failure[0].find("0x8046"), std::string::npos) << failure[0];
  EXPECT_EQ(r.Query("SELECT count(*) FROM runs WHERE ended IS NOT NULL"),
            (std::vector<std::string>{"1"}));
}

}  // namespace enc::test
