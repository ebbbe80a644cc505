// The udev rule gives the seat user exactly the USB devices the tool takes for a kit: it is read
// and applied the way udev applies it (glob patterns through fnmatch, '|' alternatives, GOTO and
// LABEL) to a table of devices, and its verdict is compared with the tool's own discovery.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit_link.h"
#include "kit/libftdi/ftdi_channels.h"

namespace {

struct Token {
  std::string key;   // SUBSYSTEM, ENV, ATTR, TAG, ...
  std::string attr;  // the name in braces, if any
  std::string op;    // ==, !=, =, +=, :=
  std::string value;
};
using Line = std::vector<Token>;

// The rule's lines, each split into its tokens; a line that does not parse fails the test.
std::vector<Line> ReadRules(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  static const std::regex kToken(
      R"re(\s*([A-Z]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$))re");
  std::vector<Line> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    Line line;
    std::smatch m;
    auto from = text.cbegin();
    while (from != text.cend() && std::regex_search(from, text.cend(), m, kToken,
                                                    std::regex_constants::match_continuous)) {
      line.push_back({m[1], m[2], m[3], m[4]});
      from = m[0].second;
    }
    EXPECT_TRUE(from == text.cend()) << "line " << number << " does not parse: " << text;
    lines.push_back(line);
  }
  return lines;
}

struct Device {
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> attrs;
  std::string subsystem = "usb";
  std::set<std::string> tags;
  std::string group;
  std::string mode;
};

bool IsMatch(const std::string& op) {
  return op == "==" || op == "!=";
}

// udev's comparison: any of the '|' alternatives matches as a glob; a missing value matches
// nothing.
bool Matches(const Token& t, const Device& d) {
  const std::string* value = nullptr;
  if (t.key == "SUBSYSTEM") value = &d.subsystem;
  if (t.key == "ENV" && d.env.count(t.attr)) value = &d.env.at(t.attr);
  if (t.key == "ATTR" && d.attrs.count(t.attr)) value = &d.attrs.at(t.attr);
  bool any = false;
  std::stringstream alternatives(t.value);
  for (std::string pattern; value && std::getline(alternatives, pattern, '|');) {
    any = any || fnmatch(pattern.c_str(), value->c_str(), 0) == 0;
  }
  return t.op == "==" ? any : !any;
}

void Assign(const Token& t, Device& d) {
  if (t.key == "ENV") d.env[t.attr] = t.value;
  if (t.key == "TAG" && t.op == "+=") d.tags.insert(t.value);
  if (t.key == "GROUP") d.group = t.value;
  if (t.key == "MODE") d.mode = t.value;
}

// Applies the rules to a device; returns the label of a GOTO whose label is missing, or "".
std::string Apply(const std::vector<Line>& rules, Device& d) {
  for (size_t i = 0; i < rules.size(); ++i) {
    const Line& line = rules[i];
    bool all = true;
    for (const Token& t : line) {
      if (IsMatch(t.op)) all = all && Matches(t, d);
    }
    if (!all) continue;
    std::string go;
    for (const Token& t : line) {
      if (t.key == "GOTO") go = t.value;
      if (!IsMatch(t.op) && t.key != "GOTO" && t.key != "LABEL") Assign(t, d);
    }
    if (go.empty()) continue;
    size_t target = i + 1;
    while (target < rules.size() &&
           !(rules[target].size() == 1 && rules[target][0].key == "LABEL" &&
             rules[target][0].value == go)) {
      ++target;
    }
    if (target == rules.size()) return go;
    i = target;
  }
  return "";
}

