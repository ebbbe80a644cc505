#include "production/run_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "production/results_csv.h"

namespace enc::production {
namespace {

namespace fs = std::filesystem;

class RunLogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("run_log_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::string> Lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x\n"; }

  fs::path dir_;
};

RunLogEntry SampleEntry() {
  RunLogEntry e;
  e.time = "2026-12-16T08:00:00+01:00";
  e.program = "encoder-cli";
  e.family = "rf71";
  e.action = "set-resolution 2048";
  e.outcome = "fail";
  e.reason = "Resolution: written 2048, encoder holds 1024";
  e.seconds = 0.25;
  e.lines = {{"link", "Error: I/O error using FT_Read\nsecond line"}, {"status", "No error"}};
  return e;
}

TEST(RunLogLine, IsOneJsonObjectOnOneLineWithEveryField) {
  RunLogEntry e = SampleEntry();
  e.extra = {{"report", nlohmann::json::array({{{"parameter", "resolution"}, {"ok", false}}})}};
  const std::string line = RunLogLine(e);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const nlohmann::json j = nlohmann::json::parse(line);
  EXPECT_EQ(j["time"], e.time);
  EXPECT_EQ(j["program"], "encoder-cli");
  EXPECT_EQ(j["family"], "rf71");
  EXPECT_EQ(j["action"], "set-resolution 2048");
  EXPECT_EQ(j["outcome"], "fail");
  EXPECT_EQ(j["reason"], e.reason);
  EXPECT_DOUBLE_EQ(j["seconds"].get<double>(), 0.25);
  ASSERT_EQ(j["lines"].size(), 2u);
  EXPECT_EQ(j["lines"][0]["source"], "link");
  EXPECT_EQ(j["lines"][0]["text"], "Error: I/O error using FT_Read\nsecond line");
  EXPECT_EQ(j["lines"][1]["source"], "status");
  EXPECT_FALSE(j["report"][0]["ok"].get<bool>());
  EXPECT_FALSE(j.contains("unit")) << "no unit outside a batch";
}

TEST(RunLogLine, BatchUnitsCarryTheirNumberAndSerialAndBadBytesAreReplaced) {
  RunLogEntry e = SampleEntry();
  e.unit = 7;
  e.serial = "SN\xff" "0007";
  e.extra = {{"outcome", "ok"}};  // extra never overrides a field of the entry
  const nlohmann::json j = nlohmann::json::parse(RunLogLine(e));
  EXPECT_EQ(j["unit"], 7);
  EXPECT_EQ(j["serial"], "SN\xEF\xBF\xBD" "0007");
  EXPECT_EQ(j["outcome"], "fail");
}

TEST(DefaultLogFolder, FollowsTheXdgStateRule) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/var/state", "/home/op", "/var/state/encoder-setup"},
      {nullptr, "/home/op", "/home/op/.local/state/encoder-setup"},
      {"", "/home/op", "/home/op/.local/state/encoder-setup"},
      {"relative/dir", "/home/op", "/home/op/.local/state/encoder-setup"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultLogFolder(c.xdg, c.home), c.folder)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST_F(RunLogFiles, DailyFilesGoToTheFolderMadeOnDemandAndOnlyTheLast30DaysStay) {
  const fs::path folder = dir_ / "state" / "encoder-setup";
  fs::create_directories(folder);
  // 35 earlier day files, and files that are not day files.
  for (int d = 1; d <= 35; ++d) {
    char name[64];
    std::snprintf(name, sizeof name, "encoder-setup-2026-%02d-%02d.jsonl", 1 + d / 28, 1 + d % 28);
    Touch(folder / name);
  }
  Touch(folder / "notes.txt");
  Touch(folder / "encoder-setup-backup.jsonl");
  const std::time_t now = 1797400000;  // December 2026
  RunLog log([now] { return now; });
  Result<> done = log.OpenDaily(folder.string(), now, 30);
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(fs::path(log.Path()).filename().string(), DailyLogName(now));
  done = log.Append(SampleEntry());
  ASSERT_TRUE(done) << done.Why().en;
  done = log.Append(SampleEntry());
  ASSERT_TRUE(done) << done.Why().en;

  int days = 0;
  for (const auto& f : fs::directory_iterator(folder)) {
    if (f.path().filename().string().rfind("encoder-setup-2026-", 0) == 0) ++days;
  }
  EXPECT_EQ(days, 30) << "today's file and the 29 newest earlier ones";
  EXPECT_FALSE(fs::exists(folder / "encoder-setup-2026-01-02.jsonl")) << "the oldest went";
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(folder / "encoder-setup-backup.jsonl"));
  const auto lines = Lines(log.Path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["action"], "set-resolution 2048");
}

TEST_F(RunLogFiles, AWindowLeftOpenOverMidnightWritesToTheNewDaysFile) {
  const std::time_t day1 = 1797400000;
  const std::time_t day2 = day1 + 24 * 3600;
  RunLog log;
  Result<> done = log.OpenDaily(dir_.string(), day1, 30);
  ASSERT_TRUE(done) << done.Why().en;
  const std::string first = log.Path();
  done = log.FollowDay(day1 + 60);
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(log.Path(), first) << "the same day keeps its file";
  done = log.FollowDay(day2);
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(fs::path(log.Path()).filename().string(), DailyLogName(day2));
  EXPECT_NE(log.Path(), first);

  RunLog named;
  const std::string path = (dir_ / "named.jsonl").string();
  done = named.OpenFile(path);
  ASSERT_TRUE(done) << done.Why().en;
  done = named.FollowDay(day2);
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(named.Path(), path) << "a named file is never swapped";
}

TEST_F(RunLogFiles, ANamedFileIsAppendedToNeverTruncated) {
  const fs::path path = dir_ / "run.jsonl";
  std::ofstream(path) << "{\"earlier\":true}\n";
  Result<> done = Done{};
  {
    RunLog log;
    done = log.OpenFile(path.string());
    ASSERT_TRUE(done) << done.Why().en;
    done = log.Append(SampleEntry());
    ASSERT_TRUE(done) << done.Why().en;
  }
  RunLog again;
  done = again.OpenFile(path.string());
  ASSERT_TRUE(done) << done.Why().en;
  done = again.Append(SampleEntry());
  ASSERT_TRUE(done) << done.Why().en;
  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"earlier\":true}");
}

TEST_F(RunLogFiles, WhatCannotHoldALogIsRefusedWithItsReasonAndNeverWaitedFor) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path blocker = dir_ / "file";
  Touch(blocker);
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {fifo.string(), "not a regular file"},
      {dir_.string(), "not a regular file"},
      {(dir_ / "missing" / "run.jsonl").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    RunLog log;
    const Result<> opened = log.OpenFile(c.path);
    const std::string& error = opened.Why().en;
    EXPECT_FALSE(opened) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.Append(SampleEntry()));
  }
  RunLog daily;
  Result<> done = daily.OpenDaily((blocker / "sub").string(), 0, 30);
  EXPECT_FALSE(done);
  EXPECT_NE(done.Why().en.find("cannot make the log folder"), std::string::npos) << done.Why().en;
  done = daily.OpenDaily("", 0, 30);
  EXPECT_FALSE(done);
  EXPECT_NE(done.Why().en.find("XDG_STATE_HOME"), std::string::npos) << done.Why().en;

  // The results file of a batch is refused the same way instead of hanging on the FIFO.
  ResultsFile results;
  done = results.Open(fifo.string());
  EXPECT_FALSE(done);
  EXPECT_NE(done.Why().en.find("not a regular file"), std::string::npos) << done.Why().en;
}

}  // namespace
}  // namespace enc::production
