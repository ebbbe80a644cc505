// A production line of several simulated kits, each site on its own thread and virtual clock:
// shared serial numbers, a failing or vanished site that stops no other, the stop after each
// site's unit, scanned serials for the free site, auto-detect per site and the store's rows.
#include "run/production_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "batch_fixture.h"
#include "cli/options.h"
#include "files/safe_file.h"
#include "kit/clock.h"
#include "kit/drivers/one_kit_d2xx.h"
#include "production/results_store.h"
#include "run/batch.h"
#include "run/line_words.h"
#include "sim/sim_kit.h"

namespace enc::cli {
namespace {

using namespace enc::run;

// One line of the output for one unit: "site 2: unit 5  SN0005  PASS ...".
struct UnitLine {
  int site = 0;
  int unit = 0;
  std::string serial;
  bool passed = false;
};

std::vector<UnitLine> UnitLines(const std::string& out) {
  static const std::regex line(R"(^site (\d+): unit (\d+)  (\S+)  (PASS|FAIL).*$)");
  std::vector<UnitLine> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    lines.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], m[4] == "PASS"});
  }
  return lines;
}

class LineTest : public BatchTest {
 protected:
  Options Parse(const std::vector<std::string>& args) {
    const ParseResult p = ParseCommandLine(args);
    EXPECT_TRUE(p.ok) << p.error;
    return p.options;
  }
};

// Two and three kits, one of them with a fault on every unit: the others do the line's units,
// the faulty site's failures never stop them, and the failed units' serials go to later units.
TEST_F(LineTest, AFaultySiteFailsAloneAndItsSerialsGoToTheNextUnits) {
  struct Case {
    int kits;
    int faulty;
    const char* fault;
    bool siteStops;  // the fault takes the site's kit away
  };
  for (const Case c : {Case{2, 2, "silent", false}, Case{3, 3, "garbled", false},
                       Case{3, 1, "no-device", true}}) {
    SCOPED_TRACE(std::to_string(c.kits) + " kits, site " + std::to_string(c.faulty) + " " +
                 c.fault);
    const std::string results = P("results.csv");
    std::filesystem::remove(results);
    const int status = Batch({"--simulate", "rf71", "--batch", "--sim-kits", std::to_string(c.kits),
                              "--sim-units", "12", "--sim-fault-site",
                              std::to_string(c.faulty) + ":" + c.fault, "--serial", "SN{0000}",
                              "--results", results, "connect", "read"});
    EXPECT_EQ(status, 1);
    const std::string out = out_.str();
    const std::vector<UnitLine> units = UnitLines(out);
    ASSERT_EQ(units.size(), 12u) << out;
    std::set<int> numbers;
    std::map<std::string, int> passes;
    std::set<std::string> serials;
    int passed = 0;
    std::set<int> sitesSeen;
    for (const UnitLine& u : units) {
      numbers.insert(u.unit);
      serials.insert(u.serial);
      sitesSeen.insert(u.site);
      EXPECT_EQ(u.passed, u.site != c.faulty) << "site " << u.site << " unit " << u.unit;
      if (u.passed) {
        ++passed;
        ++passes[u.serial];
      }
    }
    EXPECT_EQ(numbers.size(), 12u) << "every unit number once";
    EXPECT_EQ(*numbers.rbegin(), 12);
    for (const auto& [serial, n] : passes) EXPECT_EQ(n, 1) << serial << " passed twice";
    // Only the faulty site ever holds a serial that did not pass, one at a time, and gives it
    // back when its unit fails: at most one serial beyond the passed ones was used.
    EXPECT_LE(serials.size(), static_cast<size_t>(passed) + 1) << out;
    EXPECT_EQ(sitesSeen.count(c.faulty), 1u);
    for (int site = 1; site <= c.kits; ++site) {
      if (site != c.faulty) {
        EXPECT_EQ(sitesSeen.count(site), 1u) << "site " << site << " idle";
      }
    }
    if (c.siteStops) {
      // The site whose kit is gone fails its one unit and stops; the others do the rest.
      EXPECT_EQ(passed, 11);
      EXPECT_NE(err_.str().find("site " + std::to_string(c.faulty) + ": stopped: its kit is gone"),
                std::string::npos)
          << err_.str();
    }
    EXPECT_NE(out.find("batch ended"), std::string::npos);
    EXPECT_NE(out.find(": 12 units, passed " + std::to_string(passed)), std::string::npos) << out;
    // The results file: a header and one whole line per unit, none lost to the other sites.
    std::ifstream csv(results);
    int lines = 0;
    for (std::string l; std::getline(csv, l);) ++lines;
    EXPECT_EQ(lines, 13);
  }
}

