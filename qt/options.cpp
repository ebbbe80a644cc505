#include "qt/options.h"
#include "rules/model_kind.h"

namespace enc::qt {

namespace {

bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
               std::string& value, std::string& error) {
  const std::string& arg = args[i];
  if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
    value = arg.substr(name.size() + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    error = name + " needs a value";
    return false;
  }
  if (value.empty() || value.rfind("--", 0) == 0) {
    error = name + " needs a value";
    return false;
  }
  return true;
}

bool Is(const std::string& arg, const std::string& name) {
  return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

}  // namespace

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
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg.rfind("--", 0) != 0) continue;  // Qt's own arguments
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--simulate") {
      o.simulate = true;
    } else if (arg.rfind("--simulate=", 0) == 0) {
      o.simulate = true;
      o.simulateEntry = SimulatedFamily(arg.substr(11));
      if (o.simulateEntry < 0) {
        out.error = "unknown family '" + arg.substr(11) +
                    "' (rd71, rf71, rf42, twa83n, twa83ub, "
                    "twa61n, twa61ub or 0..6)";
        return out;
      }
    } else if (arg == "--service") {
      o.service = true;
    } else if (Is(arg, "--lang")) {
      if (!TakeValue(args, i, "--lang", o.lang, out.error)) return out;
    } else if (Is(arg, "--driver")) {
      if (!TakeValue(args, i, "--driver", o.driver, out.error)) return out;
      if (o.driver == "sim") {
        o.simulate = true;
      } else if (o.driver != "auto" && o.driver != "d2xx" && o.driver != "libftdi") {
        out.error = "unknown driver '" + o.driver + "' (auto, d2xx, libftdi or sim)";
        return out;
      }
    } else if (Is(arg, "--capture")) {
      if (!TakeValue(args, i, "--capture", o.capture, out.error)) return out;
    } else if (Is(arg, "--do")) {
      if (!TakeValue(args, i, "--do", value, out.error)) return out;
      o.steps.push_back(value);
    } else if (Is(arg, "--screenshot")) {
      if (!TakeValue(args, i, "--screenshot", o.screenshot, out.error)) return out;
    } else {
      out.error = "unknown option " + arg + " (see --help)";
      return out;
    }
  }
  out.ok = true;
  return out;
}

std::string WindowHelp() {
  return "Usage: encoder [OPTIONS]\n"
         "Sets up programmable incremental encoders through the USB programming kit.\n"
         "\n"
         "  --simulate[=FAMILY]  use the simulated kit with an encoder of FAMILY attached:\n"
         "                       rd71, rf71 (default), rf42, twa83n, twa83ub, twa61n, twa61ub,\n"
         "                       or the catalogue index 0..6\n"
         "  --driver NAME        kit driver: auto (default), d2xx, libftdi, or sim (= --simulate)\n"
         "  --lang CODE          window language (EN or IT); default: the system language\n"
         "  --service            open the service functions (configuration and calibration)\n"
         "  --capture FILE       write the kit's USB traffic to FILE (pcap, for Wireshark)\n"
         "  --do STEP            with --screenshot: an operator step after start-up\n"
         "                       (click:NAME, select:NAME=INDEX, type:NAME=TEXT,\n"
         "                       key:NAME=enter, exit:NAME, check:NAME=0|1, wait:MS)\n"
         "  --screenshot FILE    run the steps, save a picture of the window to FILE, quit\n"
         "  --help               show this text\n";
}

}  // namespace enc::qt
