#include "qt/production_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "qt/form_window.h"
#include "qt/logo_menu.h"
#include "qt/options.h"
#include "qt/window_settings.h"
#include "run/line_words.h"
#include "tests/qt/production_fixture.h"
#include "tests/qt/window_fixture.h"

namespace enc {
namespace {

using qt::SiteView;
using qt::TileState;

// Every state in both languages: a word and (but for waiting) an icon besides the colour, text
// readable on the tile, and the reason or step where the state has one.
TEST(ProductionTiles, EveryStateIsAWordAnIconAndReadable) {
  struct Case {
    TileState state;
    const char* en;
    const char* it;
    bool icon;
  };
  const Case cases[] = {
      {TileState::Waiting, "WAITING", "IN ATTESA", false},
      {TileState::Working, "WORKING", "IN CORSO", true},
      {TileState::Pass, "PASS", "BUONO", true},
      {TileState::Fail, "FAIL", "SCARTO", true},
      {TileState::Refused, "REFUSED", "RIFIUTATO", true},
      {TileState::Stopped, "STOPPED", "FERMO", true},
  };
  std::vector<QString> icons;
  for (const Case& c : cases) {
    SiteView site;
    site.name = "site 2";
    site.state = c.state;
    site.serial = "SN0007";
    site.unit = 7;
    site.elapsedS = 12.25;
    site.step = {"Applying the set", "Applicazione del set"};
    site.reason = {"the encoder did not answer", "l'encoder non ha risposto"};
    for (int language : {0, 1}) {
      SCOPED_TRACE(std::string(c.en) + (language == 1 ? " IT" : " EN"));
      const qt::TileText t = qt::TileTextOf(site, language);
      EXPECT_EQ(t.word, QString::fromUtf8(language == 1 ? c.it : c.en));
      EXPECT_EQ(t.heading, QStringLiteral("site 2"));
      EXPECT_EQ(!t.icon.isEmpty(), c.icon);
      EXPECT_GE(qt::ContrastRatio(t.foreground, t.background), 4.5);
      EXPECT_TRUE(t.serial.contains(QStringLiteral("SN0007")));
      if (c.state == TileState::Fail || c.state == TileState::Refused ||
          c.state == TileState::Stopped) {
        EXPECT_TRUE(t.detail.contains(QString::fromStdString(site.reason.In(language))))
            << t.detail.toStdString();
      }
      if (c.state == TileState::Working) {
        EXPECT_EQ(t.detail, language == 1 ? QStringLiteral("Applicazione del set · 12,3 s")
                                          : QStringLiteral("Applying the set · 12.3 s"));
      }
    }
    if (c.icon) icons.push_back(qt::TileTextOf(site, 0).icon);
  }
  // PASS, FAIL and the rest are told apart by their icons too.
  std::sort(icons.begin(), icons.end());
  EXPECT_EQ(std::adjacent_find(icons.begin(), icons.end()), icons.end());
}

TEST(ProductionTiles, CountersAndYield) {
  struct Case {
    qt::RunCounters c;
    int language;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, "Units: 0    Passed: 0    Failed: 0    Yield: 0.0 %"},
      {{4, 3, 1}, 0, "Units: 4    Passed: 3    Failed: 1    Yield: 75.0 %"},
      {{3, 2, 1}, 1, "Unità: 3    Buone: 2    Scarti: 1    Resa: 66,7 %"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qt::CountersText(c.c, c.language), QString::fromUtf8(c.text));
}

TEST(WindowOptions, ProductionRunOnTheSimulatedKit) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const Case cases[] = {
      {{"--simulate", "--sim-kits", "2"}, true},
      {{"--simulate", "--sim-kits=8", "--sim-fault-unit", "2:silent", "--sim-swap-ms", "0"}, true},
      {{"--simulate", "--sim-fault-unit", "3:not-removed"}, true},
      {{"--simulate", "--sim-fault-unit", "1:refuse-write=0x8046"}, true},
      {{"--sim-kits", "2"}, false},
      {{"--simulate", "--sim-kits", "0"}, false},
      {{"--simulate", "--sim-kits", "9"}, false},
      {{"--simulate", "--sim-kits", "two"}, false},
      {{"--simulate", "--sim-fault-unit", "2"}, false},
      {{"--simulate", "--sim-fault-unit", "0:silent"}, false},
      {{"--simulate", "--sim-fault-unit", "2:no-such-fault"}, false},
      {{"--simulate", "--sim-swap-ms", "600001"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const qt::ParsedOptions p = qt::ParseWindowOptions(c.args);
    EXPECT_EQ(p.ok, c.ok) << p.error;
    if (!c.ok) {
      EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
  }
  const qt::WindowOptions o =
      qt::ParseWindowOptions(
          {"--simulate", "--sim-kits", "2", "--sim-fault-unit", "3:silent", "--sim-swap-ms", "250"})
          .options;
  EXPECT_EQ(o.simKits, 2);
  EXPECT_EQ(o.unitFaults, (std::vector<std::pair<int, std::string>>{{3, "silent"}}));
  EXPECT_EQ(o.simSwapMs, 250u);
  EXPECT_EQ(qt::ParseWindowOptions({"--simulate"}).options.simKits, 1);
}

// The store, set file and template of the last run come back; a password never reaches the file.
TEST(WindowSettings, ProductionSetUpIsRememberedWithoutPasswords) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("encoder.conf"));
  {
    qt::WindowSettings s(file);
    s.SetResultsStore(QStringLiteral("postgresql://line:secret@db.plant/results"));
    s.SetProductionSetFile(QStringLiteral("/sets/rf71.json"));
    s.SetSerialTemplate(QStringLiteral("SN{0000}"));
    s.Sync();
  }
  qt::WindowSettings again(file);
  EXPECT_EQ(again.ResultsStore(), QStringLiteral("postgresql://line@db.plant/results"));
  EXPECT_EQ(again.ProductionSetFile(), QStringLiteral("/sets/rf71.json"));
  EXPECT_EQ(again.SerialTemplate(), QStringLiteral("SN{0000}"));
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_FALSE(raw.readAll().contains("secret"));

  const std::pair<const char*, const char*> urls[] = {
      {"results.db", "results.db"},
      {"sqlite:/var/lib/line/results.db", "sqlite:/var/lib/line/results.db"},
      {"postgresql://line@db/results", "postgresql://line@db/results"},
      {"postgresql://line:pw@db:5432/results", "postgresql://line@db:5432/results"},
      {"postgresql://db:5432/results?application_name=a@b",
       "postgresql://db:5432/results?application_name=a@b"},
  };
  for (const auto& [url, kept] : urls) {
    EXPECT_EQ(qt::WithoutPassword(QString::fromLatin1(url)), QString::fromLatin1(kept));
  }
}

// The page over an engine that does what the test says: the page's own behaviour, apart from
// the sites' work.
struct ScriptedPage : test::WindowBench {
  ScriptedPage() {
    auto engine = std::make_unique<test::ScriptedEngine>();
    script = engine.get();
    window->Post([&] { f.Image1.Click(); });  // English
    page = window->Menu().OpenProduction(std::move(engine));
    page->findChild<QLineEdit*>(QStringLiteral("SetFile"))->setText(QString());
    QApplication::processEvents();
  }
  template <class W>
  W* Field(const char* name) const {
    return page->findChild<W*>(QString::fromLatin1(name));
  }
  test::ScriptedEngine* script = nullptr;
  qt::ProductionPage* page = nullptr;
};

TEST(ProductionPage, OpensFromTheLogoMenuInTheWindowsLanguage) {
  test::WindowBench w;
  w.window->Post([&] { w.f.Image1.Click(); });  // English
  QMenu* menu = w.window->Menu().Popup();
  QAction* entry = menu->findChild<QAction*>(QStringLiteral("ProductionRun"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), QStringLiteral("Production run…"));
  // No encoder needs to be connected: the run connects its own units.
  EXPECT_TRUE(entry->isEnabled());
  menu->close();
  entry->trigger();
  qt::ProductionPage* page = w.window->Menu().Production();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->windowTitle(), QStringLiteral("Production run"));
  w.window->Post([&] { w.f.Image15.Click(); });  // Italian
  page->Poll();
  EXPECT_EQ(page->windowTitle(), QStringLiteral("Produzione"));
  EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("Start"))->text(),
            QStringLiteral("Avvia"));
}

