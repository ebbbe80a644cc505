/*
 * Appends the version and commit, both string-literal macros, to a program name.
 */
#include "app/version.h"

#include "encoder_version.h"

namespace enc {

std::string VersionLine(const std::string& program) {
  return program + " " ENCODER_VERSION " (git " ENCODER_COMMIT ")";
}

}  // namespace enc
