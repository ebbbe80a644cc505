// The files the programs write: only regular files are ever written or replaced, a full disk never
// leaves a torn line, and nothing is lost.
#include "files/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "production/append_file.h"
#include "production/parameter_set.h"
#include "production/results_csv.h"
#include "production/set_file.h"

namespace enc::files {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The budget is global: every test leaves it off.
struct BudgetOff {
  ~BudgetOff() { SetWriteBudgetForTests(-1); }
};

class SafeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("encoder-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    SetWriteBudgetForTests(-1);
    fs::remove_all(dir_);
  }
  // Names in the folder, for "no temporary file was left behind".
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A socket bound in the folder.
  fs::path Socket() {
    const fs::path p = dir_ / "sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p;
    ::close(fd);
    return p;
  }

  fs::path dir_;
};

TEST_F(SafeFiles, OnlyARegularFileOrANewOneIsReplaced) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const fs::path socket = Socket();
  const fs::path victim = dir_ / "victim";
  Write(victim, "keep me");
  const fs::path toFifo = dir_ / "link-to-fifo";
  fs::create_symlink(fifo, toFifo);
  const fs::path dangling = dir_ / "dangling";
  fs::create_symlink(dir_ / "nowhere", dangling);
  // A device node of our own (the null device's numbers) where the test may make one; a real /dev
  // node is never a target.
  const fs::path device = dir_ / "device";
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

  struct Case {
    fs::path path;
    const char* says;
    fs::file_type stays;
  };
  std::vector<Case> cases = {
      {fifo, "not a regular file (a FIFO)", fs::file_type::fifo},
      {folder, "Is a directory", fs::file_type::directory},
      {socket, "not a regular file (a socket)", fs::file_type::socket},
      {toFifo, "not a regular file (a FIFO)", fs::file_type::symlink},
      {dangling, "a symbolic link to a file that does not exist", fs::file_type::symlink},
      {dir_ / "no" / "such" / "folder", "No such file or directory", fs::file_type::not_found},
  };
  if (haveDevice) cases.push_back({device, "not a regular file (a character device)",
                                   fs::file_type::character});
  for (const Case& c : cases) {
    const Result<> replaced = ReplaceFile(c.path, "new text");
    const std::string& error = replaced.Why().en;
    EXPECT_FALSE(replaced) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.stays) << c.path;
    EXPECT_FALSE(CheckRegularTarget(c.path)) << c.path;
    EXPECT_FALSE(OpenRegular(c.path, false)) << c.path;
  }
  EXPECT_EQ(Read(victim), "keep me");

  // What may be written: a new file, a regular one, and a link to a regular one (its target is
  // replaced, the link stays a link).
  Result<> done = ReplaceFile((dir_ / "new").string(), "one");
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(Read(dir_ / "new"), "one");
  ::chmod((dir_ / "new").c_str(), 0600);
  done = ReplaceFile((dir_ / "new").string(), "two");
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(Read(dir_ / "new"), "two");
  EXPECT_EQ(fs::status(dir_ / "new").permissions() & fs::perms::all, fs::perms(0600));
  const fs::path link = dir_ / "link";
  fs::create_symlink(victim, link);
  done = ReplaceFile(link.string(), "through the link");
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(victim), "through the link");
}

TEST_F(SafeFiles, ATemporaryNamePlantedBeforeTheSaveIsNeverFollowed) {
  const fs::path victim = dir_ / "victim";
  Write(victim, "keep me");
  const fs::path target = dir_ / "set.json";
  // Links at every name a careless writer might use for its temporary file.
  for (const std::string& name :
       {"set.json.tmp" + std::to_string(::getpid()), std::string("set.json.tmp"),
        std::string(".set.json.tmp"), std::string("set.json~")}) {
    fs::create_symlink(victim, dir_ / name);
  }
  const auto before = Names();
  const Result<> done = ReplaceFile(target.string(), "the set");
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(Read(victim), "keep me");
  EXPECT_EQ(Read(target), "the set");
  auto after = Names();
  after.erase(std::find(after.begin(), after.end(), "set.json"));
  EXPECT_EQ(after, before);  // no temporary file left behind
}

