// The version the programs report: the project's version and the git commit they were built from.
#pragma once

#include <string>

namespace enc {

// "encoder-cli 0.1.0 (git 0123456789ab)"; "(git unknown)" for a build outside git.
std::string VersionLine(const std::string& program);

}  // namespace enc
