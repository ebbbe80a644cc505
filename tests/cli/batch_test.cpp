// Batches of simulated units, run in-process with the operator's input as a string.
#include "run/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch_fixture.h"
#include "cli/options.h"
#include "files/safe_file.h"
#include "production/results_store.h"

namespace enc::cli {
namespace {

using namespace enc::run;

namespace fs = std::filesystem;

TEST_F(BatchTest, TwentyUnitsWithAFaultOnUnitSevenPassNineteenAndRecordEveryUnit) {
  const std::string set = SavedSet();
  const std::string results = P("results.csv");
  EXPECT_EQ(Batch({"--simulate", "rf71", "--sim-reg16", "0x8046=0x2000", "--batch",
                   "--sim-units", "20", "--sim-fault-unit", "7:silent", "--results", results,
                   "--serial", "SN{0000}", "--serial-start", "17", "connect", "apply-set", set}),
            1);
  const std::string out = out_.str();
  EXPECT_NE(out.find("20 units, passed 19, failed 1, yield 95.0 %"), std::string::npos) << out;
  EXPECT_NE(out.find("unit 7  SN0023  FAIL  connect: the encoder did not answer"),
            std::string::npos)
      << out;
  // A failed unit's serial is not used up: the next unit gets it.
  EXPECT_NE(out.find("unit 8  SN0023  PASS"), std::string::npos) << out;
  EXPECT_NE(out.find("unit 20  SN0035  PASS"), std::string::npos) << out;

  const auto lines = Lines(results);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0].rfind(
                "time,utc_offset,unit,serial,family,result,failed_step,reason,seconds,", 0),
            0u);
  EXPECT_NE(lines[7].find(",7,SN0023,rf71,FAIL,connect,the encoder did not answer,"),
            std::string::npos)
      << lines[7];
  // Every other unit holds the set's resolution after the verify.
  EXPECT_NE(lines[8].find(",8,SN0023,rf71,PASS,,,"), std::string::npos) << lines[8];
  // Local time as a spreadsheet reads a date, the offset in its own column.
  ASSERT_GT(lines[8].size(), 27u);
  EXPECT_EQ(lines[8][10], ' ') << lines[8];
  EXPECT_EQ(lines[8][19], ',') << lines[8];
  EXPECT_TRUE(lines[8][20] == '+' || lines[8][20] == '-') << lines[8];
  EXPECT_NE(lines[8].find(",1024,"), std::string::npos) << lines[8];
}

TEST_F(BatchTest, EndOfInputEndsTheBatchWithTheSummary) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "connect"}, "\n\n"), 0);
  const std::string out = out_.str();
  EXPECT_NE(out.find("unit 2  -  PASS"), std::string::npos) << out;
  EXPECT_EQ(out.find("unit 3"), std::string::npos) << out;
  EXPECT_NE(out.find("batch ended (end of input): 2 units, passed 2, failed 0"),
            std::string::npos)
      << out;
  EXPECT_NE(err_.str().find("Attach encoder 3 and press Enter"), std::string::npos);
}

TEST_F(BatchTest, ScannedSerialNumbersAreTheOperatorsGoAndLoseTheirLineEnds) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch=2", "--serial", "-", "connect"},
                  "A-1\r\n\nA-2\n"),
            0);
  const std::string out = out_.str();
  EXPECT_NE(out.find("unit 1  A-1  PASS"), std::string::npos) << out;
  EXPECT_NE(out.find("unit 2  A-2  PASS"), std::string::npos) << out;
}

TEST_F(BatchTest, AResultsFileThatCannotBeWrittenStopsBeforeTheFirstUnit) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-units", "3", "--results",
                   P("no-such-dir/r.csv"), "connect"}),
            1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str().find("no-such-dir/r.csv: No such file"), std::string::npos) << err_.str();
}

