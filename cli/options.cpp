#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/lang.h"
#include "cli/action_words.h"
#include "form/parameter_rows.h"
#include "production/serial_template.h"
#include "rules/model_kind.h"
#include "sim/sim_encoders.h"

namespace enc::cli {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold, such as the bytes of an accented letter.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ParseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be used up, so "12rpm" fails at the r. The test v != v is true only for
  // NaN, which would slip through a caller's range check; infinity passes here and is left to that
  // check. On failure out keeps its value.
  if (end == nullptr || *end != '\0' || v != v) return false;
  out = v;
  return true;
}

// The options whose values need a check of their own stay text until the Converter reads them;
// the words that are no option are the actions.
struct Collected {
  std::string simulate, simSpeed, driver, lang, recordFile, capture, log;
  std::string batch, serial, serialStart, results, simUnits, simSwap, resultsDb, station;
  std::string kits, simKits;
  std::vector<std::string> reg8, reg16, faults, unitFaults, siteFaults, words;
};

// The column the help texts of the options and actions start in.
constexpr size_t kHelpColumn = 25;

// The value `set WORD` takes, as the usage names it: "VALUE", "INDEX", "standard|inverted"; empty
// for none.
std::string ValueWords(const ParameterRow& row) {
  switch (row.cliValue) {
    case CliValue::Typed:
      return "VALUE";
    case CliValue::Index:
      return "INDEX";
    case CliValue::Choice: {
      std::string words;
      for (const char* w : row.choices) words += (words.empty() ? "" : "|") + std::string(w);
      return words;
    }
    case CliValue::None:
      break;
  }
  return {};
}

// `set WORD VALUE` of every parameter, three to a line: each after the first at least three
// columns on, at a stop every three columns from the column the help texts start in.
std::string SetUsage() {
  std::string text;
  std::string line;
  int onLine = 0;
  for (const ParameterRow& row : ParameterRows()) {
    std::string item = std::string("set ") + row.cliWord;
    const std::string value = ValueWords(row);
    if (!value.empty()) item += " " + value;
    // A full line is written out only when a fourth item arrives, so the last line, full or not,
    // is still pending after the loop and the return statement adds it.
    if (onLine == 3) {
      text += line + "\n";
      onLine = 0;
    }
    if (onLine == 0) {
      line = "  ";
    } else {
      // With 22 characters on the line the next item starts at column 25, exactly three blanks on.
      // With 24, column 25 is nearer than 27, so it moves to 28.
      size_t at = kHelpColumn;
      while (at < line.size() + 3) at += 3;
      line.resize(at, ' ');
    }
    line += item;
    ++onLine;
  }
  return text + line + "\n";
}

// The parameters whose numbers the window keeps within limits, as `set` names them.
std::string LimitedWords() {
  std::string words;
  for (const ParameterRow& row : ParameterRows()) {
    // Rows without limits are left out, so the --strict help text follows the parameter table by
    // itself.
    if (row.limits != nullptr) words += (words.empty() ? "" : ", ") + std::string(row.cliWord);
  }
  return words;
}

// --help: the usage line and what the program does above the options, an optional value written
// on its option's name (--batch[=COUNT]).
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "usage: encoder-cli [OPTIONS] ACTION...\n"
           "\n"
           "Sets up an encoder through the programming kit without a window: every action presses "
           "the\n"
           "same controls an operator would. Without actions it prints the state that start-up "
           "left.\n"
           "\n";
  }
  // Groups one blank line apart, as make_groups puts one between them.
  std::string make_group(std::string group, bool positional,
                         std::vector<const CLI::Option*> opts) const override {
    const std::string text = CLI::Formatter::make_group(group, positional, opts);
    return text.substr(text.find_first_not_of('\n'));
  }
  std::string make_option_opts(const CLI::Option* opt) const override {
    // A text that begins with a bracket is returned without the blank CLI11 puts before a value
    // name. Only --batch has such a text; the others go through the base class and read like
    // "--simulate FAMILY".
    const std::string& text = opt->get_option_text();
    if (!text.empty() && text[0] == '[') return text;
    return CLI::Formatter::make_option_opts(opt);
  }
};

