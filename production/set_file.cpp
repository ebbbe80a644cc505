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

Result<ParameterSet> LoadSetFile(const std::string& path) {
  using Failed = Result<ParameterSet>;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Failed::Fail(Reason("cannot read " + path + ": " + ec.message()));
  // Checked before reading, so an oversized file is not pulled into memory; exactly 1048576 bytes
  // still passes.
  if (size > kLargestSetFile) {
    return Failed::Fail(
        Reason("parameter set: key '(document)': " + path + " is too large for a parameter set"));
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Reading through rdbuf leaves the state of `in` alone, so this catches a file that could not be
  // opened; an empty one goes on to ParseSet as empty text.
  if (!in.good() && !in.eof()) return Failed::Fail(Reason("cannot read " + path));
  Result<ParameterSet> parsed = ParseSet(text.str());
  if (!parsed) return Failed::Fail(Reason(path + ": " + parsed.Why().en));
  return parsed;
}

Result<> SaveSetFile(const std::string& path, const ParameterSet& set) {
  if (const Result<> written = files::ReplaceFile(path, ToJson(set)); !written) {
    return Result<>::Fail(Reason("cannot write " + path + ": " + written.Why().en));
  }
  return Done{};
}

}  // namespace enc::production