TEST_F(BatchTest, AStopRequestEndsBeforeTheNextUnitWithTheSignalsStatus) {
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
    stop_ = signal;
    EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-units", "3", "connect"}), status);
    EXPECT_EQ(out_.str(),
              "batch ended (interrupted): 0 units, passed 0, failed 0, yield 0.0 %\n");
  }
}

TEST_F(BatchTest, ABatchOfCountThatEndsEarlySaysWhatDidNotRun) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch=3", "connect"}, "\n"), 1);
  const std::string out = out_.str();
  EXPECT_NE(out.find("batch ended (end of input): 1 units, passed 1, failed 0, yield 100.0 %; "
                     "2 units not run"),
            std::string::npos)
      << out;
  EXPECT_NE(err_.str().find("Ctrl-D ends the batch"), std::string::npos) << err_.str();
}

// Serial numbers the production record, the results file or the terminal cannot carry are refused
// before any unit is worked on: a template at once, a scanned serial when it is scanned.
TEST_F(BatchTest, SerialsThatCannotBeCarriedAreRefusedBeforeTheUnit) {
  for (const char* bad : {"SN;{0000}", "SN\x1B[31m{0000}", "SN\xFF{0000}"}) {
    EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-units", "2", "--serial", bad,
                     "connect"}),
              2)
        << bad;
    EXPECT_EQ(out_.str(), "") << bad;
    EXPECT_EQ(err_.str().find('\x1B'), std::string::npos) << err_.str();
  }

  const std::string results = P("r.csv");
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch=2", "--serial", "-", "--results", results,
                   "connect"},
                  "A;1\nA\x1B]0;title\x07\nbad\xFF\n=HYPERLINK(\"x\")\nB-2\n"),
            0);
  const std::string err = err_.str();
  EXPECT_NE(err.find("serial number A;1 refused for encoder 1: ';' and control characters"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("serial number A\\x1B]0;title\\x07 refused"), std::string::npos) << err;
  EXPECT_NE(err.find("it holds bytes that are not text"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;
  const std::string out = out_.str();
  EXPECT_NE(out.find("unit 1  =HYPERLINK(\"x\")  PASS"), std::string::npos) << out;
  EXPECT_NE(out.find("unit 2  B-2  PASS"), std::string::npos) << out;
  const auto lines = Lines(results);
  ASSERT_EQ(lines.size(), 3u);
  // The formula stays text in a spreadsheet.
  EXPECT_NE(lines[1].find(",1,\"'=HYPERLINK(\"\"x\"\")\",rf71,PASS,"), std::string::npos)
      << lines[1];
}

TEST_F(BatchTest, FilesThatCannotBeWrittenAreRefusedBeforeTheFirstUnit) {
  const std::string fifo = P("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--results", fifo}, "not a regular file"},
      {{"--log", fifo}, "not a regular file"},
      {{"--capture", fifo}, "not a regular file (a FIFO)"},
      {{"--capture", P("folder")}, "Is a directory"},
      {{"--service", "--record-file", fifo}, "not a regular file (a FIFO)"},
      {{"--service", "--record-file", P("missing/rec.txt")}, "No such file or directory"},
      {{"save-set", fifo}, "not a regular file (a FIFO)"},
      {{"save-set", P("folder")}, "Is a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--simulate", "rf71", "--batch", "--sim-units", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end() - (c.args.front() == "save-set" ? 2 : 0), "connect");
    EXPECT_EQ(Batch(args), 1) << c.args.back();
    EXPECT_EQ(out_.str(), "") << c.args.back();
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("no unit was run"), std::string::npos) << err_.str();
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

// Records of a pcap file: false when the file does not end on a whole record.
bool PcapRecords(const std::string& bytes, size_t& records) {
  records = 0;
  if (bytes.size() < 24) return false;
  size_t at = 24;
  while (at < bytes.size()) {
    if (bytes.size() - at < 16) return false;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 8, 4);
    at += 16 + length;
    ++records;
  }
  return at == bytes.size();
}