// With one kit the lines are those of a batch on one kit: no site in them.
TEST_F(LineTest, OneKitKeepsTheBatchsLines) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-units", "2", "--serial", "SN{0000}",
                   "connect"}),
            0);
  EXPECT_EQ(out_.str().find("site"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().rfind("unit 1  SN0001  PASS  ", 0), 0u) << out_.str();
}

// Every site waits for its own unit to be swapped, on its own clock.
TEST_F(LineTest, AutoDetectWaitsForTheSwapOnEachSite) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-kits", "2", "--sim-units", "6",
                   "--auto-detect", "--sim-swap-ms", "3000", "connect", "read"}),
            0)
      << out_.str() << err_.str();
  const std::vector<UnitLine> units = UnitLines(out_.str());
  ASSERT_EQ(units.size(), 6u) << out_.str();
  std::map<int, int> perSite;
  for (const UnitLine& u : units) {
    EXPECT_TRUE(u.passed);
    ++perSite[u.site];
  }
  EXPECT_EQ(perSite.size(), 2u) << out_.str();
  const std::string err = err_.str();
  for (const char* site : {"site 1: ", "site 2: "}) {
    EXPECT_NE(err.find(std::string(site) + "waiting for encoder"), std::string::npos) << err;
  }
  EXPECT_NE(err.find("to be removed"), std::string::npos) << err;
  // One line each: two sites never share a terminal line that is rewritten.
  EXPECT_EQ(err.find('\r'), std::string::npos);
}

// A unit that stays on its kit stops its site, not the line.
TEST_F(LineTest, AUnitThatStaysStopsOnlyItsSite) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-kits", "2", "--sim-units", "6",
                   "--auto-detect", "--sim-fault-site", "1:not-removed", "connect"}),
            1);
  const std::vector<UnitLine> units = UnitLines(out_.str());
  std::map<int, int> perSite;
  for (const UnitLine& u : units) ++perSite[u.site];
  EXPECT_EQ(perSite[1], 1) << out_.str();
  EXPECT_EQ(perSite[2], 5) << out_.str();
  EXPECT_NE(err_.str().find("site 1: stopped: encoder"), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().find("was not removed within 120 s): 6 units"), std::string::npos)
      << out_.str();
}

// The window's way: started without blocking, watched through snapshots, stopped after each
// site's unit. No unit is cut short and none begins after the stop.
TEST_F(LineTest, AStopRequestLetsEachSiteFinishItsUnit) {
  const std::string results = P("results.csv");
  std::optional<LineSnapshot> atStop;
  std::string out;
  ProductionLine* line = nullptr;
  LineSinks sinks;
  sinks.out = [&](const std::string& text) {
    out += text;
    if (text.rfind("site ", 0) == 0 && !atStop) {
      atStop = line->Snapshot();
      line->RequestStop();
    }
  };
  sinks.err = [](const std::string&) {};
  ProductionLine l(Parse({"--simulate", "rf71", "--batch", "--sim-kits", "3", "--sim-units", "30",
                          "--results", results, "connect", "read", "status"}),
                   sinks);
  line = &l;
  ASSERT_EQ(l.Start(), 0);
  EXPECT_EQ(l.Wait(), 0);
  ASSERT_TRUE(atStop.has_value());
  int working = 0;
  for (const SiteSnapshot& s : atStop->sites) working += s.state == SiteState::Working;
  const LineSnapshot end = l.Snapshot();
  EXPECT_TRUE(end.finished);
  EXPECT_TRUE(l.Finished());
  EXPECT_EQ(end.counters.failed, 0) << out;
  EXPECT_GE(end.counters.units, 1 + working) << "a site left its unit: " << out;
  EXPECT_LE(end.counters.units, 3) << "a site began a unit after the stop: " << out;
  EXPECT_EQ(end.counters.units, end.counters.passed);
  EXPECT_DOUBLE_EQ(end.counters.yieldPercent, 100.0);
  ASSERT_EQ(end.sites.size(), 3u);
  int units = 0;
  for (const SiteSnapshot& s : end.sites) {
    EXPECT_EQ(s.state, SiteState::Stopped);
    EXPECT_EQ(s.reason.en, "stopped");
    units += s.passed;
  }
  EXPECT_EQ(units, end.counters.units);
  EXPECT_NE(out.find("batch ended (stopped): " + std::to_string(units) + " units"),
            std::string::npos)
      << out;
}

