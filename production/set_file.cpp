#include "production/set_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/safe_file.h"

namespace enc::production {

namespace {

// A set file is a few hundred bytes: anything far larger is not one.
constexpr std::uintmax_t kLargestSetFile = 1 << 20;

}  // namespace

bool LoadSetFile(const std::string& path, ParameterSet& set, std::string& error) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = "cannot read " + path + ": " + ec.message();
    return false;
  }
  if (size > kLargestSetFile) {
    error = "parameter set: key '(document)': " + path + " is too large for a parameter set";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) {
    error = "cannot read " + path;
    return false;
  }
  if (!FromJson(text.str(), set, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool SaveSetFile(const std::string& path, const ParameterSet& set, std::string& error) {
  if (!files::ReplaceFile(path, ToJson(set), error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace enc::production
