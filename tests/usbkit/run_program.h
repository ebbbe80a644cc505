// A program run from a test with its own arguments (no shell), its output collected in files of
// the test's folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace enc::usbkit {

struct ProgramRun {
  int exitCode = -1;  // 128 + signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the given arguments in `folder`, with `input` on its standard input
// and `extraEnv` ("NAME=value") added to the environment.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      const std::string& input = {}, const std::vector<std::string>& extraEnv = {});

std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace enc::usbkit