// What every site needs broke (the capture could not be written on): each site's tile names the
// line's reason, in both languages, not an empty stop.
TEST_F(LineTest, SitesStoppedByTheLineNameItsReason) {
  LineSinks sinks;
  std::string out;
  sinks.out = [&](const std::string& text) { out += text; };
  sinks.err = [](const std::string&) {};
  // The disk fills once the capture has 20 000 bytes; it has room again however the test ends.
  struct FullDisk {
    FullDisk() { files::SetWriteBudgetForTests(20000); }
    ~FullDisk() { files::SetWriteBudgetForTests(-1); }
  } fullDisk;
  ProductionLine l(Parse({"--simulate", "rf71", "--batch", "--sim-kits", "2", "--sim-units", "8",
                          "--capture", P("c.pcap"), "connect", "read"}),
                   sinks);
  ASSERT_EQ(l.Start(), 0);
  EXPECT_EQ(l.Wait(), 1);
  EXPECT_NE(out.find("batch ended (capture stopped)"), std::string::npos) << out;
  const LineSnapshot end = l.Snapshot();
  ASSERT_EQ(end.sites.size(), 2u);
  for (const SiteSnapshot& site : end.sites) {
    EXPECT_EQ(site.state, SiteState::Stopped);
    EXPECT_EQ(site.reason, words::CaptureStopped()) << site.reason.en;
  }
}

