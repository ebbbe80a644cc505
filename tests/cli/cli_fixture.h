// The program encoder-cli run as a production line runs it, in a directory of the test's own, and
// judged by its exit status and output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json_value.h"

namespace enc::testing {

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
  // Runs with --json --lang EN and parses the output; a parse failure fails the test.
  JsonValue RunJson(std::vector<std::string> args, int expectedExit);
  static std::string ReadFile(const std::filesystem::path& p);

  std::filesystem::path dir_;
};

// A 16-bit register of the simulated pulse-link encoder from the JSON byte map (absent = 0).
int Reg16(const JsonValue& regs, const std::string& low, const std::string& high);

// The result of the action given as `text`; a missing one fails the test.
const JsonValue& ActionNamed(const JsonValue& out, const std::string& text);

}  // namespace enc::testing