// Whatever the fields hold that cannot work is told before the engine is asked.
TEST(ProductionPage, BadFieldsAreRefusedBeforeAnyUnit) {
  ScriptedPage p;
  QTemporaryDir dir;
  const QString set = dir.filePath(QStringLiteral("set.json"));
  {
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"J({"format": "encoder-parameter-set", "version": 1, "family": "rf71",)J"
            R"J( "resolution": 2048, "direction": "inverted", "index_length": "180",)J"
            R"J( "speed": {"text": "2929rpm (100KHz)", "index": 0}})J");
  }
  struct Case {
    QString setFile;
    bool calibrate;
    QString serialTemplate;
    const char* says;
  };
  const Case cases[] = {
      {QString(), false, QStringLiteral("SN{0000}"), "Choose the set file"},
      {dir.filePath(QStringLiteral("missing.json")), false, QStringLiteral("SN{0000}"),
       "The set file cannot be used"},
      {set, false, QStringLiteral("SN"), "Serial template"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    p.Field<QLineEdit>("SetFile")->setText(c.setFile);
    p.Field<QCheckBox>("Calibrate")->setChecked(c.calibrate);
    p.Field<QLineEdit>("SerialTemplate")->setText(c.serialTemplate);
    EXPECT_FALSE(p.page->StartRun());
    EXPECT_TRUE(p.Field<QLabel>("Message")->text().startsWith(QString::fromLatin1(c.says)))
        << p.Field<QLabel>("Message")->text().toStdString();
    EXPECT_EQ(p.script->starts, 0);
  }
  // The engine's own refusal (a store it cannot reach) is shown as it gives it.
  p.Field<QLineEdit>("SerialTemplate")->setText(QStringLiteral("SN{0000}"));
  p.script->refuseStart = {"results store /nowhere/x.db: unable to open", {}};
  EXPECT_FALSE(p.page->StartRun());
  EXPECT_EQ(p.Field<QLabel>("Message")->text(),
            QStringLiteral("results store /nowhere/x.db: unable to open"));
  p.script->refuseStart = {};
  EXPECT_TRUE(p.page->StartRun());
  EXPECT_EQ(p.script->setup.setFile, set.toStdString());
  EXPECT_EQ(p.script->setup.serialTemplate, "SN{0000}");
  EXPECT_FALSE(p.script->setup.scanner);
}