// A flag takes no value: "--json=yes" is a usage error, not a true or a false.
CLI::Option* Flag(CLI::App& app, const std::string& name, bool& target, const std::string& help) {
  // A CLI11 validator returns an empty string to accept and the error text to refuse. A flag given
  // without a value reaches it as the word "true".
  const CLI::Validator noValue(
      [](std::string& v) { return v == "true" ? std::string() : std::string("takes no value"); },
      "", "flag");
  return app.add_flag(name, target, help)->check(noValue);
}

CLI::Option* Value(CLI::App& app, const std::string& name, std::string& target,
                   const std::string& valueName, const std::string& help) {
  return app.add_option(name, target, help)->option_text(valueName)->type_name(valueName);
}

// Repeatable: one value for each time the option is given.
CLI::Option* Values(CLI::App& app, const std::string& name, std::vector<std::string>& target,
                    const std::string& valueName, const std::string& help) {
  // A vector option would normally go on taking the words after its value, so in "--sim-fault NAME
  // connect" the action would be lost; allow_extra_args(false) stops that. TakeAll overrides the
  // TakeLast default set in DefineOptions, which would keep only the last value.
  return app.add_option(name, target, help)
      ->option_text(valueName)
      ->type_name(valueName)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Every option, in the order --help lists them.
void DefineOptions(CLI::App& app, Options& o, Collected& c) {
  // Removes CLI11's built-in help flag, which ends parsing with an exception. The -h,--help
  // defined below is then an ordinary flag that ParseCommandLine looks at itself.
  app.set_help_flag();
  // Options copy these defaults when they are created, so they must be set before the first one is
  // added. TakeLast lets a repeated option win with its last value: "--sim-speed 5 --sim-speed 9"
  // gives 9, where CLI11 would otherwise report an error.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.option_defaults()->group("Options");
  Value(app, "--simulate", c.simulate, "FAMILY",
        "simulated kit with an encoder of that family: 0..6 or rd71, rf71,\n"
        "rf42, twa83n, twa83ub, twa61n, twa61ub (virtual clock)");
  Values(app, "--sim-reg8", c.reg8, "ADDR=VALUE",
         "preset a register of the simulated encoder (repeatable); pulse-link");
  Values(app, "--sim-reg16", c.reg16, "ADDR=VALUE",
         "address like 0x8046, two-wire register number like 0x0F;\n"
         "16-bit values are stored little-endian");
  Value(app, "--sim-speed", c.simSpeed, "RPM",
        "speed of the simulated shaft (default 0: standing still)");
  Values(app, "--sim-fault", c.faults, "NAME",
         "a fault of the simulated kit or encoder (repeatable), see below");
  Value(app, "--driver", c.driver, "NAME", "auto, d2xx, libftdi or sim (default auto: a real kit)");
  Flag(app, "--service", o.service, "service mode: the configuration and calibration page");
  Value(app, "--lang", c.lang, "CODE", "language of the window: EN or IT, any letter case");
  Flag(app, "--real-time", o.realTime, "run the simulated kit on the system clock");
  Flag(app, "--json", o.json, "print one JSON object instead of the summary");
  Flag(app, "--trace", o.trace, "include the link trace (JSON)");
  Flag(app, "--strict", o.strict,
       "refuse a number outside the window's limits instead of writing\n"
       "the nearest limit (" + LimitedWords() + ")");
  Flag(app, "--all", o.applyAll, "apply-set writes every parameter, not only those that differ");
  Value(app, "--record-file", c.recordFile, "PATH",
        "production record file (default RF71_PAR_Block_NOW.txt)");
  Value(app, "--capture", c.capture, "FILE",
        "write the kit's USB traffic to FILE (pcap, for Wireshark)");
  Value(app, "--log", c.log, "FILE", "write the run log to FILE: one JSON line per action");
  Flag(app, "-h,--help", o.help, "this text");
  Flag(app, "-V,--version", o.version, "the version and the git commit it was built from");

  // Affects only the options added from here on; moving a definition across this line moves it to
  // the other group in the help.
  app.option_defaults()->group("Batch");
  // Being a flag, it never takes the next word: "--batch=5" stores "5", while "--batch 5" stores
  // "true" and leaves 5 among the action words. Converter::Batch depends on that "true".
  app.add_flag("--batch", c.batch,
               "run the actions on unit after unit (Enter before each unit),\n"
               "COUNT units or until the operator ends it")
      ->option_text("[=COUNT]");
  Flag(app, "--auto-detect", o.autoDetect,
       "poll for the next encoder instead of waiting for Enter");
  Value(app, "--serial", c.serial, "TEMPLATE",
        "serial of each unit for calibrate, SN{0000} or - (read one line\n"
        "per unit, as a barcode scanner types it)");
  Value(app, "--serial-start", c.serialStart, "N", "counter of the first unit (default 1)");
  Value(app, "--results", c.results, "FILE", "append one CSV line per unit");
  Value(app, "--results-db", c.resultsDb, "URL",
        "the results store (an SQLite file or sqlite:PATH): runs, units\n"
        "and the serial counters, shared by the batches that use it");
  Value(app, "--station", c.station, "NAME",
        "the station's name in the results (default: the host name)");
  Flag(app, "--allow-rework", o.allowRework,
       "work on a unit whose serial passed before (recorded as a rework)");
  Value(app, "--sim-units", c.simUnits, "N", "a fresh simulated encoder for each of N units");
  Values(app, "--sim-fault-unit", c.unitFaults, "K:FAULT",
         "a simulated fault on unit K only (repeatable); not-removed:\n"
         "the operator never takes unit K off (--auto-detect)");
  Value(app, "--sim-swap-ms", c.simSwap, "MS",
        "with --auto-detect: the simulated operator takes MS to swap\n"
        "a unit for the next (default 2000)");
  Value(app, "--kits", c.kits, "all|SERIAL,...",
        "several kits at once, one site each: every kit found, or these");
  Value(app, "--sim-kits", c.simKits, "N", "N simulated kits at once, one site each (default 1)");
  Values(app, "--sim-fault-site", c.siteFaults, "S:FAULT",
         "a simulated fault on every unit of site S (repeatable)");

  // The actions: words with their values, read by their own table.
  app.add_option("actions", c.words)->group("");
}

// Checks the collected text group by group and writes the results to Options. A failure ends its
// own group, or just the one preset or unit fault, but the later groups still run, so after a
// false result Options may be partly filled and must not be used.
class Converter {
 public:
  Converter(const CLI::App& app, const Collected& c, Options& o) : app_(app), c_(c), o_(o) {}

  bool Run(std::string& error) {
    Kit();
    Presets();
    Output();
    Batch();
    error = error_;
    return error_.empty();
  }

 private:
  // Tells an option that was left out from one given with an empty value, which the text alone
  // cannot show. The name must be one that DefineOptions has defined, because CLI11 throws for an
  // unknown one.
  bool Given(const char* name) const { return app_.count(name) > 0; }

  void Fail(const std::string& message) {
    // Keeps the first message; since the other groups run on after a failure, a later one would
    // otherwise hide it.
    if (error_.empty()) error_ = message;
  }

  void Kit() {
    if (Given("--simulate")) {
      o_.family = FamilyFromText(c_.simulate);
      if (o_.family < 0) return Fail("--simulate: unknown encoder family '" + c_.simulate + "'");
      o_.simulate = true;
    }
    if (Given("--sim-speed")) {
      // Infinity gets through ParseDouble and is caught by these bounds, which accept both
      // directions of rotation.
      if (!ParseDouble(c_.simSpeed, o_.speedRpm) || o_.speedRpm > 1e6 || o_.speedRpm < -1e6) {
        return Fail("--sim-speed: '" + c_.simSpeed + "' is not a speed in rpm");
      }
      o_.speedGiven = true;
    }
    for (const std::string& f : c_.faults) {
      if (f.empty()) return Fail("--sim-fault needs a fault name");
      o_.faults.push_back(f);
    }
    if (Given("--driver")) {
      const std::string& v = c_.driver;
      if (v != "auto" && v != "d2xx" && v != "libftdi" && v != "sim") {
        return Fail("--driver: unknown driver '" + v + "' (auto, d2xx, libftdi or sim)");
      }
      o_.driver = v;
      o_.driverGiven = true;
    }
  }

  // In the order given: a later preset of the same register wins.
  void Presets() {
    const CLI::Option* reg8 = app_.get_option("--sim-reg8");
    const CLI::Option* reg16 = app_.get_option("--sim-reg16");
    size_t n8 = 0;
    size_t n16 = 0;
    // Each option's values sit in a vector of their own, which loses the order between the two.
    // CLI11 lists an option here once per occurrence, so the counters pick the matching value: for
    // reg8 A, reg16 B, reg8 C the presets are stored as A, B, C.
    for (const CLI::Option* given : app_.parse_order()) {
      if (given == reg8 && n8 < c_.reg8.size()) Preset("--sim-reg8", c_.reg8[n8++], false);
      if (given == reg16 && n16 < c_.reg16.size()) Preset("--sim-reg16", c_.reg16[n16++], true);
    }
  }

  void Preset(const std::string& name, const std::string& v, bool wide) {
    const size_t eq = v.find('=');
    uint64_t address = 0;
    uint64_t value = 0;
    // Only the 16-bit address range is checked here, for both widths. What the chosen encoder
    // family allows is checked in CheckCombination.
    if (eq == std::string::npos || !ParseUnsigned(v.substr(0, eq), 0xFFFF, address)) {
      return Fail(name + ": '" + v + "' is not ADDR=VALUE");
    }
    // The width sets the limit: 256 is refused for --sim-reg8 and accepted for --sim-reg16.
    if (!ParseUnsigned(v.substr(eq + 1), wide ? 0xFFFF : 0xFF, value)) {
      return Fail(name + ": value in '" + v + "' is not a " + (wide ? "16" : "8") + "-bit number");
    }
    o_.presets.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(value), wide});
  }

  // A file name option: an empty one names no file.
  void File(const char* name, const std::string& v, const char* what, std::string& target) {
    // An option that was not given leaves the target alone, so a default already in Options
    // survives.
    if (!Given(name)) return;
    if (v.empty()) return Fail(std::string(name) + " needs " + what);
    target = v;
  }

  void Output() {
    if (Given("--lang")) {
      // An empty result from LanguageOption means the code is unknown; o_.lang is then left empty,
      // which does no harm because the failure ends the parse.
      o_.lang = LanguageOption(c_.lang);
      if (o_.lang.empty()) return Fail("--lang: unknown language '" + c_.lang + "' (EN or IT)");
    }
    File("--record-file", c_.recordFile, "a path", o_.recordFile);
    File("--capture", c_.capture, "a file", o_.capture);
    File("--log", c_.log, "a file", o_.logFile);
  }

  void Batch() {
    uint64_t n = 0;
    o_.batch = Given("--batch");
    // A bare --batch runs until the operator ends it.
    if (o_.batch && c_.batch != "true") {
      // Zero is refused rather than read as "no limit", and the upper bound keeps the cast to int
      // below free of loss.
      if (!ParseUnsigned(c_.batch, 1'000'000, n) || n == 0) {
        return Fail("--batch: '" + c_.batch + "' is not a number of units (1 to 1000000)");
      }
      o_.batchCount = static_cast<int>(n);
    }
    if (Given("--serial")) {
      // A lone "-" means the serials are read from input, so it is not parsed as a template. For
      // the others the parsed form is only a check: Options keeps the text.
      if (c_.serial != "-") {
        const auto parsed = production::ParseSerialTemplate(c_.serial);
        if (!parsed) return Fail("--serial: " + parsed.Why().en);
      }
      o_.serial = c_.serial;
    }
    // ParseUnsigned runs only when the option was given, so the default in Options is not touched
    // otherwise.
    if (Given("--serial-start") &&
        !ParseUnsigned(c_.serialStart, 999'999'999'999ULL, o_.serialStart)) {
      return Fail("--serial-start: '" + c_.serialStart + "' is not a counter value");
    }
    File("--results", c_.results, "a file", o_.results);
    File("--results-db", c_.resultsDb, "a store", o_.resultsDb);
    File("--station", c_.station, "a name", o_.station);
    if (Given("--sim-units")) {
      if (!ParseUnsigned(c_.simUnits, 1'000'000, n) || n == 0) {
        return Fail("--sim-units: '" + c_.simUnits + "' is not a number of units (1 to 1000000)");
      }
      o_.simUnits = static_cast<int>(n);
    }
    if (Given("--sim-swap-ms")) {
      // Unlike the unit counts, 0 is allowed here. simSwapGiven is recorded separately because the
      // number alone cannot show whether the option was used, and CheckBatch needs to know.
      if (!ParseUnsigned(c_.simSwap, 600'000, n)) {
        return Fail("--sim-swap-ms: '" + c_.simSwap + "' is not a time in ms (0 to 600000)");
      }
      o_.simSwapMs = static_cast<uint32_t>(n);
      o_.simSwapGiven = true;
    }
    for (const std::string& v : c_.unitFaults) UnitFault(v);
    Sites();
  }

  void Sites() {
    uint64_t n = 0;
    if (Given("--kits")) {
      std::string rest = c_.kits;
      // Each pass cuts off the text up to and including the next comma. "A,B" gives A, leaves "B",
      // then gives B and ends. "A,,B" leaves ",B", whose empty first part is an error; "A," ends
      // after A. The comma variable is set in the body before the loop's last clause reads it.
      for (size_t comma; !rest.empty(); rest.erase(0, comma == std::string::npos ? rest.size() : comma + 1)) {
        comma = rest.find(',');
        const std::string kit = rest.substr(0, comma);
        if (kit.empty()) return Fail("--kits: '" + c_.kits + "' names an empty kit");
        o_.kits.push_back(kit);
      }
      // Reached with an empty list only when the option's value was empty, since the loop then
      // never runs.
      if (o_.kits.empty()) return Fail("--kits: give all or the kits' serial numbers");
      if (o_.kits.size() > 1 && std::find(o_.kits.begin(), o_.kits.end(), "all") != o_.kits.end()) {
        return Fail("--kits: all goes alone");
      }
    }
    if (Given("--sim-kits")) {
      if (!ParseUnsigned(c_.simKits, 64, n) || n == 0) {
        return Fail("--sim-kits: '" + c_.simKits + "' is not a number of kits (1 to 64)");
      }
      o_.simKits = static_cast<int>(n);
    }
    for (const std::string& v : c_.siteFaults) {
      // Splits at the first colon, so a fault may contain further colons. "2:NAME-after=5" gives
      // site 2 and the fault "NAME-after=5"; "2:" is refused. Whether the site exists depends on
      // --sim-kits and is checked in CheckBatch.
      const size_t colon = v.find(':');
      if (colon == std::string::npos || colon + 1 == v.size() ||
          !ParseUnsigned(v.substr(0, colon), 64, n) || n == 0) {
        return Fail("--sim-fault-site: '" + v + "' is not SITE:FAULT");
      }
      o_.siteFaults.emplace_back(static_cast<int>(n), v.substr(colon + 1));
    }
  }

  void UnitFault(const std::string& v) {
    uint64_t n = 0;
    const size_t colon = v.find(':');
    // Units count from 1, with the same upper bound as --sim-units. Whether the unit lies within
    // the number actually asked for is left to CheckBatch.
    if (colon == std::string::npos || colon + 1 == v.size() ||
        !ParseUnsigned(v.substr(0, colon), 1'000'000, n) || n == 0) {
      return Fail("--sim-fault-unit: '" + v + "' is not UNIT:FAULT");
    }
    o_.unitFaults.emplace_back(static_cast<int>(n), v.substr(colon + 1));
  }

  // These refer to objects owned by the caller, so the Converter must not outlive them;
  // ParseCommandLine uses it as a temporary.
  const CLI::App& app_;
  const Collected& c_;
  Options& o_;
  std::string error_;
};

// Options that only make sense together; false with one line naming them.
bool CheckCombination(const Options& o, std::string& error) {
  // Sets the message and returns false, so each check below can report and leave in one statement.
  const auto fail = [&error](const std::string& message) {
    error = message;
    return false;
  };
  // "auto" is let through beside --simulate, as is "sim"; only a driver for real hardware
  // contradicts it.
  if (o.simulate && o.driverGiven && o.driver != "sim" && o.driver != "auto") {
    return fail("--simulate uses the simulated kit: it cannot go with --driver " + o.driver);
  }
  if (!o.Simulated()) {
    if (!o.presets.empty())
      return fail("--sim-reg8/--sim-reg16 need the simulated kit (--simulate)");
    if (o.speedGiven) return fail("--sim-speed needs the simulated kit (--simulate)");
    if (!o.faults.empty()) return fail("--sim-fault needs the simulated kit (--simulate)");
  }
  for (const auto& p : o.presets) {
    if (!o.Simulated()) break;
    // The two-wire encoder has registers 0x00 to 0xFE.
    const uint32_t last = p.wide ? p.address + 1 : p.address;
    // A 16-bit preset reaches one address further than the one given. With family 0, a wide preset
    // at 0xFD ends at 0xFE and fits, while one at 0xFE ends at 0xFF and is refused.
    if (o.family == 0 && last > 0xFE) {
      return fail("--sim-reg: two-wire register " + std::to_string(p.address) +
                  " does not exist (0x00 to 0xFE)");
    }
    // Only a wide preset can get here, as Preset limits addresses to 0xFFFF. The 32-bit type
    // matters: 0xFFFF + 1 becomes 0x10000 instead of wrapping to 0.
    if (o.family != 0 && last > 0xFFFF) {
      return fail("--sim-reg16: address 0xFFFF has no room for a 16-bit value");
    }
  }
  return true;
}

// Works in two halves: first what is not allowed without --batch, then, past the early return,
// what a batch itself requires. A check that concerns single runs must stand before that return.
bool CheckBatch(const Options& o, std::string& error) {
  const auto fail = [&error](const std::string& message) {
    error = message;
    return false;
  };
  const bool batchOnly = o.autoDetect || !o.serial.empty() || !o.results.empty() ||
                         o.simUnits > 0 || !o.unitFaults.empty() || o.simSwapGiven ||
                         !o.resultsDb.empty() || !o.station.empty() || o.allowRework;
  if (!o.batch && batchOnly) {
    return fail(
        "--auto-detect, --serial, --results, --results-db, --station, --allow-rework, "
        "--sim-units, --sim-fault-unit and --sim-swap-ms need --batch");
  }
  // Has to look at single runs too: a calibrate without a serial of its own can only get one from
  // a batch that has --serial.
  for (const auto& a : o.actions) {
    if (a.serialFromBatch && (!o.batch || o.serial.empty())) {
      return fail("action 'calibrate' needs a serial number, or --batch with --serial");
    }
  }
  // One simulated kit is the default, so "--sim-kits 1" is accepted without --batch.
  if (!o.batch && (!o.kits.empty() || o.simKits > 1 || !o.siteFaults.empty())) {
    return fail("--kits, --sim-kits and --sim-fault-site need --batch");
  }
  if (!o.batch) return true;
  if (o.actions.empty()) return fail("--batch needs actions to run on each unit");
  if (!o.kits.empty() && o.Simulated()) {
    return fail("--kits names real kits: on the simulated kit use --sim-kits");
  }
  if ((o.simKits > 1 || !o.siteFaults.empty()) && !o.Simulated()) {
    return fail("--sim-kits and --sim-fault-site need the simulated kit (--simulate)");
  }
  for (const auto& [site, fault] : o.siteFaults) {
    // Sites count from 1. Without --sim-kits there is one, so a fault for site 2 is refused.
    if (site > o.simKits) {
      return fail("--sim-fault-site: site " + std::to_string(site) + " is beyond --sim-kits " +
                  std::to_string(o.simKits));
    }
  }
  if (o.json) return fail("--batch prints one line per unit: it cannot go with --json");
  if ((o.simUnits > 0 || !o.unitFaults.empty()) && !o.Simulated()) {
    return fail("--sim-units and --sim-fault-unit need the simulated kit (--simulate)");
  }
  if (o.simSwapGiven && !(o.Simulated() && o.autoDetect)) {
    return fail("--sim-swap-ms needs the simulated kit and --auto-detect");
  }
  for (const auto& [unit, fault] : o.unitFaults) {
    // With simUnits at 0 no number of units was set, so a fault may name any unit.
    if (o.simUnits > 0 && unit > o.simUnits) {
      return fail("--sim-fault-unit: unit " + std::to_string(unit) + " is beyond --sim-units " +
                  std::to_string(o.simUnits));
    }
  }
  return true;
}

// "--name=" gives no value: CLI11 would take the next word for it, an action lost without a word.
bool EmptyInlineValue(const std::vector<std::string>& args, std::string& error) {
  // Returns true when there is an error, the reverse of the checks above. Only an "=" that is both
  // first and last counts: "--log=" is caught, "--sim-reg8=1=" is not, as it has a value. Words
  // after a bare "--" are not options and are skipped.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a.size() > 3 && a.rfind("--", 0) == 0 && a.find('=') == a.size() - 1) {
      error = "option " + a.substr(0, a.size() - 1) + ": '=' with no value";
      return true;
    }
  }
  return false;
}

