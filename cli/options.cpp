#include "cli/options.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "app/lang.h"
#include "form/form.h"
#include "production/serial_template.h"
#include "rules/model_kind.h"
#include "sim/sim_encoders.h"

namespace enc::cli {

namespace {

// Longest wait an action may ask for: one day of timer ticks.
constexpr int64_t kMaxWaitMs = 86'400'000;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A whole number, decimal or with a 0x prefix, no sign, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  int base = 10;
  size_t start = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  uint64_t v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (v > max) return false;
  }
  out = v;
  return true;
}

bool ParseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || v != v) return false;
  out = v;
  return true;
}

// Exactly one character of UTF-8 text.
bool SingleCharacter(const std::string& text, char32_t& out) {
  if (text.empty()) return false;
  const auto b0 = static_cast<unsigned char>(text[0]);
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xE  ? 3
               : (b0 >> 3) == 0x1E ? 4
                                   : 0;
  if (len == 0 || text.size() != len) return false;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return true;
}

struct ActionTable {
  const char* name;
  ActionKind kind;
  int arguments;
};

constexpr ActionTable kActions[] = {
    {"click", ActionKind::Click, 1},
    {"type", ActionKind::Type, 2},
    {"key", ActionKind::Key, 2},
    {"exit", ActionKind::Exit, 1},
    {"select", ActionKind::Select, 2},
    {"check", ActionKind::Check, 2},
    {"wait", ActionKind::Wait, 1},
    {"connect", ActionKind::Connect, 0},
    {"read", ActionKind::Read, 0},
    {"status", ActionKind::Status, 0},
    {"clear-errors", ActionKind::ClearErrors, 0},
    {"position", ActionKind::Position, 1},
    {"watch", ActionKind::Watch, 1},
    {"configure", ActionKind::Configure, 0},
    {"calibrate", ActionKind::Calibrate, 1},
    {"dump", ActionKind::Dump, 0},
    {"ab-vtop", ActionKind::AbVtop, 1},
    {"main-filter", ActionKind::MainFilter, 1},
    {"save-two-wire", ActionKind::SaveTwoWire, 0},
    {"power-cycle", ActionKind::PowerCycle, 0},
    {"save-set", ActionKind::SaveSet, 1},
    {"apply-set", ActionKind::ApplySet, 1},
};