TEST_F(BatchTest, OneCaptureHoldsEveryUnitsTraffic) {
  auto capture = [&](int units) {
    const std::string path = P("c.pcap");
    EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-units", std::to_string(units),
                     "--capture", path, "connect", "read"}),
              0)
        << err_.str();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t records = 0;
    EXPECT_TRUE(PcapRecords(bytes, records));
    return records;
  };
  const size_t one = capture(1);
  EXPECT_GT(one, 10u);
  EXPECT_EQ(capture(3), 3 * one);
}

TEST_F(BatchTest, ACaptureThatStopsStopsTheBatchAndLeavesWholePackets) {
  const std::string path = P("c.pcap");
  files::SetWriteBudgetForTests(20000);
  const int status = Batch({"--simulate", "rf71", "--batch", "--sim-units", "3", "--capture",
                            path, "connect", "read"});
  files::SetWriteBudgetForTests(-1);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err_.str().find("capture stopped: " + path + ": No space left on device"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(out_.str().find("batch ended (capture stopped)"), std::string::npos) << out_.str();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t records = 0;
  EXPECT_TRUE(PcapRecords(bytes, records)) << bytes.size();
  EXPECT_LE(bytes.size(), 20000u);
}

TEST_F(BatchTest, AnUnknownUnitFaultIsBadUsageBeforeAnyUnit) {
  EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-units", "3", "--sim-fault-unit",
                   "2:no-such-fault", "connect"}),
            2);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(BatchTest, CalibrateTakesItsSerialFromTheTemplate) {
  const std::string record = P("record.txt");
  const int rc = Batch({"--simulate", "rf71", "--service", "--record-file", record, "--batch",
                        "--sim-units", "2", "--serial", "{00000000}", "--serial-start",
                        "12345678", "connect", "configure", "calibrate"});
  EXPECT_EQ(rc, 0) << out_.str() << err_.str();
  std::ifstream in(record);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("12345678"), std::string::npos) << text;
  EXPECT_NE(text.find("12345679"), std::string::npos) << text;
}

// Auto-detect with the simulated operator: each unit is taken off and the next attached within
// --sim-swap-ms, and a unit is never taken twice.
TEST_F(BatchTest, AutoDetectWaitsForEachUnitToLeaveBeforeLookingForTheNext) {
  const std::string results = P("r.csv");
  for (const char* swap : {"0", "2000", "9000"}) {
    fs::remove(results);
    EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--auto-detect", "--sim-units", "3",
                     "--sim-swap-ms", swap, "--serial", "SN{0000}", "--results", results,
                     "connect", "read"}),
              0)
        << swap << out_.str() << err_.str();
    const std::string out = out_.str();
    const std::string err = err_.str();
    EXPECT_NE(out.find("unit 1  SN0001  PASS"), std::string::npos) << out;
    EXPECT_NE(out.find("unit 3  SN0003  PASS"), std::string::npos) << out;
    EXPECT_NE(out.find("batch ended: 3 units, passed 3"), std::string::npos) << out;
    // The last unit may stay: nothing comes after it.
    EXPECT_NE(err.find("waiting for encoder 2 to be removed (1 of 120)"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("waiting for encoder 3 to be removed"), std::string::npos) << err;
    EXPECT_EQ(Lines(results).size(), 4u);
  }
  // A long swap: the unit is still there at the first polls, and the next comes only later.
  const std::string err = err_.str();
  EXPECT_NE(err.find("waiting for encoder 1 to be removed (4 of 120)"), std::string::npos) << err;
  EXPECT_NE(err.find("waiting for encoder 2 to be attached (3 of 120)"), std::string::npos)
      << err;
}

