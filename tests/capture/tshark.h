// Wireshark's command-line reader (tshark) for the tests: run with an empty configuration of the
// test's own, so that no personal preference of the machine changes the dissection.
#pragma once

#include <string>

namespace enc::test {

struct ToolRun {
  int exit = -1;
  std::string out;
  std::string err;
};

bool TsharkInstalled();
// tshark with args (shell words); configDir serves as its configuration and holds its error text.
ToolRun Tshark(const std::string& configDir, const std::string& args);

// Frames Wireshark finds fault with: malformed, an error, bytes it could not decode, an answer it
// cannot pair with a command, kit data that is not MPSSE, an FTDI request it does not know.
extern const char* const kTsharkProblems;
// The frames of a capture file that kTsharkProblems selects, one line each: number, protocols,
// message. Empty out when there are none.
ToolRun TsharkProblems(const std::string& configDir, const std::string& file);

}  // namespace enc::test