// A scanned serial goes to the free site; one that passed before, in this run or an earlier one
// in the store, or that another site works on, is refused with the reason.
TEST_F(LineTest, ScannedSerialsGoToTheFreeSiteAndRepeatsAreRefused) {
  const std::string db = P("results.db");
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch=1", "--results-db", db, "--serial", "-",
                   "connect"},
                  "OLD-1\n"),
            0)
      << err_.str();
  // Through the command line: the prompts name the site, the repeat is refused.
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch=3", "--sim-kits", "2", "--results-db", db,
                   "--serial", "-", "connect"},
                  "A-1\nA-2\nA-1\nOLD-1\nA-3\n"),
            0)
      << out_.str() << err_.str();
  const std::string err = err_.str();
  EXPECT_NE(err.find("then scan or type its serial number"), std::string::npos) << err;
  EXPECT_NE(err.find("serial number A-1 refused for encoder"), std::string::npos) << err;
  EXPECT_NE(err.find("serial number OLD-1 refused for encoder"), std::string::npos) << err;
  EXPECT_NE(err.find("it passed on "), std::string::npos) << err;
  std::multiset<std::string> passed;
  for (const UnitLine& u : UnitLines(out_.str())) {
    if (u.passed) passed.insert(u.serial);
  }
  EXPECT_EQ(passed, (std::multiset<std::string>{"A-1", "A-2", "A-3"})) << out_.str();

  // Through the window's call: the verdict comes back under the ticket.
  LineSinks sinks;
  sinks.out = [](const std::string&) {};
  sinks.err = [](const std::string&) {};
  ProductionLine line(Parse({"--simulate", "rf71", "--batch=1", "--sim-kits", "2",
                             "--results-db", db, "--serial", "-", "connect"}),
                      sinks);
  ASSERT_EQ(line.Start(), 0);
  const uint64_t repeat = line.SubmitSerial("A-2");
  const uint64_t fresh = line.SubmitSerial("B-1");
  std::map<uint64_t, ScanVerdict> verdicts;
  while (verdicts.size() < 2) {
    for (const ScanVerdict& v : line.Snapshot().scans) {
      if (v.state != ScanVerdict::State::Pending) verdicts[v.ticket] = v;
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(verdicts[repeat].state, ScanVerdict::State::Refused);
  EXPECT_NE(verdicts[repeat].reason.en.find("it passed on "), std::string::npos)
      << verdicts[repeat].reason.en;
  EXPECT_EQ(verdicts[fresh].state, ScanVerdict::State::Accepted);
  EXPECT_GE(verdicts[fresh].site, 1);
  EXPECT_EQ(line.Wait(), 0);
}

// Scans come in faster than the sites ask: the units take them in the order of their numbers,
// whichever site asks first, so the Kth scanned serial is unit K's (and a fault named for unit K
// is that serial's).
TEST_F(LineTest, ScannedSerialsGoToTheUnitsInTheirOrder) {
  std::string scans;
  for (int k = 1; k <= 8; ++k) scans += "S-" + std::to_string(k) + "\n";
  Batch({"--simulate", "rf71", "--batch=8", "--sim-kits", "4", "--serial", "-",
         "--sim-fault-unit", "3:silent", "connect", "set", "resolution", "1024"},
        scans);
  const std::vector<UnitLine> units = UnitLines(out_.str());
  ASSERT_EQ(units.size(), 8u) << out_.str() << err_.str();
  for (const UnitLine& u : units) {
    EXPECT_EQ(u.serial, "S-" + std::to_string(u.unit)) << out_.str();
    EXPECT_EQ(u.passed, u.unit != 3) << out_.str();
  }
}

// The store keeps every site's units under the site, with serials that never repeat across
// sites, and a second run goes on from the store's counter.
TEST_F(LineTest, TheStoreKeepsEachSitesUnitsAndSerialsNeverRepeat) {
  const std::string db = P("results.db");
  for (int run = 0; run < 2; ++run) {
    Batch({"--simulate", "rf71", "--batch", "--sim-kits", "3", "--sim-units", "9",
           "--sim-fault-site", "2:busy", "--results-db", db, "--station", "press-1", "--serial",
           "SN{0000}", "connect", "set", "resolution", "1024"});
  }
  const std::vector<std::string> bySite =
      StoreRows(db, "SELECT site, SUM(passed), COUNT(*) FROM units GROUP BY site ORDER BY site");
  ASSERT_EQ(bySite.size(), 3u);
  EXPECT_EQ(bySite[1].rfind("site 2|0|", 0), 0u) << bySite[1];
  EXPECT_EQ(bySite[0].rfind("site 1|", 0), 0u) << bySite[0];
  EXPECT_EQ(bySite[2].rfind("site 3|", 0), 0u) << bySite[2];
  EXPECT_EQ(StoreRows(db, "SELECT serial FROM units WHERE passed = 1 GROUP BY serial "
                      "HAVING COUNT(*) > 1"),
            std::vector<std::string>{});
  EXPECT_EQ(StoreRows(db, "SELECT COUNT(*) FROM units"), std::vector<std::string>{"18"});
  // Serials that only failed went back to the store and were taken again.
  EXPECT_EQ(StoreRows(db, "SELECT COUNT(*) FROM serials WHERE state = 'taken'"),
            std::vector<std::string>{"0"});
}

// Two sites calibrating at once: the record file holds one whole record for each unit that
// passed and none of a failed one, whichever site wrote first.
TEST_F(LineTest, TheRecordFileHoldsThePassedUnitsOfEverySite) {
  const std::string record = P("rec.txt");
  EXPECT_EQ(Batch({"--simulate", "rf71", "--service", "--batch", "--sim-kits", "2", "--sim-units",
                   "4", "--sim-fault-site", "2:refuse-write=0x8046", "--serial", "{00000000}",
                   "--serial-start", "20000001", "--record-file", record, "connect", "configure",
                   "calibrate", "set", "resolution", "2048"}),
            1)
      << out_.str() << err_.str();
  std::set<std::string> passed;
  for (const UnitLine& u : UnitLines(out_.str())) {
    EXPECT_EQ(u.passed, u.site == 1) << out_.str();
    if (u.passed) passed.insert(u.serial);
  }
  ASSERT_FALSE(passed.empty());
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), passed.size()) << "one record per passed unit";
  for (const std::string& serial : passed) {
    // An eight-digit serial is recorded with a leading 1.
    const auto has = [&](const std::string& l) { return l.find(";1" + serial + ";") != l.npos; };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), has), 1) << serial;
  }
  EXPECT_FALSE(std::filesystem::exists(record + ".site1.part"));
  EXPECT_FALSE(std::filesystem::exists(record + ".site2.part"));
}