// The parameters of "set": name, action, whether a value follows.
constexpr ActionTable kSetters[] = {
    {"resolution", ActionKind::SetResolution, 1},
    {"interpolation", ActionKind::SetInterpolation, 1},
    {"direction", ActionKind::SetDirection, 1},
    {"index-length", ActionKind::SetIndexLength, 1},
    {"index-position", ActionKind::SetIndexPosition, 0},
    {"output", ActionKind::SetOutput, 1},
    {"speed", ActionKind::SetSpeed, 1},
    {"hysteresis", ActionKind::SetHysteresis, 1},
};

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  ParseResult Run() {
    ParseResult r;
    while (pos_ < args_.size() && error_.empty()) {
      const std::string& a = args_[pos_];
      if (a.rfind("--", 0) == 0) {
        ParseOption(r.options);
      } else {
        ParseAction(r.options);
      }
    }
    if (error_.empty()) CheckCombination(r.options);
    r.ok = error_.empty();
    r.error = error_;
    return r;
  }

 private:
  void Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
  }

  // The value of an option: "--name=value" or the next argument.
  bool OptionValue(const std::string& name, const std::string& inlineValue, bool hasInline,
                   std::string& value) {
    if (hasInline) {
      value = inlineValue;
      return true;
    }
    if (pos_ >= args_.size()) {
      Fail("option " + name + " needs a value");
      return false;
    }
    value = args_[pos_++];
    return true;
  }

  void ParseOption(Options& o) {
    std::string name = args_[pos_++];
    std::string inlineValue;
    bool hasInline = false;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasInline = true;
    }
    const auto flag = [&](bool& target) {
      if (hasInline) {
        Fail("option " + name + " takes no value");
        return;
      }
      target = true;
    };
    std::string v;
    if (name == "--help") {
      flag(o.help);
    } else if (name == "--version") {
      flag(o.version);
    } else if (name == "--service") {
      flag(o.service);
    } else if (name == "--real-time") {
      flag(o.realTime);
    } else if (name == "--json") {
      flag(o.json);
    } else if (name == "--trace") {
      flag(o.trace);
    } else if (name == "--strict") {
      flag(o.strict);
    } else if (name == "--all") {
      flag(o.applyAll);
    } else if (name == "--simulate") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      const int family = FamilyFromText(v);
      if (family < 0) return Fail("--simulate: unknown encoder family '" + v + "'");
      o.simulate = true;
      o.family = family;
    } else if (name == "--sim-reg8" || name == "--sim-reg16") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      ParsePreset(name, v, name == "--sim-reg16", o);
    } else if (name == "--sim-speed") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      if (!ParseDouble(v, o.speedRpm) || o.speedRpm > 1e6 || o.speedRpm < -1e6) {
        return Fail("--sim-speed: '" + v + "' is not a speed in rpm");
      }
      o.speedGiven = true;
    } else if (name == "--sim-fault") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      if (v.empty()) return Fail("--sim-fault needs a fault name");
      o.faults.push_back(v);
    } else if (name == "--driver") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      if (v != "auto" && v != "d2xx" && v != "libftdi" && v != "sim") {
        return Fail("--driver: unknown driver '" + v + "' (auto, d2xx, libftdi or sim)");
      }
      o.driver = v;
      o.driverGiven = true;
    } else if (name == "--lang") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      o.lang = LanguageOption(v);
      if (o.lang.empty()) return Fail("--lang: unknown language '" + v + "' (EN or IT)");
    } else if (name == "--record-file") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      if (v.empty()) return Fail("--record-file needs a path");
      o.recordFile = v;
    } else if (ParseBatchOption(name, inlineValue, hasInline, o)) {
    } else if (name == "--capture") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return;
      if (v.empty()) return Fail("--capture needs a file");
      o.capture = v;
    } else {
      Fail("unknown option '" + name + "'");
    }
  }

  // The options of a batch; false when the name is none of them.
  bool ParseBatchOption(const std::string& name, const std::string& inlineValue, bool hasInline,
                        Options& o) {
    std::string v;
    uint64_t n = 0;
    if (name == "--batch") {
      o.batch = true;
      if (!hasInline) return true;
      if (!ParseUnsigned(inlineValue, 1'000'000, n) || n == 0) {
        Fail("--batch: '" + inlineValue + "' is not a number of units (1 to 1000000)");
      }
      o.batchCount = static_cast<int>(n);
    } else if (name == "--auto-detect") {
      if (hasInline) Fail("option " + name + " takes no value");
      o.autoDetect = true;
    } else if (name == "--serial") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return true;
      production::SerialTemplate t;
      std::string why;
      if (v != "-" && !production::ParseSerialTemplate(v, t, why)) Fail("--serial: " + why);
      o.serial = v;
    } else if (name == "--serial-start") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return true;
      if (!ParseUnsigned(v, 999'999'999'999ULL, o.serialStart)) {
        Fail("--serial-start: '" + v + "' is not a counter value");
      }
    } else if (name == "--results") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return true;
      if (v.empty()) Fail("--results needs a file");
      o.results = v;
    } else if (name == "--sim-units") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return true;
      if (!ParseUnsigned(v, 1'000'000, n) || n == 0) {
        Fail("--sim-units: '" + v + "' is not a number of units (1 to 1000000)");
      }
      o.simUnits = static_cast<int>(n);
    } else if (name == "--sim-fault-unit") {
      if (!OptionValue(name, inlineValue, hasInline, v)) return true;
      const size_t colon = v.find(':');
      if (colon == std::string::npos || colon + 1 == v.size() ||
          !ParseUnsigned(v.substr(0, colon), 1'000'000, n) || n == 0) {
        Fail("--sim-fault-unit: '" + v + "' is not UNIT:FAULT");
      }
      o.unitFaults.emplace_back(static_cast<int>(n), colon == std::string::npos ? "" : v.substr(colon + 1));
    } else {
      return false;
    }
    return true;
  }

  void ParsePreset(const std::string& name, const std::string& v, bool wide, Options& o) {
    const size_t eq = v.find('=');
    uint64_t address = 0;
    uint64_t value = 0;
    if (eq == std::string::npos || !ParseUnsigned(v.substr(0, eq), 0xFFFF, address)) {
      return Fail(name + ": '" + v + "' is not ADDR=VALUE");
    }
    if (!ParseUnsigned(v.substr(eq + 1), wide ? 0xFFFF : 0xFF, value)) {
      return Fail(name + ": value in '" + v + "' is not a " + (wide ? "16" : "8") + "-bit number");
    }
    o.presets.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(value), wide});
  }

  // The next argument of the action being parsed.
  bool Argument(const std::string& action, const char* what, std::string& out) {
    if (pos_ >= args_.size()) {
      Fail("action '" + action + "' needs " + what);
      return false;
    }
    out = args_[pos_++];
    return true;
  }

  // A control of the window of one of the allowed kinds.
  bool ControlOf(const std::string& action, const std::string& name,
                 std::initializer_list<ControlKind> kinds) {
    const Control* c = form_.Find(name);
    if (c == nullptr) {
      Fail("action '" + action + "': unknown control '" + name + "'");
      return false;
    }
    for (ControlKind k : kinds) {
      if (c->Kind() == k) return true;
    }
    std::string allowed;
    for (ControlKind k : kinds)
      allowed += std::string(allowed.empty() ? "" : " or ") + ControlKindName(k);
    Fail("action '" + action + "': " + name + " is a " + ControlKindName(c->Kind()) + ", not a " +
         allowed);
    return false;
  }

  bool Milliseconds(const std::string& action, const std::string& text, int64_t& ms) {
    uint64_t v = 0;
    if (text.rfind("0x", 0) == 0 || !ParseUnsigned(text, kMaxWaitMs, v)) {
      Fail("action '" + action + "': '" + text + "' is not a time in milliseconds (0 to " +
           std::to_string(kMaxWaitMs) + ")");
      return false;
    }
    ms = static_cast<int64_t>(v);
    return true;
  }

  bool Index(const std::string& action, const std::string& text, int64_t& index) {
    uint64_t v = 0;
    if (text.rfind("0x", 0) == 0 || !ParseUnsigned(text, 1000, v)) {
      Fail("action '" + action + "': '" + text + "' is not an item index");
      return false;
    }
    index = static_cast<int64_t>(v);
    return true;
  }

  // One of a few words, giving its position.
  bool Choice(const std::string& action, const std::string& text,
              std::initializer_list<const char*> words, int64_t& index) {
    int i = 0;
    std::string list;
    for (const char* w : words) {
      if (Lower(text) == w) {
        index = i;
        return true;
      }
      list += std::string(list.empty() ? "" : " or ") + w;
      ++i;
    }
    Fail("action '" + action + "': '" + text + "' is not " + list);
    return false;
  }

  void ParseAction(Options& o) {
    const std::string word = args_[pos_++];
    const ActionTable* entry = nullptr;
    for (const auto& a : kActions) {
      if (word == a.name) entry = &a;
    }
    Action act;
    std::string label = word;
    if (word == "set") {
      std::string what;
      if (!Argument(word, "a parameter name", what)) return;
      for (const auto& s : kSetters) {
        if (what == s.name) entry = &s;
      }
      if (entry == nullptr) return Fail("action 'set': unknown parameter '" + what + "'");
      label = "set " + what;
    }
    if (entry == nullptr) return Fail("unknown action '" + word + "'");
    act.kind = entry->kind;
    std::vector<std::string> values;
    for (int i = 0; i < entry->arguments; ++i) {
      // In a batch, calibrate may leave its serial number to --serial.
      if (act.kind == ActionKind::Calibrate && !NextIsArgument()) break;
      std::string v;
      if (!Argument(label, i == 0 ? "an argument" : "another argument", v)) return;
      values.push_back(v);
    }
    act.text = label;
    for (const auto& v : values) act.text += " " + v;
    if (!Complete(label, values, act)) return;
    o.actions.push_back(act);
  }

  // There is a next argument and it is neither an option nor an action.
  bool NextIsArgument() const {
    if (pos_ >= args_.size()) return false;
    const std::string& next = args_[pos_];
    if (next.rfind("--", 0) == 0 || next == "set") return false;
    for (const auto& a : kActions) {
      if (next == a.name) return false;
    }
    return true;
  }

  // Checks the arguments of one action and stores them in it.
  bool Complete(const std::string& label, const std::vector<std::string>& v, Action& act) {
    switch (act.kind) {
      case ActionKind::Click:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::Button, ControlKind::Image});
      case ActionKind::Type:
        act.control = v[0];
        act.value = v[1];
        return ControlOf(label, v[0], {ControlKind::Edit});
      case ActionKind::Key:
        act.control = v[0];
        if (!ControlOf(label, v[0], {ControlKind::Edit})) return false;
        if (Lower(v[1]) == "enter") {
          act.key = kKeyEnter;
          return true;
        }
        if (!SingleCharacter(v[1], act.keyChar) || act.keyChar < 0x20) {
          Fail("action '" + label + "': key '" + v[1] + "' is not Enter or one character");
          return false;
        }
        return true;
      case ActionKind::Exit:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::Edit});
      case ActionKind::Select:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::ComboBox}) && Index(label, v[1], act.number);
      case ActionKind::Check:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::CheckBox}) &&
               Choice(label, v[1], {"off", "on"}, act.number);
      case ActionKind::Wait:
      case ActionKind::Position:
      case ActionKind::Watch:
        return Milliseconds(label, v[0], act.number);
      case ActionKind::SetDirection:
        return Choice(label, v[0], {"standard", "inverted"}, act.number);
      case ActionKind::SetIndexLength:
        return Choice(label, v[0], {"90", "180"}, act.number);
      case ActionKind::SetOutput:
        return Choice(label, v[0], {"5v", "5-30v"}, act.number);
      case ActionKind::SetSpeed:
        return Index(label, v[0], act.number);
      case ActionKind::SaveSet:
      case ActionKind::ApplySet:
        act.value = v[0];
        if (v[0].empty()) Fail("action '" + label + "' needs a file name");
        return !v[0].empty();
      case ActionKind::Calibrate:
        act.serialFromBatch = v.empty();
        act.value = v.empty() ? std::string() : v[0];
        return true;
      case ActionKind::SetResolution:
      case ActionKind::SetInterpolation:
      case ActionKind::SetHysteresis:
      case ActionKind::AbVtop:
      case ActionKind::MainFilter:
        // Typed into an edit box as they stand: the window's own conversion judges them.
        act.value = v[0];
        return true;
      default:
        return true;
    }
  }

  void CheckCombination(Options& o) {
    if (o.help || o.version) return;
    if (o.simulate && o.driverGiven && o.driver != "sim" && o.driver != "auto") {
      return Fail("--simulate uses the simulated kit: it cannot go with --driver " + o.driver);
    }
    if (!o.Simulated()) {
      if (!o.presets.empty())
        return Fail("--sim-reg8/--sim-reg16 need the simulated kit (--simulate)");
      if (o.speedGiven) return Fail("--sim-speed needs the simulated kit (--simulate)");
      if (!o.faults.empty()) return Fail("--sim-fault needs the simulated kit (--simulate)");
    }
    if (o.Simulated()) {
      for (const auto& p : o.presets) {
        // The two-wire encoder has registers 0x00 to 0xFE.
        const uint32_t last = p.wide ? p.address + 1 : p.address;
        if (o.family == 0 && last > 0xFE) {
          return Fail("--sim-reg: two-wire register " + std::to_string(p.address) +
                      " does not exist (0x00 to 0xFE)");
        }
        if (o.family != 0 && last > 0xFFFF) {
          return Fail("--sim-reg16: address 0xFFFF has no room for a 16-bit value");
        }
      }
    }
    CheckBatch(o);
    for (const auto& a : o.actions) {
      if (IsServiceAction(a.kind) && !o.service) {
        return Fail("action '" + a.text + "' is a service function: it needs --service");
      }
      // Pressing a service control by hand is the same service function.
      if (!a.control.empty() && !o.service && IsServiceControl(a.control)) {
        return Fail("action '" + a.text + "': " + a.control +
                    " is a service control: it needs --service");
      }
      if (a.kind == ActionKind::PowerCycle && !o.Simulated()) {
        return Fail(
            "action 'power-cycle' needs the simulated kit; switch a real encoder off and on by "
            "hand");
      }
    }
  }

  void CheckBatch(const Options& o) {
    if (!o.batch) {
      const bool batchOnly = o.autoDetect || !o.serial.empty() || !o.results.empty() ||
                             o.simUnits > 0 || !o.unitFaults.empty();
      if (batchOnly) {
        return Fail("--auto-detect, --serial, --results, --sim-units and --sim-fault-unit need "
                    "--batch");
      }
    }
    for (const auto& a : o.actions) {
      if (a.serialFromBatch && (!o.batch || o.serial.empty())) {
        return Fail("action 'calibrate' needs a serial number, or --batch with --serial");
      }
    }
    if (!o.batch) return;
    if (o.actions.empty()) return Fail("--batch needs actions to run on each unit");
    if (o.json) return Fail("--batch prints one line per unit: it cannot go with --json");
    if ((o.simUnits > 0 || !o.unitFaults.empty()) && !o.Simulated()) {
      return Fail("--sim-units and --sim-fault-unit need the simulated kit (--simulate)");
    }
    if (o.simUnits > 0 && o.autoDetect) {
      return Fail("--sim-units attaches each unit itself: it cannot go with --auto-detect");
    }
    for (const auto& [unit, fault] : o.unitFaults) {
      if (o.simUnits > 0 && unit > o.simUnits) {
        return Fail("--sim-fault-unit: unit " + std::to_string(unit) + " is beyond --sim-units " +
                    std::to_string(o.simUnits));
      }
    }
  }

  // The controls the service actions press: those of the service page and of the register
  // tweaks, and the two-wire store button.
  bool IsServiceControl(const std::string& name) const {
    const Control* c = form_.Find(name);
    if (c == nullptr) return false;
    if (c == &form_.Button9) return true;
    for (const Control* p = c; p != nullptr; p = p->Parent()) {
      if (p == &form_.Panel3 || p == &form_.Panel5) return true;
    }
    return false;
  }

  const std::vector<std::string>& args_;
  size_t pos_ = 0;
  std::string error_;
  TForm1 form_;  // the window's controls, to check the names actions give
};

}  // namespace