// Keyboard only: Escape during a run stops after the units and leaves the page open; once the
// sites stopped, Escape closes it. Closing the page during a run stops it after the units too.
TEST(ProductionPage, EscapeAndCloseStopSafely) {
  ScriptedPage p;
  p.script->running = true;
  p.script->sites = {SiteView{"site 1", TileState::Working, {"Connecting", "Connessione"}, 1.0}};
  p.page->Poll();
  QTest::keyClick(p.page, Qt::Key_Escape);
  EXPECT_EQ(p.script->stopRequests, 1);
  EXPECT_TRUE(p.page->isVisible());
  p.page->close();
  EXPECT_EQ(p.script->stopRequests, 2);
  EXPECT_FALSE(p.page->isVisible());
  // The menu shows the same page again, its site finishing the unit.
  EXPECT_EQ(p.window->Menu().OpenProduction(), p.page);
  EXPECT_TRUE(p.page->isVisible());
  p.script->running = false;
  p.script->sites[0].state = TileState::Stopped;
  p.page->Poll();
  QTest::keyClick(p.page, Qt::Key_Escape);
  EXPECT_FALSE(p.page->isVisible());
  EXPECT_EQ(p.script->stopRequests, 2);
}

// A scan goes to the engine with Enter; a serial the site refuses shows in its tile, with why.
TEST(ProductionPage, ScannedSerialsGoToTheFreeSiteAndRefusalsShowInItsTile) {
  ScriptedPage p;
  p.window->Post([&] { p.f.Image1.Click(); });  // English
  p.Field<QRadioButton>("SerialFromScanner")->setChecked(true);
  p.Field<QLineEdit>("SetFile")->setText(QString());
  p.Field<QCheckBox>("Calibrate")->setChecked(true);
  ASSERT_TRUE(p.page->StartRun());
  EXPECT_TRUE(p.script->setup.scanner);
  EXPECT_TRUE(p.script->setup.calibrate);
  p.script->running = true;
  p.script->sites = {SiteView{"site 1"}, SiteView{"site 2"}};
  p.page->Poll();
  QLineEdit* scan = p.Field<QLineEdit>("Scan");
  ASSERT_TRUE(scan->isEnabled());
  QTest::keyClicks(scan, QStringLiteral("SN0042"));
  QTest::keyClick(scan, Qt::Key_Return);
  EXPECT_EQ(p.script->submitted, (std::vector<std::string>{"SN0042"}));
  EXPECT_TRUE(scan->text().isEmpty());
  p.script->sites[1] = SiteView{"site 2",
                                TileState::Refused,
                                {},
                                0,
                                "SN0042",
                                0,
                                {"it passed on 2026-12-16 09:12:03 +01:00 at station line-1", {}}};
  p.page->Poll();
  auto* tile = p.page->findChild<QFrame*>(QStringLiteral("Tile2"));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("Word"))->text(), QStringLiteral("REFUSED"));
  EXPECT_TRUE(tile->findChild<QLabel*>(QStringLiteral("Detail"))
                  ->text()
                  .contains(QStringLiteral("it passed on 2026-12-16")));
  EXPECT_TRUE(tile->findChild<QLabel*>(QStringLiteral("Serial"))
                  ->text()
                  .contains(QStringLiteral("SN0042")));
  // The set-up stays as it is while the run goes on.
  EXPECT_FALSE(p.Field<QPushButton>("Start")->isEnabled());
  EXPECT_TRUE(p.Field<QLineEdit>("ResultsStore")->isReadOnly());
  EXPECT_TRUE(p.Field<QPushButton>("StopAfterUnit")->isEnabled());
}