TEST_F(BatchTest, AutoDetectEndsTheBatchWhenAUnitStaysOrNoneComes) {
  const std::string results = P("r.csv");
  struct Case {
    const char* fault;
    const char* ended;
    size_t rows;  // header included
  };
  const Case cases[] = {
      {"2:not-removed", "batch ended (encoder 2 was not removed within 120 s): 2 units", 3},
      // A unit that never answers is no unit: no row of a unit that was not there.
      {"2:silent", "batch ended (no encoder was attached within 120 s (the encoder did not answer)): 1 units", 2},
  };
  for (const Case& c : cases) {
    fs::remove(results);
    EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--auto-detect", "--sim-units", "3",
                     "--sim-fault-unit", c.fault, "--results", results, "connect"}),
              1)
        << c.fault;
    EXPECT_NE(out_.str().find(c.ended), std::string::npos) << out_.str();
    EXPECT_EQ(Lines(results).size(), c.rows) << c.fault;
    EXPECT_EQ(out_.str().find("FAIL"), std::string::npos) << out_.str();
  }
}

struct BadLine {
  std::vector<std::string> args;
  const char* error;
};

TEST(BatchOptions, RefusesWhatCannotRunAsABatch) {
  const BadLine cases[] = {
      {{"--simulate", "rf71", "--batch=0", "connect"}, "--batch: '0'"},
      {{"--simulate", "rf71", "--batch", "--serial", "SN0000", "connect"}, "--serial: 'SN0000'"},
      {{"--simulate", "rf71", "--batch", "--serial", "SN{0}{0}", "connect"}, "more than one"},
      {{"--batch", "--sim-units", "2", "connect"}, "need the simulated kit"},
      {{"--simulate", "rf71", "--sim-units", "2", "connect"}, "need --batch"},
      {{"--simulate", "rf71", "--results", "r.csv", "connect"}, "need --batch"},
      {{"--simulate", "rf71", "--batch", "--json", "connect"}, "--json"},
      {{"--simulate", "rf71", "--batch"}, "needs actions"},
      {{"--simulate", "rf71", "--batch", "--sim-units", "2", "--sim-fault-unit", "3:silent",
        "connect"},
       "beyond --sim-units 2"},
      {{"--simulate", "rf71", "--batch", "--sim-fault-unit", "silent", "connect"},
       "UNIT:FAULT"},
      {{"--simulate", "rf71", "--batch", "--sim-units", "2", "--sim-swap-ms", "100", "connect"},
       "--sim-swap-ms needs the simulated kit and --auto-detect"},
      {{"--simulate", "rf71", "--batch", "--auto-detect", "--sim-swap-ms", "soon", "connect"},
       "--sim-swap-ms: 'soon'"},
      {{"--simulate", "rf71", "--sim-swap-ms", "100", "connect"}, "need --batch"},
      {{"--simulate", "rf71", "--service", "connect", "calibrate"}, "needs a serial number"},
      {{"--simulate", "rf71", "--service", "--batch", "calibrate", "connect"},
       "needs a serial number"},
  };
  for (const BadLine& c : cases) {
    const ParseResult p = ParseCommandLine(c.args);
    EXPECT_FALSE(p.ok) << c.args[2];
    EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
  }
  // calibrate keeps its own serial number, also in a batch.
  const ParseResult p = ParseCommandLine(
      {"--simulate", "rf71", "--service", "--batch", "calibrate", "12345678", "connect"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.actions[0].value, "12345678");
  EXPECT_EQ(p.options.actions.size(), 2u);
}

// Batches with a results store: serials from the store's counter, given for good only to units
// that pass, duplicates refused, a store that cannot be reached or is lost in mid-batch.
class ResultsDbTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    db_ = P("results.db");
  }
  void TearDown() override {
    production::SetStoreUnitBudgetForTests(-1);
    BatchTest::TearDown();
  }

  // The rows of a query on the store, each row's columns joined by '|'.
  std::vector<std::string> Query(const std::string& sql) { return StoreRows(db_, sql); }

  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--simulate", "rf71", "--batch", "--results-db", db_,
                                     "--station", "line-1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::string db_;
};

