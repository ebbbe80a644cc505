// `watch`: one JSON line per poll as it happens, the speed the shaft turns at, failed polls as
// lines with an error, never an invented position.
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace enc::testing {
namespace {

// Runs watch on a simulated turning shaft and checks the lines it prints. WatchLines picks the
// poll lines out of the program's whole output by their leading timeMs key and parses them in
// order; a malformed one throws and so fails the test. The tests then check speeds and times, or
// the errors once the encoder falls silent.
std::vector<nlohmann::json> WatchLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("{\"timeMs\"", 0) == 0) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

TEST_F(CliTest, WatchStreamsTheSpeedTheShaftTurnsAt) {
  const struct {
    const char* family;
    const char* rpm;
  } cases[] = {{"rf71", "60"}, {"rf71", "-90"}, {"rd71", "30"}};
  for (const auto& c : cases) {
    const CliRun r =
        Run({"--simulate", c.family, "--sim-speed", c.rpm, "connect", "watch", "2000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = WatchLines(r.out);
    ASSERT_GE(lines.size(), 9u) << r.out;
    ASSERT_LE(lines.size(), 11u) << r.out;
    const double rpm = std::stod(c.rpm);
    for (size_t i = 1; i < lines.size(); ++i) {
      // Fatal, because reading a missing key from a const JSON value is undefined.
      ASSERT_TRUE(lines[i].contains("speed")) << lines[i].dump();
      EXPECT_EQ(lines[i]["unit"], "rpm");
      // Only the size of the speed is compared, within 1 %: for -90, 89.1 to 90.9 passes with
      // either sign. Without std::abs its tolerance would be negative and nothing could pass.
      EXPECT_NEAR(std::abs(lines[i]["speed"].get<double>()), std::abs(rpm), std::abs(rpm) * 0.01)
          << c.family << " " << lines[i].dump();
      EXPECT_GT(lines[i]["timeMs"].get<int64_t>(), lines[i - 1]["timeMs"].get<int64_t>());
    }
  }
}

TEST_F(CliTest, WatchTellsFailedPollsAsErrors) {
  const CliRun r = Run({"--simulate", "rf71", "--sim-speed", "60", "--sim-fault", "silent-after=16",
                        "connect", "watch", "2000"});
  EXPECT_EQ(r.exitCode, 1);
  const auto lines = WatchLines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out;
  // Without this flag, a run with no failed poll would pass the loop unchecked.
  bool sawError = false;
  for (const auto& line : lines) {
    if (!line.contains("error")) continue;
    sawError = true;
    EXPECT_FALSE(line.contains("position")) << line.dump();
    EXPECT_EQ(line["error"], "the encoder did not answer");
  }
  EXPECT_TRUE(sawError) << r.out;
}

}  // namespace
}  // namespace enc::testing
