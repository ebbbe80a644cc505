// The X server that the xvfb tests run on (started by their main).
#pragma once

#include <string>

namespace enc::test {

// ":N", the display of the server.
const std::string& XDisplay();

}  // namespace enc::test
