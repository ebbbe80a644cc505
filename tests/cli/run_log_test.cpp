// encoder-cli --log: one JSON line per action, with its outcome and reason, on every run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/cli/cli_fixture.h"

namespace enc::testing {
namespace {

// Runs the CLI against a simulated encoder with --log set to a path in the test's folder, then
// reads the log back and checks it. Entries turns the file into one JSON value per line, in file
// order, so the tests address an entry by its index. Index 0 is the start-up and the command
// line's actions follow from index 1. The last test instead gives paths that cannot serve as a log
// and checks how the run stops.
class RunLogTest : public CliTest {
 protected:
  std::vector<Json> Entries(const std::filesystem::path& p) {
    std::vector<Json> entries;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
      // With exceptions off, a malformed line gives a discarded value. It is reported but still
      // kept, so that indexes go on matching lines. The check is an EXPECT because ASSERT cannot
      // be used in a function that returns a value.
      Json j = Json::parse(line, nullptr, false);
      EXPECT_FALSE(j.is_discarded()) << line;
      entries.push_back(std::move(j));
    }
    return entries;
  }
};

TEST_F(RunLogTest, EveryActionIsOneLineWithItsOutcomeAfterTheStartUp) {
  const auto log = dir_ / "run.jsonl";
  const CliRun r = Run({"--simulate", "rf71", "--lang", "EN", "--log", log.string(), "connect",
                        "set", "resolution", "2048", "status"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Json> e = Entries(log);
  // The start-up and three actions. The check is fatal because entries up to 3 are indexed below,
  // and e.size() also bounds actions[i - 1].
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0]["action"], "start (kit connect)");
  EXPECT_GT(e[0]["seconds"].get<double>(), 0.5) << "the start-up's kit connect takes its time";
  const char* actions[] = {"connect", "set resolution 2048", "status"};
  for (size_t i = 1; i < e.size(); ++i) {
    EXPECT_EQ(e[i]["program"], "encoder-cli");
    EXPECT_EQ(e[i]["family"], "rf71");
    EXPECT_EQ(e[i]["action"], actions[i - 1]);
    EXPECT_EQ(e[i]["outcome"], "ok") << e[i].dump();
    EXPECT_EQ(e[i]["reason"], "");
    EXPECT_TRUE(e[i]["time"].is_string());
    EXPECT_FALSE(e[i].contains("unit"));
  }
  EXPECT_GT(e[2]["seconds"].get<double>(), 1.0) << "a resolution change takes seconds";
  EXPECT_EQ(e[3]["lines"].back()["source"], "status");
  EXPECT_EQ(e[3]["lines"].back()["text"], "No error");

  // A second run appends.
  ASSERT_EQ(Run({"--simulate", "rf71", "--log", log.string(), "read"}).exitCode, 0);
  // Four entries from the first run, then this run's start-up and read: 4 + 2 = 6.
  EXPECT_EQ(Entries(log).size(), 6u);
}

TEST_F(RunLogTest, AFailureCarriesItsReasonAndTheLinesItLeft) {
  const auto log = dir_ / "run.jsonl";
  const CliRun r = Run({"--simulate", "rf71", "--lang", "EN", "--sim-fault", "refuse-write=0x8046",
                        "--log", log.string(), "connect", "set", "resolution", "2048"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::vector<Json> e = Entries(log);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2]["outcome"], "fail");
  EXPECT_NE(Text(e[2]["reason"]).find("register 0x8046 refused the write"), std::string::npos)
      << e[2].dump();
  EXPECT_EQ(e[2]["lines"].back()["text"], "Resolution: written 2048, encoder holds 1024");
}

TEST_F(RunLogTest, AppliedSetsCarryTheirVerifyReport) {
  const auto set = dir_ / "set.json";
  const auto log = dir_ / "run.jsonl";
  // This run only makes the set file. It has no --log, so the two entries counted below are the
  // start-up and the action of the apply-set run.
  ASSERT_EQ(Run({"--simulate", "rf71", "set", "resolution", "2048", "save-set", set.string()})
                .exitCode,
            0);
  ASSERT_EQ(Run({"--simulate", "rf71", "--log", log.string(), "apply-set", set.string()})
                .exitCode,
            0);
  const std::vector<Json> e = Entries(log);
  ASSERT_EQ(e.size(), 2u);
  ASSERT_TRUE(e[1]["report"].is_array()) << e[1].dump();
  EXPECT_EQ(e[1]["report"][0]["parameter"], "resolution");
  EXPECT_EQ(e[1]["report"][0]["held"], "2048");
  EXPECT_TRUE(e[1]["report"][0]["ok"].get<bool>());
}

TEST_F(RunLogTest, BatchEntriesCarryTheUnitAndItsSerial) {
  const auto log = dir_ / "run.jsonl";
  const CliRun r = Run({"--simulate", "rf71", "--batch", "--sim-units", "3", "--sim-fault-unit",
                        "2:silent", "--serial", "SN{00}", "--log", log.string(), "connect",
                        "read"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::vector<Json> e = Entries(log);
  // Unit 2 stops at its failed connect.
  ASSERT_EQ(e.size(), 3u + 2u + 3u);
  // Unit 1 has entries 0 to 2, unit 2 has 3 and 4, unit 3 has 5 to 7. So 4 is unit 2's failed
  // connect and 7 is unit 3's read.
  EXPECT_EQ(e[0]["unit"], 1);
  EXPECT_EQ(e[0]["serial"], "SN01");
  EXPECT_EQ(e[4]["unit"], 2);
  EXPECT_EQ(e[4]["action"], "connect");
  EXPECT_EQ(e[4]["outcome"], "fail");
  EXPECT_FALSE(Text(e[4]["reason"]).empty());
  // Unit 2 failed, so its serial is unit 3's.
  EXPECT_EQ(e[7]["unit"], 3);
  EXPECT_EQ(e[7]["serial"], "SN02");
}

TEST_F(RunLogTest, ALogThatCannotBeWrittenStopsTheRunBeforeTheKit) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reads the FIFO, so a blocking write-only open of it would hang the run instead of
  // failing.
  const std::string bad[] = {fifo.string(), dir_.string(), (dir_ / "no" / "run.jsonl").string()};
  for (const std::string& path : bad) {
    for (bool batch : {false, true}) {
      std::vector<std::string> args = {"--simulate", "rf71", "--log", path, "connect"};
      if (batch) args.insert(args.begin(), {"--batch", "--sim-units", "2"});
      const CliRun r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << path;
      EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("unit 1"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Connect encoder"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace enc::testing