TEST_F(ResultsDbTest, SerialsGoOnFromTheStoreAndOnlyPassingUnitsKeepThem) {
  // Run 1: unit 2 fails, so its serial goes to unit 3.
  EXPECT_EQ(Batch(Args({"--sim-units", "3", "--sim-fault-unit", "2:silent", "--serial",
                        "SN{0000}", "connect", "read"})),
            1);
  EXPECT_NE(out_.str().find("unit 2  SN0002  FAIL"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("unit 3  SN0002  PASS"), std::string::npos) << out_.str();
  // Run 2, the next day, without --serial-start: on from where run 1 ended.
  EXPECT_EQ(Batch(Args({"--sim-units", "2", "--serial", "SN{0000}", "connect"})), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("unit 1  SN0003  PASS"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("unit 2  SN0004  PASS"), std::string::npos) << out_.str();

  EXPECT_EQ(Query("SELECT serial, passed FROM units ORDER BY id"),
            (std::vector<std::string>{"SN0001|1", "SN0002|0", "SN0002|1", "SN0003|1", "SN0004|1"}));
  EXPECT_EQ(Query("SELECT serial, state FROM serials ORDER BY serial"),
            (std::vector<std::string>{"SN0001|passed", "SN0002|passed", "SN0003|passed",
                                      "SN0004|passed"}));
  EXPECT_EQ(Query("SELECT count(*), count(DISTINCT id), min(station), min(kit), min(kit_serial) "
                  "FROM runs WHERE ended IS NOT NULL"),
            (std::vector<std::string>{"2|2|line-1|BOX_RD/RF71 B|SIM00001B"}));
  const auto version = Query("PRAGMA user_version");
  EXPECT_EQ(version, (std::vector<std::string>{std::to_string(production::kStoreSchemaVersion)}));
}

TEST_F(ResultsDbTest, ASerialThatPassedIsRefusedWithItsEarlierResultUnlessItIsARework) {
  EXPECT_EQ(Batch(Args({"--batch=1", "--serial", "-", "connect"}), "A-1\n"), 0) << err_.str();
  // The same scan again is refused, and the operator scans another.
  EXPECT_EQ(Batch(Args({"--batch=1", "--serial", "-", "connect"}), "A-1\nA-2\n"), 0);
  EXPECT_NE(err_.str().find("serial number A-1 refused for encoder 1: it passed on "),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("at station line-1 (unit 1 of run "), std::string::npos)
      << err_.str();
  EXPECT_NE(out_.str().find("unit 1  A-2  PASS"), std::string::npos) << out_.str();
  // Twice in one batch without a store is refused as well.
  const ParseResult p = ParseCommandLine(
      {"--simulate", "rf71", "--batch=2", "--serial", "-", "connect"});
  ASSERT_TRUE(p.ok);
  std::istringstream in("B-1\nB-1\nB-2\n");
  std::ostringstream out, err;
  BatchIo io{in, out, err, &stop_, {}};
  EXPECT_EQ(RunBatch(p.options, io), 0);
  EXPECT_NE(err.str().find("B-1 refused for encoder 2: it passed in this batch"),
            std::string::npos)
      << err.str();
  // With --allow-rework it is worked on again and recorded as a rework.
  EXPECT_EQ(Batch(Args({"--batch=1", "--allow-rework", "--serial", "-", "connect"}), "A-1\n"), 0);
  EXPECT_NE(err_.str().find("worked on again as a rework"), std::string::npos) << err_.str();
  EXPECT_EQ(Query("SELECT serial, rework FROM units ORDER BY id"),
            (std::vector<std::string>{"A-1|0", "A-2|0", "A-1|1"}));
}

TEST_F(ResultsDbTest, AStoreThatCannotBeReachedIsRefusedBeforeTheFirstUnit) {
  for (const std::string& url :
       {(dir_ / "no-such-dir" / "r.db").string(), std::string("mysql://user:secret@host/db"),
        dir_.string()}) {
    EXPECT_EQ(Batch({"--simulate", "rf71", "--batch", "--sim-units", "2", "--results-db", url,
                     "connect"}),
              1)
        << url;
    EXPECT_EQ(out_.str(), "") << url;
    EXPECT_NE(err_.str().find("no unit was run"), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("secret"), std::string::npos) << err_.str();
  }
}

TEST_F(ResultsDbTest, AStoreLostInMidBatchKeepsTheUnitInAJournalThatTheNextRunDelivers) {
  production::SetStoreUnitBudgetForTests(1);
  EXPECT_EQ(Batch(Args({"--sim-units", "3", "--serial", "SN{0000}", "connect"})), 1);
  const std::string journal = db_ + ".journal";
  EXPECT_NE(err_.str().find("unit 2 is kept in the journal " + journal), std::string::npos)
      << err_.str();
  EXPECT_NE(out_.str().find("batch ended (results store lost): 2 units"), std::string::npos)
      << out_.str();
  EXPECT_EQ(Query("SELECT serial FROM units"), (std::vector<std::string>{"SN0001"}));
  // The store is back: the next run delivers the journal first, then goes on.
  production::SetStoreUnitBudgetForTests(-1);
  EXPECT_EQ(Batch(Args({"--sim-units", "1", "--serial", "SN{0000}", "connect"})), 0)
      << err_.str();
  EXPECT_NE(err_.str().find("1 unit from the journal"), std::string::npos) << err_.str();
  EXPECT_EQ(Query("SELECT unit, serial, passed FROM units ORDER BY id"),
            (std::vector<std::string>{"1|SN0001|1", "2|SN0002|1", "1|SN0003|1"}));
  std::ifstream in(journal);
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "");
  // Delivered once: a third run delivers nothing again.
  EXPECT_EQ(Batch(Args({"--sim-units", "1", "--serial", "SN{0000}", "connect"})), 0);
  EXPECT_EQ(err_.str().find("from the journal"), std::string::npos) << err_.str();
  EXPECT_EQ(Query("SELECT count(*) FROM units"), (std::vector<std::string>{"4"}));
}

TEST_F(ResultsDbTest, EachUnitKeepsTheParametersWantedAndHeldAndTheVerifyReport) {
  const std::string set = (dir_ / "set.json").string();
  ASSERT_EQ(Batch({"--simulate", "rf71", "--batch=1", "--sim-units", "1", "connect", "save-set",
                   set}),
            0);
  EXPECT_EQ(Batch(Args({"--sim-reg16", "0x8046=0x2000", "--sim-units", "1", "connect",
                        "apply-set", set})),
            0)
      << err_.str();
  EXPECT_EQ(Query("SELECT parameter, wanted, held, ok FROM verify_rows WHERE parameter = "
                  "'resolution'"),
            (std::vector<std::string>{"resolution|1024|1024|1"}));
  EXPECT_EQ(Query("SELECT name, wanted, held FROM unit_parameters WHERE name = 'resolution'"),
            (std::vector<std::string>{"resolution|1024|1024"}));
  const auto sha = Query("SELECT set_file, length(set_sha256) FROM runs");
  EXPECT_EQ(sha, (std::vector<std::string>{set + "|64"}));
}

TEST_F(ResultsDbTest, ACalibratedUnitKeepsItsSevenResultsAndAFailedOneNoRecord) {
  const fs::path record = dir_ / "rec.txt";
  // Unit 2 is calibrated, then fails: its record is cut off again and its serial is unit 3's.
  EXPECT_EQ(Batch(Args({"--service", "--sim-units", "3", "--sim-fault-unit",
                        "2:refuse-write=0x8046", "--serial", "{00000000}", "--serial-start",
                        "10000001", "--record-file", record.string(), "connect", "configure",
                        "calibrate", "set", "resolution", "2048"})),
            1)
      << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("unit 2  10000002  FAIL  set resolution 2048"), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("unit 3  10000002  PASS"), std::string::npos) << out_.str();
  EXPECT_EQ(Query("SELECT count(*), count(DISTINCT unit_id) FROM calibration_results"),
            (std::vector<std::string>{"14|2"}));
  std::ifstream in(record);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The store holds, by the service page's names, the seven values of the unit's record line.
  const auto stored = Query(
      "SELECT c.name, c.value FROM calibration_results c JOIN units u ON u.id = c.unit_id "
      "WHERE u.unit = 1 ORDER BY c.rowid");
  ASSERT_EQ(stored.size(), 7u);
  // An eight-digit serial is recorded with a leading 1.
  const std::string key = ";110000001;";
  const size_t line = text.find(key);
  ASSERT_NE(line, std::string::npos) << text;
  std::string values = text.substr(line + key.size(), text.find('\n', line) - line - key.size());
  const char* names[] = {"DGAIN", "DOFFS", "DOFFC", "DPH", "AGAIN", "AOFFS", "AOFFC"};
  for (size_t i = 0; i < 7; ++i) {
    const std::string value = values.substr(0, values.find(';'));
    values.erase(0, value.size() + 1);
    EXPECT_EQ(stored[i], std::string(names[i]) + "|" + value);
  }
  size_t records = 0;
  for (size_t at = text.find("10000002"); at != std::string::npos;
       at = text.find("10000002", at + 1)) {
    ++records;
  }
  EXPECT_EQ(records, 1u) << text;
  EXPECT_NE(text.find("10000001"), std::string::npos) << text;
}