// The run on the real engine, offscreen: as on the X server (xvfb_production_test.cpp).
TEST(ProductionPage, TwoSimulatedKitsScannedWithAFaultyUnit) {
  test::SimulatedRun r(2, 0, {{2, "refuse-write=0x8046"}});
  test::ScanTwoUnitsOneFaulty(r);
}

// Serials from the template: a run of three units on two kits ends by itself; the failed unit's
// reason is in the store, and the tiles say the sites stopped.
TEST(ProductionPage, TemplateRunEndsAfterItsUnitsWithTheStoreFilled) {
  test::SimulatedRun r(2, 3, {{2, "refuse-write=0x8046"}});
  ASSERT_TRUE(r.page->StartRun()) << r.Field<QLabel>("Message")->text().toStdString();
  ASSERT_TRUE(r.WaitUntilStopped());
  EXPECT_EQ(r.Field<QLabel>("Counters")->text(),
            QStringLiteral("Units: 3    Passed: 2    Failed: 1    Yield: 66.7 %"));
  EXPECT_EQ(r.TileText(1, "Word"), QStringLiteral("STOPPED"));
  EXPECT_EQ(r.TileText(2, "Word"), QStringLiteral("STOPPED"));
  EXPECT_EQ(r.Query("SELECT count(*), sum(passed) FROM units"), (std::vector<std::string>{"3|2"}));
  const std::vector<std::string> failure = r.Query("SELECT reason FROM units WHERE passed = 0");
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_NE(failure[0].find("0x8046"), std::string::npos) << failure[0];
  // Serials that passed are never given twice.
  EXPECT_EQ(r.Query("SELECT count(DISTINCT serial) FROM units WHERE passed = 1"),
            (std::vector<std::string>{"2"}));
  // The page is ready for the next run.
  EXPECT_TRUE(r.Field<QPushButton>("Start")->isEnabled());
  EXPECT_FALSE(r.Field<QPushButton>("StopAfterUnit")->isEnabled());
}

