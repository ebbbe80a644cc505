/*
 * Runs tshark through the shell and collects its output, error text and status. TsharkProblems
 * builds on Tshark by adding a display filter that selects only faulty frames.
 */
#include "tests/capture/tshark.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace enc::test {

// The adjacent literals join into one filter. It is passed inside single quotes, so it must not
// contain one itself.
const char* const kTsharkProblems =
    "_ws.malformed || _ws.expert.severity == error || ftdi-ft.undecoded || ftdi-mpsse.undecoded"
    " || ftdi-mpsse.response_without_command || ftdi-mpsse.skipped_response_data"
    " || ftdi-mpsse.reassembly_unavailable"
    " || ((ftdi-ft.if_a_tx_payload || ftdi-ft.if_a_rx_payload || ftdi-ft.if_b_tx_payload"
    " || ftdi-ft.if_b_rx_payload) && !ftdi-mpsse)"
    " || (usb.bmRequestType == 0x40 && !ftdi-ft)";

bool TsharkInstalled() {
  return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

ToolRun Tshark(const std::string& configDir, const std::string& args) {
  // popen pipes only standard output, so error text goes through a file, read after pclose when
  // the process has finished writing.
  const std::string errFile = configDir + "/tshark.err";
  const std::string cmd =
      "WIRESHARK_CONFIG_DIR='" + configDir + "' tshark " + args + " 2>'" + errFile + "'";
  ToolRun run;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // This is a wait status, not the plain exit code: on Linux, code 2 arrives as 512. Zero still
  // means success, and -1 remains if popen failed.
  run.exit = pclose(pipe);
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  return run;
}

ToolRun TsharkProblems(const std::string& configDir, const std::string& file) {
  return Tshark(configDir, "-2 -r '" + file + "' -Y '" + kTsharkProblems +
                               "' -T fields -e frame.number -e frame.protocols"
                               " -e _ws.expert.message");
}

}  // namespace enc::test
