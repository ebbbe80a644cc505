// Start options of the window program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/kit_start.h"

namespace enc::qt {

struct WindowOptions {
  bool help = false;
  bool version = false;
  bool simulate = false;
  int simulateEntry = 1;  // catalogue entry of the simulated encoder
  bool familyGiven = false;  // --simulate=FAMILY, not the default family
  std::vector<std::string> faults;  // --sim-fault: faults of the simulated kit or encoder
  // The production page on the simulated kit: this many kits, each a site of its own.
  int simKits = 1;
  // A fault of one production unit only (--sim-fault-unit K:FAULT): unit K of the run.
  std::vector<std::pair<int, std::string>> unitFaults;
  // With auto-detect on the simulated kit: how long the simulated operator takes for a swap.
  uint32_t simSwapMs = 2000;
  bool service = false;   // ServiceMode
  std::string lang;       // empty: the system's user-interface language
  std::string driver = "auto";
  std::string capture;  // file for a capture of the kit's USB traffic; empty: none
  std::string log;      // the run log's file; empty: the day's file in the user's state folder
  // Development aids: operator steps run after start-up, then a picture of the window is saved.
  std::vector<std::string> steps;
  std::string screenshot;
};

struct ParsedOptions {
  bool ok = false;
  std::string error;  // one line for the operator when not ok
  WindowOptions options;
};

// The most simulated kits a production run takes (--sim-kits).
constexpr uint32_t kMaxSimKits = 8;
// The unit fault that is the simulated operator's: the unit is never taken off the kit.
constexpr const char* kUnitNotRemoved = "not-removed";

// Parses the program's own options (those starting with "--", and "-h"); other arguments are left
// to Qt.
ParsedOptions ParseWindowOptions(const std::vector<std::string>& args);

// Every option the parser knows, as "--name" (for checking the help text).
std::vector<std::string> WindowOptionNames();

using ::enc::CountsFromStartUpEnd;  // which faults count from the end of start-up

// Catalogue entry of a family name ("rf71") or index ("3"); -1 when unknown.
int SimulatedFamily(const std::string& name);

std::string WindowHelp();

}  // namespace enc::qt