// In an Italian window the units' reasons are Italian, as encoder-cli --lang IT writes them, and a
// site that stops keeps its last unit's FAIL and why in view.
TEST(ProductionPage, ItalianReasonsAndTheLastResultStayInTheStoppedTile) {
  test::SimulatedRun r(1, 1, {{1, "refuse-write=0x8046"}});
  r.window->Post([&] { r.f.Image15.Click(); });  // Italian
  r.page->Poll();
  ASSERT_TRUE(r.page->StartRun()) << r.Field<QLabel>("Message")->text().toStdString();
  ASSERT_TRUE(r.WaitUntilStopped());
  EXPECT_EQ(r.TileText(1, "Word"), QStringLiteral("FERMO"));
  const QString detail = r.TileText(1, "Detail");
  EXPECT_TRUE(detail.contains(QStringLiteral("Ultima unità: SCARTO"))) << detail.toStdString();
  EXPECT_TRUE(detail.contains(QStringLiteral("Applicazione del set"))) << detail.toStdString();
  EXPECT_TRUE(detail.contains(QStringLiteral("il registro 0x8046 ha rifiutato la scrittura")))
      << detail.toStdString();
  const std::vector<std::string> failure = r.Query("SELECT reason FROM units WHERE passed = 0");
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_NE(failure[0].find("ha rifiutato la scrittura"), std::string::npos) << failure[0];
}

// The line's own words are Italian in an Italian window; what they carry stays as it is.
TEST(ProductionTiles, TheLinesWordsInItalian) {
  qt::SiteView refused;
  refused.state = qt::TileState::Refused;
  refused.reason = run::words::ReworkRefused(
      run::words::PassedOn("2026-12-16 10:00:00 +0100", "press-1", 3, "R7"));
  EXPECT_EQ(qt::TileTextOf(refused, 1).detail,
            QStringLiteral("è già passata il 2026-12-16 10:00:00 +0100 alla postazione press-1 "
                           "(unità 3 della produzione R7); --allow-rework la rilavora"));
  EXPECT_EQ(qt::TileTextOf(refused, 0).detail,
            QStringLiteral("it passed on 2026-12-16 10:00:00 +0100 at station press-1 (unit 3 of "
                           "run R7); --allow-rework works on it again"));
  qt::SiteView gone;
  gone.state = qt::TileState::Stopped;
  gone.reason = run::words::KitGone("no kit answers");
  gone.last = qt::TileState::Pass;
  EXPECT_EQ(qt::TileTextOf(gone, 1).detail,
            QStringLiteral("Ultima unità: BUONO\nil suo kit non c'è più (no kit answers)"));
  // A site without a kit serial of its own is named by its number, in the window's language.
  qt::SiteView numbered{"site 2"};
  numbered.number = 2;
  EXPECT_EQ(qt::TileTextOf(numbered, 1).heading, QStringLiteral("postazione 2"));
  EXPECT_EQ(qt::TileTextOf(numbered, 0).heading, QStringLiteral("site 2"));
  const qt::SiteView kit{"FT4XK2A"};
  EXPECT_EQ(qt::TileTextOf(kit, 1).heading, QStringLiteral("FT4XK2A"));
}

}  // namespace
}  // namespace enc
