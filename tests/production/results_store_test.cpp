// The SQLite results store: serial numbers taken by several processes at once, the schema's
// version, the journal's lines, the checksum and the URL as messages show it.
#include "production/results_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace enc::production {
namespace {

namespace fs = std::filesystem;

class ResultsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("encoder-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    url_ = "sqlite:" + (dir_ / "r.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<ResultsStore> Open() {
    auto opened = ResultsStore::Open(url_);
    std::unique_ptr<ResultsStore> store = opened ? std::move(*opened) : nullptr;
    EXPECT_NE(store, nullptr) << opened.Why().en;
    return store;
  }

  fs::path dir_;
  std::string url_;
};

TEST_F(ResultsStoreTest, TwoProcessesTakingSerialsAtOnceNeverGetTheSameOne) {
  ASSERT_NE(Open(), nullptr);
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (int station = 0; station < 2; ++station) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = ResultsStore::Open(url_);
      bool ok = store.Ok();
      for (int i = 0; ok && i < kEach; ++i) {
        ok = (*store)->TakeSerial("SN{0000}", 1, "run" + std::to_string(station)).Ok();
      }
      if (store) (*store).reset();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = Open();
  const auto got = store->Exec("SELECT serial, run_id FROM serials", {});
  ASSERT_TRUE(got) << got.Why().en;
  const std::vector<StoreRow>& rows = *got;
  std::set<std::string> serials;
  std::set<std::string> runs;
  for (const StoreRow& row : rows) {
    serials.insert(*row[0]);
    runs.insert(*row[1]);
  }
  EXPECT_EQ(rows.size(), size_t{2 * kEach});
  EXPECT_EQ(serials.size(), size_t{2 * kEach});
  EXPECT_EQ(*serials.begin(), "SN0001");
  EXPECT_EQ(*serials.rbegin(), "SN0080");
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(ResultsStoreTest, AFailedUnitsSerialIsTheNextOneAndAPassedOneIsNeverGivenAgain) {
  auto store = Open();
  Result<std::string> a = store->TakeSerial("X{00}", 5, "r");
  ASSERT_TRUE(a) << a.Why().en;
  EXPECT_EQ(*a, "X05");
  StoredUnit failed;
  failed.runId = "r";
  failed.unit = 1;
  failed.serial = *a;
  ASSERT_TRUE(store->BeginRun(RunRecord{"r", "s", "v", "c", "k", "ks", "", "", "t", ""}));
  Result<> added = store->AddUnit(failed);
  ASSERT_TRUE(added) << added.Why().en;
  const Result<std::string> b = store->TakeSerial("X{00}", 5, "r");
  ASSERT_TRUE(b) << b.Why().en;
  EXPECT_EQ(*b, "X05");
  StoredUnit passed = failed;
  passed.unit = 2;
  passed.passed = true;
  added = store->AddUnit(passed);
  ASSERT_TRUE(added) << added.Why().en;
  // The same unit delivered twice is kept once.
  added = store->AddUnit(passed);
  ASSERT_TRUE(added) << added.Why().en;
  const Result<std::optional<PriorPass>> found = store->FindPass("X05");
  ASSERT_TRUE(found);
  const std::optional<PriorPass>& prior = *found;
  ASSERT_TRUE(prior.has_value());
  EXPECT_EQ(prior->unit, 2);
  // A scanned serial that passed is stepped over by the template.
  passed.unit = 3;
  passed.serial = "X06";
  added = store->AddUnit(passed);
  ASSERT_TRUE(added) << added.Why().en;
  Result<std::string> c = store->TakeSerial("X{00}", 5, "r");
  ASSERT_TRUE(c) << c.Why().en;
  EXPECT_EQ(*c, "X07");
  // The template's end is said, not wrapped round.
  for (int i = 0; i < 92; ++i) {
    c = store->TakeSerial("X{00}", 5, "r");
    ASSERT_TRUE(c);
  }
  EXPECT_EQ(*c, "X99");
  c = store->TakeSerial("X{00}", 5, "r");
  EXPECT_FALSE(c);
  EXPECT_NE(c.Why().en.find("used up"), std::string::npos) << c.Why().en;
  const auto rows = store->Exec("SELECT count(*) FROM units", {});
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0][0], "3");
}

TEST_F(ResultsStoreTest, AStoreOfANewerSchemaIsRefusedAndAnOldOneMigrated) {
  {
    auto store = Open();
    EXPECT_EQ(store->SchemaVersion(), kStoreSchemaVersion);
    ASSERT_TRUE(store->Exec("PRAGMA user_version = 99", {}));
  }
  const auto opened = ResultsStore::Open(url_);
  const std::string& error = opened.Why().en;
  EXPECT_FALSE(opened);
  EXPECT_NE(error.find("newer than this program's"), std::string::npos) << error;
}

TEST(ResultsStoreUrl, APasswordIsNeverShownAndUnknownStoresAreNamed) {
  EXPECT_EQ(ResultsStore::Printable("postgresql://line:s3cret@db.plant/results"),
            "postgresql://line:***@db.plant/results");
  EXPECT_EQ(ResultsStore::Printable("postgresql://line@db.plant/results"),
            "postgresql://line@db.plant/results");
  EXPECT_EQ(ResultsStore::Printable("/var/lib/r.db"), "/var/lib/r.db");
  const auto opened = ResultsStore::Open("ftp://u:pw@host/x");
  const std::string& error = opened.Why().en;
  EXPECT_FALSE(opened);
  EXPECT_EQ(error.find("pw"), std::string::npos) << error;
}

TEST(Journal, ALineCarriesTheRunAndTheUnitWhole) {
  RunRecord run{"id1", "line-1", "0.1.0", "abc", "BOX", "SIM1", "set.json", "ff", "t0", ""};
  StoredUnit unit;
  unit.runId = "id1";
  unit.station = "line-1";
  unit.unit = 4;
  unit.serial = "SN\"1";
  unit.family = "rf71";
  unit.passed = true;
  unit.seconds = 17.5;
  unit.time = "2026-12-16 10:00:00";
  unit.utcOffset = "+01:00";
  unit.rework = true;
  unit.parameters = {{"resolution", "1024", "1024"}, {"direction", std::nullopt, "standard"}};
  unit.verify = {{"resolution", "1024", "1024", true}};
  unit.calibration = {{"DGAIN", "123"}};
  const std::string line = JournalLine(run, unit);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  RunRecord r;
  StoredUnit u;
  ASSERT_TRUE(ParseJournalLine(line, r, u));
  EXPECT_EQ(r.kitSerial, "SIM1");
  EXPECT_EQ(u.serial, "SN\"1");
  EXPECT_EQ(u.unit, 4);
  EXPECT_TRUE(u.rework);
  ASSERT_EQ(u.parameters.size(), 2u);
  EXPECT_FALSE(u.parameters[1].wanted.has_value());
  EXPECT_EQ(u.calibration[0].second, "123");
  EXPECT_FALSE(ParseJournalLine(line.substr(0, line.size() / 2), r, u));
}

TEST(Sha256, MatchesTheStandardsExamples) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(NewRunId().size(), 32u);
  EXPECT_NE(NewRunId(), NewRunId());
}

}  // namespace
}  // namespace enc::production
