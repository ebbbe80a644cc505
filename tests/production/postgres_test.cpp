// The results store on a real PostgreSQL server, started here from the Debian package's binaries
// in a temporary folder, reached on a Unix socket in that folder: two stations batch at once and
// never get the same serial. As root the server runs as nobody, as PostgreSQL requires.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <libpq-fe.h>

#include "production/line_report.h"
#include "production/results_store.h"

namespace enc::production {
namespace {

namespace fs = std::filesystem;

// The newest server of the package that is installed.
fs::path ServerBin() {
  fs::path best;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(e.path() / "bin" / "postgres") && e.path() > best) best = e.path();
  }
  return best.empty() ? best : best / "bin";
}

// Runs a program with its output in log; a server part as root runs as nobody. Returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log, bool server = true) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  if (server && ::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      ::_exit(127);
    }
  }
  // A journal of the stations stays in the test's folder.
  if (!server) ::setenv("XDG_STATE_HOME", log.parent_path().c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PostgresStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path bin = ServerBin();
    ASSERT_FALSE(bin.empty()) << "the PostgreSQL server (Debian package postgresql) is missing";
    char pattern[] = "/tmp/encoder-pg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      ASSERT_EQ(::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const fs::path data = dir_ / "data";
    ASSERT_EQ(Wait(Spawn({(bin / "initdb").string(), "-D", data.string(), "-A", "trust", "-U",
                          "line", "-E", "UTF8", "--no-sync"},
                         dir_ / "initdb.log")),
              0)
        << "initdb failed, see " << (dir_ / "initdb.log");
    server_ = Spawn({(bin / "postgres").string(), "-D", data.string(), "-k", dir_.string(), "-c",
                     "listen_addresses=", "-c", "fsync=off"},
                    dir_ / "server.log");
    url_ = "postgresql://line@/postgres?host=" + dir_.string();
    // The server is up once it answers; bounded.
    const std::string conninfo = "host=" + dir_.string() + " user=line dbname=postgres";
    for (int i = 0; i < 300 && PQping(conninfo.c_str()) != PQPING_OK; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(PQping(conninfo.c_str()), PQPING_OK) << "see " << (dir_ / "server.log");
  }

  // Fast shutdown, bounded: then the server is killed.
  static void TearDownTestSuite() {
    if (server_ > 0) {
      ::kill(server_, SIGINT);
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 200 && !ended; ++i) {
        ended = ::waitpid(server_, &status, WNOHANG) == server_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!ended) {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, &status, 0);
      }
      server_ = -1;
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  std::vector<StoreRow> Query(const std::string& sql) {
    auto store = ResultsStore::Open(url_);
    EXPECT_TRUE(store) << store.Why().en;
    std::vector<StoreRow> rows;
    if (store) {
      const auto got = (*store)->Exec(sql, {});
      EXPECT_TRUE(got) << got.Why().en;
      if (got) rows = *got;
    }
    return rows;
  }

  static fs::path dir_;
  static pid_t server_;
  static std::string url_;
};

fs::path PostgresStore::dir_;
pid_t PostgresStore::server_ = -1;
std::string PostgresStore::url_;

TEST_F(PostgresStore, TwoStationsBatchingAtOnceNeverGetTheSameSerial) {
  std::vector<pid_t> stations;
  for (const char* station : {"press-1", "press-2"}) {
    stations.push_back(Spawn({ENCODER_CLI_PATH, "--simulate", "rf71", "--batch", "--sim-units",
                              "8", "--sim-fault-unit", "3:silent", "--results-db", url_,
                              "--station", station, "--serial", "PG{0000}", "connect", "read"},
                             dir_ / (std::string(station) + ".log"), false));
  }
  // Each station has one failing unit: exit 1, and its serial is its next unit's.
  for (pid_t pid : stations) EXPECT_EQ(Wait(pid), 1);
  for (const char* station : {"press-1", "press-2"}) {
    std::ifstream in(dir_ / (std::string(station) + ".log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("batch ended: 8 units, passed 7, failed 1"), std::string::npos) << log;
  }
  const auto units = Query("SELECT count(*), count(DISTINCT serial), sum(passed) FROM units");
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0][0], "16");
  EXPECT_EQ(units[0][1], "14");  // two failed units' serials passed later
  EXPECT_EQ(units[0][2], "14");
  const auto serials = Query("SELECT serial FROM serials WHERE state = 'passed' ORDER BY serial");
  ASSERT_EQ(serials.size(), 14u);
  EXPECT_EQ(serials.front()[0], "PG0001");
  EXPECT_EQ(serials.back()[0], "PG0014");
  const auto runs = Query("SELECT count(*), count(DISTINCT station) FROM runs WHERE ended IS NOT NULL");
  EXPECT_EQ(runs[0][0], "2");
  EXPECT_EQ(runs[0][1], "2");
  EXPECT_EQ(Query("SELECT max(version) FROM schema_version")[0][0],
            std::to_string(kStoreSchemaVersion));

  // The report reads the same store.
  auto store = ResultsStore::Open(url_);
  ASSERT_TRUE(store) << store.Why().en;
  const Result<LineReport> made = MakeLineReport(**store, ReportFilter{"", "press-2", ""});
  ASSERT_TRUE(made) << made.Why().en;
  const LineReport& report = *made;
  EXPECT_EQ(report.units, 8);
  EXPECT_EQ(report.passed, 7);
  ASSERT_EQ(report.failedSteps.size(), 1u);
  EXPECT_EQ(report.failedSteps[0].key, "connect");
}

TEST_F(PostgresStore, AStoreThatCannotBeReachedNeverShowsItsPassword) {
  const auto opened =
      ResultsStore::Open("postgresql://line:hunter2@/postgres?host=" + (dir_ / "nowhere").string());
  const std::string& error = opened.Why().en;
  EXPECT_FALSE(opened);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  EXPECT_NE(error.find("line:***@"), std::string::npos) << error;
}

}  // namespace
}  // namespace enc::production
