// Captures of what the program does on the simulated kit, read by Wireshark's own FTDI FT and
// FTDI MPSSE dissectors (tshark): every frame decodes, nothing is malformed or left undecoded, the
// only bad commands are the deliberate echo checks, the clock divisor is the family's and every
// command that reads is matched with its answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/capture/capture_run.h"
#include "tests/capture/tshark.h"

namespace enc::test {
namespace {

namespace fs = std::filesystem;

// A folder of its own, removed afterwards; it also serves tshark as an empty configuration, so
// that no personal preference of the machine changes the dissection.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "encoder-capture-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

std::vector<unsigned long> Numbers(const std::string& field) {
  std::vector<unsigned long> out;
  if (field.empty()) return out;
  for (const std::string& v : Split(field, ',')) out.push_back(std::stoul(v, nullptr, 0));
  return out;
}

// The MPSSE commands the engine sends; those in kReading expect an answer (0x20 the bytes clocked
// in, the invalid 0xAA and 0xAB the chip's bad-command echo).
const std::set<unsigned long> kEngineCommands{0x80, 0x82, 0x86, 0x8A, 0x97, 0x8D,
                                              0x85, 0x11, 0x20, 0xAA, 0xAB};
const std::set<unsigned long> kReading{0x20, 0xAA, 0xAB};

// What tshark reads in the MPSSE frames of a capture.
struct MpsseReading {
  size_t txFrames = 0;
  size_t rxFrames = 0;
  std::map<unsigned long, size_t> commands;  // command byte -> how often sent
  size_t responseIn = 0;                     // commands matched with their answer
  size_t commandIn = 0;                      // answers matched with their command
  std::map<unsigned long, size_t> badCommands;
  std::vector<unsigned long> divisors;  // in the order they are set
};

MpsseReading ReadMpsse(const std::string& out) {
  MpsseReading r;
  for (const std::string& line : Split(out, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = Split(line, '\t');
    f.resize(6);
    const bool sent = f[0] == "0";
    (sent ? r.txFrames : r.rxFrames)++;
    for (unsigned long c : Numbers(f[1])) ++r.commands[c];
    r.responseIn += Numbers(f[2]).size();
    r.commandIn += Numbers(f[3]).size();
    for (unsigned long c : Numbers(f[4])) ++r.badCommands[c];
    for (unsigned long d : Numbers(f[5])) r.divisors.push_back(d);
  }
  return r;
}

void CheckWithWireshark(const Scratch& scratch, const std::string& file, unsigned long divisor) {
  const ToolRun problems = TsharkProblems(scratch.Dir(), file);
  ASSERT_EQ(problems.exit, 0) << problems.err;
  EXPECT_EQ(problems.out, "") << "frames Wireshark finds fault with (number, protocols, message)";

  const ToolRun fields = Tshark(
      scratch.Dir(), "-2 -r '" + file +
                         "' -Y ftdi-mpsse -T fields -E occurrence=a -E aggregator=, -E separator=/t"
                         " -e usb.endpoint_address.direction -e ftdi-mpsse.command"
                         " -e ftdi-mpsse.response.in -e ftdi-mpsse.command.in"
                         " -e ftdi-mpsse.bad_command.command -e ftdi-mpsse.clk_divisor");
  ASSERT_EQ(fields.exit, 0) << fields.err;
  const MpsseReading r = ReadMpsse(fields.out);
  EXPECT_GT(r.txFrames, 0u);
  EXPECT_GT(r.rxFrames, 0u);

  size_t reading = 0;
  for (const auto& [command, count] : r.commands) {
    EXPECT_TRUE(kEngineCommands.count(command)) << "command 0x" << std::hex << command;
    if (kReading.count(command)) reading += count;
  }
  EXPECT_GT(reading, 0u);
  EXPECT_EQ(r.responseIn, reading) << "commands that read, matched with an answer";
  EXPECT_EQ(r.commandIn, reading) << "answers matched with their command";

  // The echo checks, and nothing else, draw the bad-command answer, one for each sent.
  const auto sent = [&r](unsigned long c) { return r.commands.count(c) ? r.commands.at(c) : 0; };
  EXPECT_GT(sent(0xAA), 0u);
  EXPECT_EQ(r.badCommands,
            (std::map<unsigned long, size_t>{{0xAA, sent(0xAA)}, {0xAB, sent(0xAB)}}));
  // Start-up connects the kit for the family chosen first; choosing another reconnects it.
  ASSERT_FALSE(r.divisors.empty());
  for (unsigned long d : r.divisors) EXPECT_TRUE(d == 936 || d == 299) << d;
  EXPECT_EQ(r.divisors.back(), divisor);
}

struct Scenario {
  const char* name;
  int entry;
  bool service;
  unsigned long divisor;
  // What the operator does after start-up; each must end as wanted.
  bool (*tasks)(CaptureRun&);
};

bool ConnectAndRead(CaptureRun& run) {
  return run.Connect() && run.Read();
}
bool ConfigureRun(CaptureRun& run) {
  return run.Connect() && run.Configure();
}
bool CalibrationRun(CaptureRun& run) {
  return run.Connect() && run.Calibrate("12345678");
}

// Names the scenario in test output.
void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

class WiresharkReading : public ::testing::TestWithParam<Scenario> {};

TEST_P(WiresharkReading, DecodesEveryFrameAndMatchesEveryRead) {
  if (!TsharkInstalled()) {
    GTEST_SKIP() << "tshark is not installed (Debian package tshark): the captures are not "
                    "checked with Wireshark";
  }
  const Scenario& s = GetParam();
  Scratch scratch;
  ASSERT_FALSE(scratch.Dir().empty());
  const std::string file = scratch.Path(std::string(s.name) + ".pcap");
  {
    CaptureRun run(s.entry, s.service, file, scratch.Path("record.txt"));
    ASSERT_TRUE(run.Started()) << run.OpenError();
    ASSERT_TRUE(s.tasks(run));
    run.End();
  }
  CheckWithWireshark(scratch, file, s.divisor);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, WiresharkReading,
    ::testing::Values(Scenario{"rf71_connect_read", 1, false, 936, ConnectAndRead},
                      Scenario{"twa83n_connect_read", 3, false, 936, ConnectAndRead},
                      Scenario{"rd71_connect_read", 0, false, 299, ConnectAndRead},
                      Scenario{"rf71_configuration", 1, true, 936, ConfigureRun},
                      Scenario{"rf71_calibration", 1, true, 936, CalibrationRun}),
    [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace enc::test