// Two stations share one store; the report counts them apart and together.
TEST_F(ResultsDbTest, TheReportGivesYieldsFailuresFirstPassYieldAndOneSerialsHistory) {
  EXPECT_EQ(Batch(Args({"--sim-units", "4", "--sim-fault-unit", "2:silent", "--sim-fault-unit",
                        "3:silent", "--serial", "SN{0000}", "connect"})),
            1);
  auto line2 = Args({"--sim-units", "2", "--serial", "SN{0000}", "connect", "read"});
  line2[6] = "line-2";
  EXPECT_EQ(Batch(line2), 0) << err_.str();
  // line-1: SN0001 pass, SN0002 fail twice then pass; line-2: SN0003, SN0004.
  const std::string out = P("report.txt");
  const auto report = [&](const std::string& options) {
    const std::string command = std::string(ENCODER_CLI_PATH) + " report --results-db " + db_ +
                                " " + options + " > " + out + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    return std::pair{WEXITSTATUS(status), std::string((std::istreambuf_iterator<char>(in)),
                                                      std::istreambuf_iterator<char>())};
  };
  auto [status, text] = report("");
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("units 6, passed 4, failed 2, yield 66.7 %"), std::string::npos) << text;
  EXPECT_NE(text.find("first-pass yield 75.0 % (3 of 4 serials), reworks 0"), std::string::npos)
      << text;
  EXPECT_NE(text.find("line-1                            4 units      2 passed  50.0 %"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("failures by step\n       2  connect\n"), std::string::npos) << text;

  std::tie(status, text) = report("--station line-2 --json");
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("\"units\":2,\"passed\":2,\"yield\":1.0"), std::string::npos) << text;

  std::tie(status, text) = report("--serial SN0002 --csv");
  EXPECT_EQ(status, 0) << text;
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 4u) << text;  // the header and three units
  EXPECT_NE(text.find(",line-1,"), std::string::npos) << text;
  EXPECT_NE(text.find(",FAIL,connect,"), std::string::npos) << text;

  std::tie(status, text) = report("--since 2999-01-01");
  EXPECT_NE(text.find("units 0, passed 0"), std::string::npos) << text;
  std::tie(status, text) = report("--since tomorrow");
  EXPECT_EQ(status, 2) << text;
  std::tie(status, text) = report("--json --csv");
  EXPECT_EQ(status, 2) << text;
}

}  // namespace
}  // namespace enc::cli