// Every run log line of a site names it.
TEST_F(LineTest, TheRunLogNamesTheSite) {
  const std::string log = P("run.jsonl");
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-kits", "2", "--sim-units", "4",
                   "--log", log, "connect"}),
            0);
  std::ifstream in(log);
  int lines = 0;
  for (std::string l; std::getline(in, l); ++lines) {
    EXPECT_TRUE(l.find("\"site\":1") != std::string::npos ||
                l.find("\"site\":2") != std::string::npos)
        << l;
  }
  EXPECT_EQ(lines, 8);  // start-up and connect of each unit
}

// Command lines that cannot make a line of several kits are refused before anything runs.
TEST(LineOptions, RefusesWhatCannotRunOnSeveralKits) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--simulate", "rf71", "--sim-kits", "2", "connect"}, "need --batch"},
      {{"--kits", "all", "connect"}, "need --batch"},
      {{"--simulate", "rf71", "--batch", "--kits", "all", "connect"}, "use --sim-kits"},
      {{"--batch", "--sim-kits", "2", "connect"}, "need the simulated kit"},
      {{"--simulate", "rf71", "--batch", "--sim-kits", "0", "connect"}, "not a number of kits"},
      {{"--simulate", "rf71", "--batch", "--sim-kits", "65", "connect"}, "not a number of kits"},
      {{"--simulate", "rf71", "--batch", "--sim-kits", "2", "--sim-fault-site", "3:silent",
        "connect"},
       "beyond --sim-kits 2"},
      {{"--simulate", "rf71", "--batch", "--sim-fault-site", "x:silent", "connect"},
       "is not SITE:FAULT"},
      {{"--batch", "--kits", "A1,,B1", "connect"}, "names an empty kit"},
      {{"--batch", "--kits", "all,A1", "connect"}, "all goes alone"},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    EXPECT_FALSE(r.ok) << c.args[2];
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
  const ParseResult two = ParseCommandLine({"--batch", "--kits", "A1,B1", "connect"});
  ASSERT_TRUE(two.ok) << two.error;
  EXPECT_EQ(two.options.kits, (std::vector<std::string>{"A1", "B1"}));
}

// A kit named twice is refused before the first unit, and nothing is written.
TEST_F(LineTest, AKitNamedTwiceIsRefusedBeforeAnyUnit) {
  const std::string results = P("results.csv");
  EXPECT_EQ(Batch({"--batch", "--kits", "K1,K1", "--results", results, "connect"}), 1);
  EXPECT_NE(err_.str().find("--kits: kit K1 is named twice; no unit was run"), std::string::npos)
      << err_.str();
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(std::filesystem::exists(results));
}

// A site pinned to one kit sees that kit alone and opens no other.
TEST(OneKitD2xx, ShowsAndOpensOnlyItsKit) {
  VirtualClock clock;
  auto kit = std::make_unique<sim::SimKit>(clock);
  kit->SetDevices({{"BOX_RD/RF71 B", "KIT1B"}, {"BOX_RD/RF71 B", "KIT2B"}});
  OneKitD2xx one(std::move(kit), "KIT2B");
  uint32_t count = 0;
  ASSERT_EQ(one.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 1u);
  FtDeviceListInfoNode nodes[2];
  count = 2;
  ASSERT_EQ(one.GetDeviceInfoList(nodes, &count), FT_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(nodes[0].SerialNumber, "KIT2B");
  FtHandle handle = 0;
  EXPECT_EQ(one.OpenEx("KIT1B", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(one.OpenEx("KIT2B", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(one.Close(handle), FT_OK);

  OneKitD2xx none(std::make_unique<sim::SimKit>(clock), "ELSEWHERE");
  ASSERT_EQ(none.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace enc::cli
