// encoder-cli run as a program where its files, its output and its life can go wrong: a path that
// names no regular file, an output that cannot be written, a signal in the middle of a batch.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli_fixture.h"

namespace enc::testing {
namespace {

namespace fs = std::filesystem;

class CliFiles : public CliTest {
 protected:
  // Runs the program through the shell with its standard output as redirect says; what it wrote
  // to standard error is returned.
  CliRun RunShell(const std::string& args, const std::string& redirect) {
    const std::string cmd = "cd '" + dir_.string() + "' && sh -c \"trap '' XFSZ; " + redirect +
                            "; exec '" + ENCODER_CLI_PATH + "' " + args + " </dev/null\" 2>&1";
    CliRun r;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.err.append(buf, n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
};

// Output lost to a full file or a closed descriptor is a failure, for every kind of output.
TEST_F(CliFiles, OutputThatCannotBeWrittenFailsTheRun) {
  const char* runs[] = {
      "--simulate rf71 connect read",
      "--simulate rf71 --json connect read",
      "--simulate rf71 --batch --sim-units 2 connect",
      "--version",
  };
  // A file that may not grow (the shell's file size limit) stands for a full disk; no device node
  // is written.
  const char* outputs[] = {"ulimit -f 0; exec >out.txt", "exec >&-"};
  for (const char* run : runs) {
    for (const char* output : outputs) {
      const CliRun r = RunShell(run, output);
      EXPECT_EQ(r.exitCode, 1) << run << " / " << output << "\n" << r.err;
      EXPECT_NE(r.err.find("the output could not be written to standard output"),
                std::string::npos)
          << run << " / " << output << "\n" << r.err;
    }
  }
  // Written whole, the same runs succeed.
  EXPECT_EQ(RunShell("--simulate rf71 connect read", "exec >out.txt").exitCode, 0);
}

TEST_F(CliFiles, NothingButARegularFileIsEverWritten) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path victim = dir_ / "victim.json";
  {
    std::FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("keep me", f);
    std::fclose(f);
  }
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* says;  // on standard error or in the output
  } cases[] = {
      // A FIFO with no reader used to hold the program for ever.
      {{"--simulate", "rf71", "--capture", "fifo", "connect"}, 1, "not a regular file (a FIFO)"},
      {{"--simulate", "rf71", "--log", "fifo", "connect"}, 1, "not a regular file"},
      {{"--simulate", "rf71", "connect", "save-set", "fifo"}, 1, "not a regular file (a FIFO)"},
      {{"--simulate", "rf71", "connect", "save-set", "."}, 1, "Is a directory"},
  };
  for (const Case& c : cases) {
    const CliRun r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exit) << r.err << r.out;
    EXPECT_NE((r.err + r.out).find(c.says), std::string::npos) << r.err << r.out;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(ReadFile(victim), "keep me");
}

// A signal in the middle of a batch finishes the unit, prints the summary and says so at once.
TEST_F(CliFiles, ASignalMidBatchFinishesTheUnitAndEndsWithItsStatus) {
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}}) {
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      ::execl(ENCODER_CLI_PATH, ENCODER_CLI_PATH, "--simulate", "rf71", "--batch",
              "--sim-units", "100000", "connect", "read", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The signal goes in once the first unit's line is out: the batch is surely under way.
    std::string text;
    char buf[4096];
    while (text.find("unit 1 ") == std::string::npos) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(text.find("unit 1 "), std::string::npos) << text;
    ::kill(pid, signal);
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    std::string errText;
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) errText.append(buf, size_t(n));
    ::close(out[0]);
    ::close(err[0]);
    int waited = 0;
    ASSERT_EQ(::waitpid(pid, &waited, 0), pid);
    ASSERT_TRUE(WIFEXITED(waited)) << "killed by signal " << WTERMSIG(waited);
    EXPECT_EQ(WEXITSTATUS(waited), status) << signal;
    EXPECT_NE(text.find("batch ended (interrupted): "), std::string::npos) << text;
    EXPECT_TRUE(errText.find(", then stopping") != std::string::npos ||
                errText.find("encoder-cli: stopping") != std::string::npos)
        << errText;
    EXPECT_EQ(errText.find("Sanitizer"), std::string::npos) << errText;
    // Every unit that ran has its line: the last line before the summary is a whole unit line.
    const size_t summary = text.find("batch ended");
    const size_t lastUnit = text.rfind("unit ", summary);
    EXPECT_NE(text.find("| passed", lastUnit), std::string::npos) << text.substr(lastUnit);
  }
}

}  // namespace
}  // namespace enc::testing