TEST_F(SafeFiles, AFullDiskLeavesTheOldFileWholeAndNoTemporaryBehind) {
  const fs::path target = dir_ / "set.json";
  Write(target, "the old set");
  for (long long budget : {0LL, 1LL, 5LL}) {
    SetWriteBudgetForTests(budget);
    const Result<> done = ReplaceFile(target.string(), "a much longer new set");
    const std::string& error = done.Why().en;
    EXPECT_FALSE(done);
    SetWriteBudgetForTests(-1);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(Read(target), "the old set");
    EXPECT_EQ(Names(), std::vector<std::string>{"set.json"});
  }
}

// An append that meets a full disk part-way is taken back: the file keeps its whole lines, and the
// next run's first line starts a line of its own.
TEST_F(SafeFiles, AppendsAreWholeOrAbsent) {
  const fs::path path = dir_ / "log.jsonl";
  {
    production::AppendFile f;
    Result<> done = f.Open(path.string(), "the log file");
    ASSERT_TRUE(done) << done.Why().en;
    done = f.Write("{\"n\":1}\n");
    ASSERT_TRUE(done) << done.Why().en;
    SetWriteBudgetForTests(4);
    done = f.Write("{\"n\":2}\n");
    EXPECT_FALSE(done);
    SetWriteBudgetForTests(-1);
    EXPECT_NE(done.Why().en.find("No space left on device"), std::string::npos) << done.Why().en;
    EXPECT_EQ(Read(path), "{\"n\":1}\n");
    // The same file goes on once there is room again.
    done = f.Write("{\"n\":3}\n");
    ASSERT_TRUE(done) << done.Why().en;
  }
  EXPECT_EQ(Read(path), "{\"n\":1}\n{\"n\":3}\n");

  // A file cut by a crash (or written by hand) without a final line end.
  Write(path, "{\"n\":1}\n{\"n\":");
  production::AppendFile f;
  Result<> done = f.Open(path.string(), "the log file");
  ASSERT_TRUE(done) << done.Why().en;
  done = f.Write("{\"n\":4}\n");
  ASSERT_TRUE(done) << done.Why().en;
  EXPECT_EQ(Read(path), "{\"n\":1}\n{\"n\":\n{\"n\":4}\n");
}

TEST_F(SafeFiles, AResultsFileOnAFullDiskKeepsWholeRowsForTheNextRun) {
  const fs::path path = dir_ / "r.csv";
  production::ParameterSet held;
  held.family = "rf71";
  held.SetWhole(ParameterKey::Resolution, 1024);
  production::UnitRecord record;
  record.time = "2026-12-16T09:00:00+01:00";
  record.unit = 1;
  record.serial = "SN0001";
  record.family = "rf71";
  record.passed = true;
  record.held = &held;
  {
    production::ResultsFile results;
    Result<> done = results.Open(path.string());
    ASSERT_TRUE(done) << done.Why().en;
    done = results.Append(record);
    ASSERT_TRUE(done) << done.Why().en;
    SetWriteBudgetForTests(30);
    record.unit = 2;
    EXPECT_FALSE(results.Append(record));
    SetWriteBudgetForTests(-1);
  }
  {
    production::ResultsFile results;
    Result<> done = results.Open(path.string());
    ASSERT_TRUE(done) << done.Why().en;
    record.unit = 3;
    done = results.Append(record);
    ASSERT_TRUE(done) << done.Why().en;
  }
  std::istringstream in(Read(path));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u);
  const size_t fields = production::ResultsHeader().size();
  for (const std::string& row : rows) {
    EXPECT_EQ(size_t(std::count(row.begin(), row.end(), ',')), fields - 1) << row;
    EXPECT_EQ(row.back(), '\r') << row;
  }
  EXPECT_NE(rows[1].find(",1,SN0001,"), std::string::npos);
  EXPECT_NE(rows[2].find(",3,SN0001,"), std::string::npos);
}

TEST_F(SafeFiles, ASetFileIsSavedOnlyWhereItShouldBe) {
  production::ParameterSet set;
  set.family = "rf71";
  set.SetWhole(ParameterKey::Resolution, 2048);
  const fs::path fifo = dir_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Result<> saved = production::SaveSetFile(fifo.string(), set);
  EXPECT_FALSE(saved);
  EXPECT_NE(saved.Why().en.find("not a regular file (a FIFO)"), std::string::npos)
      << saved.Why().en;
  EXPECT_TRUE(fs::is_fifo(fifo));

  const fs::path path = dir_ / "set.json";
  saved = production::SaveSetFile(path.string(), set);
  ASSERT_TRUE(saved) << saved.Why().en;
  EXPECT_EQ(Read(path), production::ToJson(set));
}

}  // namespace
}  // namespace enc::files