// The words CLI11 reads, last first.
std::vector<std::string> Reversed(std::vector<std::string> args) {
  std::reverse(args.begin(), args.end());
  return args;
}

// " (did you mean '--json'?)" for an option CLI11 did not expect, when one is near it.
std::string OptionSuggestion(const CLI::App& app, const std::string& message) {
  // Takes the word after the last ": " of CLI11's message and cuts it at a blank, "=" or line end,
  // so "--jsn=yes" is looked up as "--jsn". Anything that does not start with two dashes gets no
  // suggestion, which also covers messages about other errors.
  const size_t colon = message.rfind(": ");
  if (colon == std::string::npos) return "";
  std::string given = message.substr(colon + 2);
  given = given.substr(0, given.find_first_of(" =\n"));
  if (given.rfind("--", 0) != 0) return "";
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    // get_lnames gives the names without their dashes; they are put back so that both sides of the
    // comparison look alike.
    for (const std::string& name : opt->get_lnames()) names.push_back("--" + name);
  }
  const std::string near = NearestWord(given, names);
  return near.empty() ? "" : " (did you mean '" + near + "'?)";
}

}  // namespace

int FamilyFromText(const std::string& text) {
  // A single digit from 0 to 6 is the family number itself; any other text, "7" included, is
  // looked up by name in any letter case. The index in kCatalogueOptionNames is the family number,
  // so the table must keep that order and be in lower case. Returns -1 when nothing matches.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return text[0] - '0';
  const std::string lower = Lower(text);
  for (int i = 0; i < 7; ++i) {
    if (lower == kCatalogueOptionNames[i]) return i;
  }
  return -1;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  Collected c;
  CLI::App app("", "encoder-cli");
  DefineOptions(app, r.options, c);
  if (EmptyInlineValue(args, r.error)) return r;
  try {
    std::vector<std::string> reversed = Reversed(args);
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    r.error = e.what() + OptionSuggestion(app, e.what());
    return r;
  }
  Options& o = r.options;
  if (!Converter(app, c, o).Run(r.error)) return r;
  Result<std::vector<Action>> actions = ParseActions(c.words);
  if (!actions) {
    r.error = actions.Why().en;
    return r;
  }
  o.actions = std::move(*actions);
  // --help and --version print and end: nothing else has to fit.
  if (o.help || o.version) {
    r.ok = true;
    return r;
  }
  if (!CheckCombination(o, r.error) || !CheckBatch(o, r.error)) return r;
  const Result<> allowed = ActionsAllowed(o);
  r.ok = allowed.Ok();
  if (!allowed) r.error = allowed.Why().en;
  return r;
}

