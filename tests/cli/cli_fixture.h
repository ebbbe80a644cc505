// The program encoder-cli run as a production line runs it, in a directory of the test's own, and
// judged by its exit status and output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace enc::testing {

// The tests look members up by name: a missing one reads as null and fails the comparison.
using Json = nlohmann::json;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program in the test's own directory, so a record file can only land there. Any
  // sanitizer report on its error output fails the test.
  CliRun Run(const std::vector<std::string>& args);
  // Runs with --json --lang EN and parses the output; output that is not exactly one JSON value
  // fails the test.
  Json RunJson(std::vector<std::string> args, int expectedExit);
  static std::string ReadFile(const std::filesystem::path& p);

  std::filesystem::path dir_;
};

// The output as one JSON value; discarded (is_discarded()) when it is not exactly one.
Json ParseOutput(const std::string& out);

// A text member as it is; any other value as its JSON text (null for a missing one).
std::string Text(const Json& v);

// A 16-bit register of the simulated pulse-link encoder from the JSON byte map (absent = 0).
int Reg16(const Json& regs, const std::string& low, const std::string& high);

// The result of the action given as `text`; a missing one fails the test.
Json ActionNamed(const Json& out, const std::string& text);

}  // namespace enc::testing
