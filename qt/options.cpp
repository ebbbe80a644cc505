/*
 * Turns the window program's command line into a ParsedOptions and writes the help text.
 * ParseWindowOptions has OwnArguments pick the program's own arguments and take the family off
 * --simulate=FAMILY, lets QCommandLineParser parse them, and then has TakeValues copy and check
 * the values, ending with trials of the faults on a simulated bench. The first problem found ends
 * the work with ok false and a line in error. The options registered in Parser, those that take a
 * value, those in WindowOptionNames and the help text are separate lists, so a new option has to
 * be added to each by hand.
 */
#include "qt/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include "app/lang.h"
#include "kit/clock.h"
#include "rules/model_kind.h"
#include "sim/sim_encoders.h"

namespace enc::qt {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

struct Parser {
  // The option members are declared below but are initialised before this body runs, so they exist
  // when they are registered. They stay afterwards as the handles that isSet, value and values are
  // asked with.
  Parser() {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, simulate, driver, lang, service, capture, log, fault, step,
                       screenshot, simKits, unitFault, simSwap});
  }
  QCommandLineParser parser;
  QCommandLineOption help{{"h", "help"}};
  QCommandLineOption version{"version"};
  // --simulate[=FAMILY]: the parser knows no optional values, so the family is taken off first.
  QCommandLineOption simulate{"simulate"};
  QCommandLineOption driver{"driver", {}, "NAME"};
  QCommandLineOption lang{"lang", {}, "CODE"};
  QCommandLineOption service{"service"};
  QCommandLineOption capture{"capture", {}, "FILE"};
  QCommandLineOption log{"log", {}, "FILE"};
  QCommandLineOption fault{"sim-fault", {}, "NAME"};
  QCommandLineOption step{"do", {}, "STEP"};
  QCommandLineOption screenshot{"screenshot", {}, "FILE"};
  QCommandLineOption simKits{"sim-kits", {}, "N"};
  QCommandLineOption unitFault{"sim-fault-unit", {}, "K:FAULT"};
  QCommandLineOption simSwap{"sim-swap-ms", {}, "MS"};

  // Tells OwnArguments whether the argument after this one belongs to it. An option left out of
  // this list would lose a value typed as a separate word: in "--lang IT" the IT would be passed
  // over as Qt's and the parser would find --lang without a value.
  bool TakesValue(const QString& name) const {
    for (const QCommandLineOption* o : {&driver, &lang, &capture, &log, &fault, &step, &screenshot,
                                        &simKits, &unitFault, &simSwap}) {
      if (o->names().contains(name)) return true;
    }
    return false;
  }
};

// Our own arguments, those starting with "--" (and "-h") with the values they take; the rest are
// Qt's ("-platform offscreen") and stay for QApplication. A value never starts with "--": that
// is the next option, and the one before it lacks its value.
QStringList OwnArguments(const Parser& p, const std::vector<std::string>& args,
                         std::string& family, bool& familyGiven) {
  // The parser takes the first entry for the program's name and does not read it as an option, so
  // one has to stand in front.
  QStringList own{QStringLiteral("encoder")};
  for (size_t i = 0; i < args.size(); ++i) {
    const QString arg = Q(args[i]);
    // Tested first, because with its single dash it would fail the "--" test below and be left to
    // Qt.
    if (arg == QLatin1String("-h")) {
      own << arg;
      continue;
    }
    if (!arg.startsWith(QLatin1String("--"))) continue;
    if (arg.startsWith(QLatin1String("--simulate="))) {
      // 11 is the length of "--simulate=", so "--simulate=rf42" leaves "rf42" here and a plain
      // --simulate for the parser. An empty family still sets familyGiven, so it is looked up as a
      // name and not taken for the default; of several, the last one counts.
      family = args[i].substr(11);
      familyGiven = true;
      own << QStringLiteral("--simulate");
      continue;
    }
    own << arg;
    // Drops the two dashes and anything from the first '=' on: "--log=run.txt" gives "log".
    const QString name = arg.mid(2).section(QLatin1Char('='), 0, 0);
    const bool inlineValue = arg.contains(QLatin1Char('='));
    // The value goes along with its option, and the extra step of i keeps it from being looked at
    // as an argument itself. rfind with position 0 is a starts-with test.
    if (!inlineValue && p.TakesValue(name) && i + 1 < args.size() &&
        args[i + 1].rfind("--", 0) != 0) {
      own << Q(args[++i]);
    }
  }
  return own;
}

