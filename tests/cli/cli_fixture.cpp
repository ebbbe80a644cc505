/*
 * Each run becomes one shell command, executed in a directory made for the test, and comes back as
 * exit status, output and error text. SetUp has to have created dir_ first, because the command
 * changes into it and the error output is captured there. RunJson builds on Run and parses what
 * was printed; the free functions then pick single values out of that result.
 */
#include "cli_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace enc::testing {

namespace fs = std::filesystem;

namespace {

// The shell expands nothing between single quotes, so just the quote itself needs work: close, add
// an escaped quote, reopen. a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

void CliTest::SetUp() {
  dir_ =
      fs::temp_directory_path() / ("encoder-cli-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

void CliTest::TearDown() {
  fs::remove_all(dir_);
}

CliRun CliTest::Run(const std::vector<std::string>& args) {
  std::string cmd = "cd " + Quote(dir_.string()) + " && " + Quote(ENCODER_CLI_PATH);
  for (const auto& a : args) cmd += " " + Quote(a);
  const fs::path errFile = dir_ / "stderr.txt";
  cmd += " 2>" + Quote(errFile.string()) + " </dev/null";
  CliRun r;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
  // pclose waits for the command to end, so stderr.txt is complete when it is read below.
  const int status = ::pclose(pipe);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(errFile);
  // Under the sanitizers a fault in the program shows only on its error output.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  return r;
}

Json CliTest::RunJson(std::vector<std::string> args, int expectedExit) {
  args.insert(args.begin(), {"--json", "--lang", "EN"});
  const CliRun r = Run(args);
  EXPECT_EQ(r.exitCode, expectedExit) << r.err << r.out.substr(0, 2000);
  Json v = ParseOutput(r.out);
  EXPECT_FALSE(v.is_discarded()) << "not one JSON value:\n" << r.out.substr(0, 2000);
  return v;
}

std::string CliTest::ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Json ParseOutput(const std::string& out) {
  return Json::parse(out, nullptr, /*allow_exceptions=*/false);
}

std::string Text(const Json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

int Reg16(const Json& regs, const std::string& low, const std::string& high) {
  // The high byte moves up eight bits: low 0x00 with high 0x10 gives 4096.
  return regs.value(low, 0) + (regs.value(high, 0) << 8);
}

Json ActionNamed(const Json& out, const std::string& text) {
  // The first match wins, so an action given twice has to be looked up by position instead.
  for (const Json& a : out.value("actions", Json::array())) {
    if (a.value("action", "") == text) return a;
  }
  ADD_FAILURE() << "no action " << text;
  return Json::object();
}

}  // namespace enc::testing