bool IsServiceAction(ActionKind kind) {
  switch (kind) {
    case ActionKind::Configure:
    case ActionKind::Calibrate:
    case ActionKind::Dump:
    case ActionKind::AbVtop:
    case ActionKind::MainFilter:
    case ActionKind::SaveTwoWire:
      return true;
    default:
      return false;
  }
}

int FamilyFromText(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return text[0] - '0';
  const std::string lower = Lower(text);
  for (int i = 0; i < 7; ++i) {
    if (lower == kCatalogueOptionNames[i]) return i;
  }
  return -1;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  return Parser(args).Run();
}

std::string UsageText() {
  std::string u =
      "usage: encoder-cli [OPTIONS] ACTION...\n"
      "\n"
      "Sets up an encoder through the programming kit without a window: every action presses the\n"
      "same controls an operator would. Without actions it prints the state that start-up left.\n"
      "\n"
      "Options:\n"
      "  --simulate FAMILY      simulated kit with an encoder of that family: 0..6 or rd71, rf71,\n"
      "                         rf42, twa83n, twa83ub, twa61n, twa61ub (virtual clock)\n"
      "  --sim-reg8 ADDR=VALUE  preset a register of the simulated encoder (repeatable); "
      "pulse-link\n"
      "  --sim-reg16 ADDR=VALUE address like 0x8046, two-wire register number like 0x0F;\n"
      "                         16-bit values are stored little-endian\n"
      "  --sim-speed RPM        speed of the simulated shaft (default 0: standing still)\n"
      "  --sim-fault NAME       a fault of the simulated kit or encoder (repeatable), see below\n"
      "  --driver NAME          auto, d2xx, libftdi or sim (default auto: a real kit)\n"
      "  --service              service mode: the configuration and calibration page\n"
      "  --lang CODE            language of the window: EN or IT, any letter case\n"
      "  --real-time            run the simulated kit on the system clock\n"
      "  --json                 print one JSON object instead of the summary\n"
      "  --trace                include the link trace (JSON)\n"
      "  --strict               refuse a number outside the window's limits instead of writing\n"
      "                         the nearest limit (resolution, interpolation, hysteresis)\n"
      "  --all                  apply-set writes every parameter, not only those that differ\n"
      "  --record-file PATH     production record file (default RF71_PAR_Block_NOW.txt)\n"
      "  --capture FILE         write the kit's USB traffic to FILE (pcap, for Wireshark)\n"
      "  --batch[=COUNT]        run the actions on unit after unit (Enter before each unit)\n"
      "  --auto-detect          batch: poll for the next encoder instead of waiting for Enter\n"
      "  --serial TEMPLATE      batch: serial of each unit for calibrate, SN{0000} or - (read\n"
      "                         one line per unit, as a barcode scanner types it)\n"
      "  --serial-start N       batch: counter of the first unit (default 1)\n"
      "  --results FILE         batch: append one CSV line per unit\n"
      "  --sim-units N          batch: a fresh simulated encoder for each of N units\n"
      "  --sim-fault-unit K:FAULT  batch: a simulated fault on unit K only (repeatable)\n"
      "  --help                 this text\n"
      "  --version              the version and the git commit it was built from\n"
      "\n"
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
      "  connect                connect the encoder\n"
      "  set resolution VALUE   set interpolation VALUE    set direction standard|inverted\n"
      "  set index-length 90|180   set index-position   set output 5v|5-30v\n"
      "  set speed INDEX        set hysteresis VALUE\n"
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
      "Exit status: 0 every action did its job (window-level actions without an outcome\n"
      "included), 1 an action failed, warned or could not run (no kit, no encoder, a disabled\n"
      "control, a parameter the family does not have), 2 bad usage.\n"
      "\n"
      "Simulated faults (those counting calls or frames, NAME-after=N, count from the first\n"
      "action):\n";
  std::string faults = sim::SimBench::kFaultHelp;
  size_t start = 0;
  while (start < faults.size()) {
    size_t end = faults.find('\n', start);
    if (end == std::string::npos) end = faults.size();
    if (end > start) u += "  " + faults.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return u;
}

}  // namespace enc::cli