// The faults on a bench of the family chosen, as the window will apply them: an unknown name, a
// fault this encoder cannot have or a count its counter cannot hold is a usage error.
bool CheckFaults(const WindowOptions& o, std::string& error) {
  if (o.faults.empty()) return true;
  if (!o.simulate) {
    error = "--sim-fault needs the simulated kit (--simulate)";
    return false;
  }
  VirtualClock clock;
  // This bench lives only for the check. All faults go onto the same one in the order given, so
  // each is judged with the earlier ones already applied.
  sim::SimBench bench(clock, o.simulateEntry);
  for (const std::string& fault : o.faults) {
    std::string why;
    if (!bench.ApplyFault(fault, why)) {
      error = "--sim-fault: " + why + " (see --help)";
      return false;
    }
  }
  return true;
}

// A whole number within [low, high], the whole text.
bool ParseBounded(const QString& text, uint32_t low, uint32_t high, uint32_t& value) {
  bool ok = false;
  // toUInt clears ok for empty text, "-1", "3x" and numbers beyond 32 bits. On failure value is
  // not written, so the caller's default survives.
  const uint32_t v = text.toUInt(&ok);
  if (!ok || v < low || v > high) return false;
  value = v;
  return true;
}

// The options of a production run on the simulated kit: how many kits, the faults of single units
// (checked on a bench of the family, as the run will apply them) and the operator's swap time.
bool TakeProductionValues(const Parser& p, WindowOptions& o, std::string& error) {
  // simKits and simSwapMs have defaults, so their values cannot show whether the operator gave
  // them; the parser has to be asked.
  const bool given =
      p.parser.isSet(p.simKits) || p.parser.isSet(p.unitFault) || p.parser.isSet(p.simSwap);
  if (!given) return true;
  if (!o.simulate) {
    error = "--sim-kits, --sim-fault-unit and --sim-swap-ms need the simulated kit (--simulate)";
    return false;
  }
  uint32_t n = 0;
  if (p.parser.isSet(p.simKits)) {
    const QString v = p.parser.value(p.simKits);
    if (!ParseBounded(v, 1, kMaxSimKits, n)) {
      error = "--sim-kits: '" + v.toStdString() + "' is not a number of kits (1 to " +
              std::to_string(kMaxSimKits) + ")";
      return false;
    }
    o.simKits = static_cast<int>(n);
  }
  if (p.parser.isSet(p.simSwap)) {
    const QString v = p.parser.value(p.simSwap);
    // Written straight into the options, as the field has the type ParseBounded fills; 0 is
    // allowed and means no swap time at all.
    if (!ParseBounded(v, 0, 600'000, o.simSwapMs)) {
      error = "--sim-swap-ms: '" + v.toStdString() + "' is not a time in ms (0 to 600000)";
      return false;
    }
  }
  VirtualClock clock;
  sim::SimBench bench(clock, o.simulateEntry);
  for (const QString& v : p.parser.values(p.unitFault)) {
    // Splits at the first colon only: "3:unplug-after=2" gives unit 3 and fault "unplug-after=2",
    // and a further colon would stay in the fault. Units count from 1.
    const QString unit = v.section(QLatin1Char(':'), 0, 0);
    const std::string fault = v.section(QLatin1Char(':'), 1).toStdString();
    if (!v.contains(QLatin1Char(':')) || fault.empty() || !ParseBounded(unit, 1, 1'000'000, n)) {
      error = "--sim-fault-unit: '" + v.toStdString() + "' is not UNIT:FAULT";
      return false;
    }
    std::string why;
    // This one fault belongs to the simulated operator and not to the bench, so it is accepted
    // without being tried there.
    if (fault != kUnitNotRemoved && !bench.ApplyFault(fault, why)) {
      error = "--sim-fault-unit " + v.toStdString() + ": " + why + " (see --help)";
      return false;
    }
    o.unitFaults.emplace_back(static_cast<int>(n), fault);
  }
  return true;
}

// Checks the values and fills the options; false with error set on a bad one.
bool TakeValues(const Parser& p, WindowOptions& o, std::string& error) {
  o.help = p.parser.isSet(p.help);
  o.version = p.parser.isSet(p.version);
  o.service = p.parser.isSet(p.service);
  o.simulate = o.simulate || p.parser.isSet(p.simulate);
  if (p.parser.isSet(p.lang)) {
    const std::string typed = p.parser.value(p.lang).toStdString();
    // LanguageOption gives an empty string for a code it does not know. In the options an empty
    // lang means the system's language, so a mistyped code has to stop here or it would pass for
    // the default.
    o.lang = LanguageOption(typed);
    if (o.lang.empty()) {
      error = "unknown language '" + typed + "' for --lang (EN or IT)";
      return false;
    }
  }
  if (p.parser.isSet(p.driver)) {
    o.driver = p.parser.value(p.driver).toStdString();
    // Sets the same flag as --simulate. It must happen before the two checks at the end, which
    // refuse simulated faults and kits while simulate is false.
    if (o.driver == "sim") {
      o.simulate = true;
    } else if (o.driver != "auto" && o.driver != "d2xx" && o.driver != "libftdi") {
      error = "unknown driver '" + o.driver + "' (auto, d2xx, libftdi or sim)";
      return false;
    }
  }
  // value() is empty for an option that was not given, which is what the options use for "none";
  // for one given twice it is the last.
  o.capture = p.parser.value(p.capture).toStdString();
  o.log = p.parser.value(p.log).toStdString();
  for (const QString& s : p.parser.values(p.step)) o.steps.push_back(s.toStdString());
  o.screenshot = p.parser.value(p.screenshot).toStdString();
  for (const QString& f : p.parser.values(p.fault)) o.faults.push_back(f.toStdString());
  // values() is an empty list for an option not given, so only a value typed as empty is caught
  // here, as in "--log=". The plain strings filled above can no longer tell that from an absent
  // option.
  for (const QCommandLineOption* opt :
       {&p.capture, &p.log, &p.fault, &p.step, &p.screenshot, &p.unitFault}) {
    for (const QString& v : p.parser.values(*opt)) {
      if (v.isEmpty()) {
        error = "--" + opt->names().first().toStdString() + " needs a value";
        return false;
      }
    }
  }
  return CheckFaults(o, error) && TakeProductionValues(p, o, error);
}

}  // namespace

