// What a run is asked to do: its options and its list of actions. encoder-cli reads them from its
// command line (cli/options.h); the window fills them from its production page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "form/parameter_rows.h"

namespace enc::run {

enum class ActionKind {
  // Window level: one control, one operator event.
  Click,
  Type,
  Key,
  Exit,
  Select,
  Check,
  Wait,
  // Operator level: the events an operator makes for one task.
  Connect,
  SetParameter,  // the action's parameter, one row of the parameter table
  Read,
  Status,
  ClearErrors,
  Position,
  Watch,
  Configure,
  Calibrate,
  Dump,
  AbVtop,
  MainFilter,
  SaveTwoWire,
  PowerCycle,
  // Parameter sets: the file is the action's value.
  SaveSet,
  ApplySet,
};

struct Action {
  ActionKind kind = ActionKind::Connect;
  ParameterKey parameter = ParameterKey::Resolution;  // SetParameter: the row it sets
  std::string text;     // the action as given on the command line, for the report
  std::string control;  // window-level actions: the control's name
  std::string value;    // text typed or the serial number
  int64_t number = 0;   // index, milliseconds, on/off as 1/0
  int key = 0;          // Key: key code (Enter) or 0 for a typed character
  char32_t keyChar = 0;
  bool serialFromBatch = false;  // calibrate without SERIAL: a batch gives it (--serial)
};

// True for the actions of the service page and the register tools (they need --service).
bool IsServiceAction(ActionKind kind);

// The row a SetParameter action sets; nullptr for the other actions.
const ParameterRow* RowOfAction(const Action& action);

struct RegisterPreset {
  uint32_t address = 0;
  uint32_t value = 0;
  bool wide = false;  // --sim-reg16
};

struct Options {
  bool help = false;
  bool version = false;
  bool simulate = false;
  int family = 1;  // catalogue entry of the simulated encoder
  std::vector<RegisterPreset> presets;
  double speedRpm = 0;
  bool speedGiven = false;
  std::vector<std::string> faults;
  std::string driver = "auto";
  bool driverGiven = false;
  bool service = false;
  std::string lang;  // empty: the start language of the window
  bool realTime = false;
  bool json = false;
  bool trace = false;
  bool strict = false;  // a typed number outside the window's limits is refused, not clamped
  bool applyAll = false;  // apply-set writes every parameter, not only those that differ
  std::string recordFile = "RF71_PAR_Block_NOW.txt";
  std::string capture;  // file for a capture of the kit's USB traffic; empty: none
  std::string logFile;  // the run log, one JSON line per action; empty: none
  // Batch: the actions run on unit after unit, each with a session of its own.
  bool batch = false;
  int batchCount = 0;       // 0: until the operator ends it
  bool autoDetect = false;  // poll for the next encoder instead of waiting for Enter
  std::string serial;       // template with a counter ("SN{0000}"), or "-": one line per unit
  uint64_t serialStart = 1;
  std::string results;      // CSV file, one line per unit
  std::string resultsDb;    // the results store: an SQLite file or sqlite:PATH
  std::string station;      // the station's name in the results; empty: the host name
  bool allowRework = false; // a serial that passed before may be worked on again
  int simUnits = 0;         // simulated kit: a fresh encoder for each of N units
  // Simulated kit with --auto-detect: the operator lifts a unit off halfway through the swap and
  // attaches the next one at its end.
  uint32_t simSwapMs = 2000;
  bool simSwapGiven = false;
  std::vector<std::pair<int, std::string>> unitFaults;  // --sim-fault-unit K:FAULT
  // Several kits at once, one site each: --kits all or serial numbers (real kits), --sim-kits N.
  std::vector<std::string> kits;
  int simKits = 1;
  std::vector<std::pair<int, std::string>> siteFaults;  // --sim-fault-site S:FAULT, every unit of S
  // A session on a real kit sees only the kit with this serial number (a site's kit).
  std::string kitSerial;
  std::vector<Action> actions;

  // The simulated kit is in use: --simulate, or --driver sim.
  bool Simulated() const { return simulate || driver == "sim"; }
};

// encoder-cli report: what the results store tells of the line.
struct ReportCommand {
  std::string resultsDb;
  std::string since;    // YYYY-MM-DD
  std::string station;
  std::string serial;   // one serial's history
  std::string format = "text";  // text, json or csv
};

}  // namespace enc::run