std::string UsageText() {
  // Nothing is parsed here; the two records only give DefineOptions targets to bind to.
  Options o;
  Collected c;
  CLI::App app("", "encoder-cli");
  DefineOptions(app, o, c);
  auto formatter = std::make_shared<HelpFormatter>();
  // The same column as in SetUsage and the hand-written action list below, so all help texts line
  // up.
  formatter->column_width(kHelpColumn);
  app.formatter(formatter);
  std::string u = app.help();
  // Drops however many line ends CLI11 leaves, so that exactly one blank line comes before the
  // actions.
  u.erase(u.find_last_not_of('\n') + 1);
  u += "\n\n"
       "Window-level actions:\n"
       "  click NAME             press a button or image\n"
       "  type NAME TEXT         set the text of an edit box (no handler runs)\n"
       "  key NAME KEY           press Enter or type one character in an edit box\n"
       "  exit NAME              leave an edit box\n"
       "  select NAME INDEX      select an entry of a list\n"
       "  check NAME on|off      tick or clear a check box\n"
       "  wait MS                let the timers run for MS milliseconds\n"
       "\n"
       "Operator actions:\n"
       "  connect                connect the encoder\n" +
       SetUsage() +
       "  read                   re-read every parameter (diagnostics page and back)\n"
       "  status                 read the status     clear-errors   clear the status flags\n"
       "  position MS            run the position monitor for MS milliseconds\n"
       "  watch MS               the same, printing one JSON line per poll as it happens\n"
       "                         (time in ms, position, speed in rpm or m/s; or an error)\n"
       "  power-cycle            switch the simulated encoder off and on\n"
       "  save-set FILE          write the encoder's parameters, freshly read, to a parameter set\n"
       "  apply-set FILE         write what differs from FILE (every parameter with --all), read\n"
       "                         everything back and report parameter, wanted, held, ok\n"
       "\n"
       "Service actions (need --service):\n"
       "  configure              write, store and verify the interpolator configuration\n"
       "  calibrate SERIAL       calibrate and append the production record for SERIAL\n"
       "                         (in a batch SERIAL may be left to --serial)\n"
       "  dump                   list the interpolator registers\n"
       "  ab-vtop VALUE          main-filter VALUE     write one register\n"
       "  save-two-wire          store the parameters of a two-wire encoder\n"
       "\n"
       "The line's report, from a results store:\n"
       "  encoder-cli report --results-db URL [--since DATE] [--station NAME] [--serial SN]\n"
       "                     [--json|--csv]\n"
       "                         yield per day, family, station and set file, failures by\n"
       "                         step and reason, first-pass yield and reworks; --since\n"
       "                         YYYY-MM-DD, --serial SN one unit's history\n"
       "\n"
       "Exit status: 0 every action did its job (window-level actions without an outcome\n"
       "included), 1 an action failed, warned or could not run (no kit, no encoder, a disabled\n"
       "control, a parameter the family does not have) or the output could not be written,\n"
       "2 bad usage; a batch ended by Ctrl-C, SIGTERM or SIGHUP gives 130, 143 or 129.\n"
       "\n"
       "Simulated faults (those counting calls or frames, NAME-after=N, count from the first\n"
       "action):\n";
  std::string faults = sim::SimBench::kFaultHelp;
  size_t start = 0;
  // Indents each line by two blanks and drops empty ones: "a\n\nb" gives "  a" and "  b". A last
  // line without a line end is taken up to the end of the text.
  while (start < faults.size()) {
    size_t end = faults.find('\n', start);
    if (end == std::string::npos) end = faults.size();
    if (end > start) u += "  " + faults.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return u;
}

bool IsReportCommand(const std::vector<std::string>& args) {
  // Only the first word counts, so options cannot come before "report".
  return !args.empty() && args[0] == "report";
}

Result<ReportCommand> ParseReportCommand(const std::vector<std::string>& args) {
  using Parsed = Result<ReportCommand>;
  const auto refused = [](const std::string& line) { return Parsed::Fail(Reason(line)); };
  ReportCommand out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i == 0 && a == "report") continue;
    std::string* value = a == "--results-db" ? &out.resultsDb
                         : a == "--since"    ? &out.since
                         : a == "--station"  ? &out.station
                         : a == "--serial"   ? &out.serial
                                             : nullptr;
    if (value != nullptr) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return refused("report: " + a + " needs a value");
      }
      *value = args[++i];
    } else if (a == "--json" || a == "--csv") {
      if (out.format != "text") return refused("report: --json and --csv cannot go together");
      out.format = a.substr(2);
    } else {
      const std::string near =
          NearestWord(a, {"--results-db", "--since", "--station", "--serial", "--json", "--csv"});
      return refused("report: unknown option '" + a + "'" +
                     (near.empty() ? "" : " (did you mean '" + near + "'?)"));
    }
    const bool date = out.since.size() == 10 && out.since[4] == '-' && out.since[7] == '-' &&
                      std::all_of(out.since.begin(), out.since.end(),
                                  [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    if (a == "--since" && !date) {
      return refused("report: --since: '" + out.since + "' is not a date (YYYY-MM-DD)");
    }
  }
  if (out.resultsDb.empty()) return refused("report needs --results-db URL");
  return out;
}

}  // namespace enc::cli