// A single digit is the index itself, so "3" gives 3; "7" or "03" goes on to the names, which are
// compared exactly, letter case included. The '6' and the 7 both follow from the number of
// catalogue names and have to change together.
int SimulatedFamily(const std::string& name) {
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '6') return name[0] - '0';
  for (int i = 0; i < 7; ++i) {
    if (name == kCatalogueOptionNames[i]) return i;
  }
  return -1;
}

ParsedOptions ParseWindowOptions(const std::vector<std::string>& args) {
  ParsedOptions out;
  WindowOptions& o = out.options;
  Parser p;
  std::string family;
  bool familyGiven = false;
  // OwnArguments runs first, as the argument of parse, so family and familyGiven are already
  // filled when the result is tested.
  if (!p.parser.parse(OwnArguments(p, args, family, familyGiven))) {
    out.error = p.parser.errorText().toStdString() + " (see --help)";
    return out;
  }
  // Settled before TakeValues, because the fault checks there build their benches from
  // simulateEntry. After an unknown family the entry stays at -1, so the options may be used only
  // when ok is true.
  if (familyGiven) {
    o.simulate = true;
    o.familyGiven = true;
    o.simulateEntry = SimulatedFamily(family);
    if (o.simulateEntry < 0) {
      out.error = "unknown family '" + family +
                  "' (rd71, rf71, rf42, twa83n, twa83ub, twa61n, twa61ub or 0..6)";
      return out;
    }
  }
  out.ok = TakeValues(p, o, out.error);
  return out;
}

std::vector<std::string> WindowOptionNames() {
  const Parser p;
  std::vector<std::string> names;
  for (const QCommandLineOption* o : {&p.help, &p.version, &p.simulate, &p.driver, &p.lang,
                                      &p.service, &p.capture, &p.log, &p.fault, &p.step,
                                      &p.screenshot, &p.simKits, &p.unitFault, &p.simSwap}) {
    // The last name is the long one: help is registered as "h" and "help" and is listed as
    // "--help". The other options have a single name.
    names.push_back("--" + o->names().last().toStdString());
  }
  return names;
}