std::string Hex4(uint16_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

bool Granted(const std::vector<Line>& rules, uint16_t vendor, uint16_t product,
             const std::string& name) {
  Device d;
  d.env["DEVTYPE"] = "usb_device";
  d.attrs = {{"idVendor", Hex4(vendor)}, {"idProduct", Hex4(product)}, {"product", name}};
  EXPECT_EQ(Apply(rules, d), "") << "GOTO without its LABEL";
  const bool uaccess = d.tags.count("uaccess") == 1;
  // The seat tag and the group fallback go together.
  EXPECT_EQ(uaccess, d.group == "plugdev" && d.mode == "0660") << name;
  return uaccess;
}

// What the tool makes of the device: a kit when one of its channels carries a kit description.
bool TakenForKit(uint16_t vendor, uint16_t product, const std::string& name) {
  if (vendor != enc::kFtdiVendorId) return false;
  bool listed = false;
  for (uint16_t id : enc::kFtdiProductIds) listed = listed || id == product;
  if (!listed) return false;
  for (const enc::FtdiChannelName& channel : enc::FtdiChannelNames(name, "FT4K1T01", product)) {
    if (enc::IsAcceptedKit(channel.description.c_str())) return true;
  }
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class UdevRule : public testing::Test {
 protected:
  std::vector<Line> rules = ReadRules(ENCODER_UDEV_RULE);
};

TEST_F(UdevRule, UsesOnlyKeysAndOperatorsThisCheckModels) {
  const std::set<std::string> matchKeys = {"SUBSYSTEM", "ENV", "ATTR"};
  const std::set<std::string> assignKeys = {"ENV", "TAG", "GROUP", "MODE", "GOTO", "LABEL"};
  ASSERT_FALSE(rules.empty());
  for (const Line& line : rules) {
    for (const Token& t : line) {
      if (IsMatch(t.op)) {
        EXPECT_TRUE(matchKeys.count(t.key)) << "match on " << t.key;
      } else {
        EXPECT_TRUE(assignKeys.count(t.key)) << "assignment to " << t.key;
        EXPECT_TRUE(t.op == "=" || (t.key == "TAG" && t.op == "+="))
            << t.key << t.op << " (TAG adds, the others set)";
      }
      EXPECT_EQ(t.attr.empty(), t.key != "ENV" && t.key != "ATTR") << t.key << "{" << t.attr << "}";
    }
  }
}

// Every FTDI product id and a kit-like name for each of the tool's descriptions: the rule grants
// a device exactly when the tool would take it for a kit.
TEST_F(UdevRule, GrantsTheDevicesTheDiscoveryAcceptsAndNoOther) {
  const std::vector<std::string> names = {
      // The kit descriptions, as single-channel products and with more text behind them.
      "BOX_RD/RF71 B", "BOX_RD/RF71 USB", "WTR71_PROG_TOOL B", "WTR71-PROG-TOOL SV", "ZN4H A",
      "BOX_RD/RF71 USB-2", "WTR71-PROG-TOOL SV2", "ZN4H AX",
      // Products of multi-channel chips whose channel letter completes a description.
      "BOX_RD/RF71", "WTR71_PROG_TOOL", "ZN4H", "WTR71-PROG-TOOL",
      // Near misses.
      "BOX_RD/RF71 A", "BOX_RD/RF7", "BOX_RD/RF71B", "ZN4", "ZN4HA", "WTR71-PROG-TOOL S",
      "WTR71_PROG_TOOL SV", "XBOX_RD/RF71 B", "",
      // Factory names of FTDI chips and adapters.
      "Dual RS232-HS", "Quad RS232-HS", "Single RS232-HS", "FT232R USB UART", "C232HM-DDHSL-0"};
  const uint16_t products[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
  int granted = 0;
  for (const std::string& base : names) {
    for (const std::string& name : {base, Lower(base)}) {
      for (uint16_t product : products) {
        for (uint16_t vendor : {uint16_t{0x0403}, uint16_t{0x0404}}) {
          const bool kit = TakenForKit(vendor, product, name);
          EXPECT_EQ(Granted(rules, vendor, product, name), kit)
              << "vendor " << Hex4(vendor) << " product " << Hex4(product) << " \"" << name << "\"";
          granted += kit;
        }
      }
    }
  }
  EXPECT_GT(granted, 0) << "the table holds no kit";
}

TEST_F(UdevRule, LeavesOtherDevicesOfTheKitsVendorAlone) {
  Device d;
  d.subsystem = "tty";
  d.attrs = {{"idVendor", "0403"}, {"idProduct", "6010"}, {"product", "BOX_RD/RF71 B"}};
  Apply(rules, d);
  EXPECT_TRUE(d.tags.empty());
  EXPECT_EQ(d.group, "");

  Device iface;
  iface.env["DEVTYPE"] = "usb_interface";
  iface.attrs = d.attrs;
  Apply(rules, iface);
  EXPECT_TRUE(iface.tags.empty());
}

}  // namespace