std::string WindowHelp() {
  std::string faults;
  // Indents each line of the bench's fault list by four spaces. "a\nb" gives two lines: line moves
  // past the newline after the first and stops on the closing zero after the second, which ends
  // the loop. A newline at the very end adds no blank line.
  for (const char* line = sim::SimBench::kFaultHelp; *line != '\0';) {
    const char* end = line;
    while (*end != '\0' && *end != '\n') ++end;
    faults += "    " + std::string(line, end) + "\n";
    line = *end == '\n' ? end + 1 : end;
  }
  // The limit of kits is inserted from kMaxSimKits, the same constant TakeProductionValues checks
  // against. The other figures, such as the default of 2000 ms, are typed out and must be kept in
  // step by hand.
  return "Usage: encoder [OPTIONS]\n"
         "Sets up programmable incremental encoders through the USB programming kit.\n"
         "\n"
         "  --simulate[=FAMILY]  use the simulated kit with an encoder of FAMILY attached:\n"
         "                       rd71, rf71, rf42, twa83n, twa83ub, twa61n, twa61ub, or the\n"
         "                       catalogue index 0..6; default: the family last used, else rf71\n"
         "  --sim-fault NAME     a fault of the simulated kit or encoder (repeatable), see\n"
         "                       below; faults that count (unplug-after=N) count from the end\n"
         "                       of start-up\n"
         "  --sim-kits N         the production run works on N simulated kits at once\n"
         "                       (1 to " + std::to_string(kMaxSimKits) + "), each a site of its own\n"
         "  --sim-fault-unit K:FAULT\n"
         "                       a simulated fault on unit K of a production run only\n"
         "                       (repeatable); not-removed: the operator never takes unit K\n"
         "                       off the kit\n"
         "  --sim-swap-ms MS     the simulated operator takes MS to swap a unit for the next\n"
         "                       when the production run detects units (default 2000)\n"
         "  --driver NAME        kit driver: auto (default), d2xx, libftdi, or sim (= --simulate)\n"
         "  --lang CODE          window language: EN or IT, any letter case; default: the\n"
         "                       language last used, else the system language, English\n"
         "                       when it is neither\n"
         "  --service            open the service functions (configuration and calibration)\n"
         "  --capture FILE       write the kit's USB traffic to FILE (pcap, for Wireshark)\n"
         "  --log FILE           append the run log (one JSON line per action) to FILE;\n"
         "                       default: $XDG_STATE_HOME/encoder-setup/ (or\n"
         "                       ~/.local/state/encoder-setup/), one file per day, 30 kept\n"
         "  --do STEP            with --screenshot: an operator step after start-up, repeatable\n"
         "                       (click:NAME, select:NAME=INDEX, type:NAME=TEXT,\n"
         "                       key:NAME=enter, exit:NAME, check:NAME=0|1, wait:MS,\n"
         "                       menu:save-set=FILE, menu:apply-set=FILE,\n"
         "                       production:open, then production:set-file=FILE,\n"
         "                       production:store=URL, production:template=TEXT,\n"
         "                       production:scanner, production:calibrate, production:start,\n"
         "                       production:scan=SERIAL, production:stop)\n"
         "  --screenshot FILE    run the steps, save a picture of the window to FILE, quit\n"
         "                       (no run log unless --log is given)\n"
         "  -h, --help           show this text\n"
         "  --version            show the version and the git commit it was built from\n"
         "\n"
         "Simulated faults (--sim-fault):\n" +
         faults +
         "\n"
         "The window remembers its language, the family, its place and the folders of set\n"
         "files and exports in $XDG_CONFIG_HOME/encoder-setup/encoder.conf (or\n"
         "~/.config/encoder-setup/encoder.conf).\n"
         "Keys: F5 reads, Ctrl+S saves a parameter set, Ctrl+O applies one, Escape closes\n"
         "the live view. The logo's menu opens the production run; there Escape asks the\n"
         "sites to stop after their current unit, and closes the page while none works.\n";
}

}  // namespace enc::qt
