// The command line is judged before anything touches the kit: good lines give the actions the
// operator meant, bad ones a message that names the culprit.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/controls.h"

namespace enc::cli {
namespace {

using Args = std::vector<std::string>;

// Options come in both spellings here, the value as the next argument (--lang EN) or after an
// equals sign (--log=run.jsonl). The line names no action and still parses, so an empty action
// list is not by itself a parse error.
TEST(CliOptions, OptionsAreRead) {
  const ParseResult r = ParseCommandLine(
      {"--simulate",      "twa83ub",   "--sim-reg16",   "0x8046=4096",  "--sim-reg8=0x8055=0x1A",
       "--sim-speed",     "-120.5",    "--sim-fault",   "busy",         "--sim-fault",
       "unplug-after=40", "--service", "--lang",        "EN",           "--json",
       "--trace",         "--strict",  "--record-file", "/tmp/rec.txt", "--log=run.jsonl"});
  ASSERT_TRUE(r.ok) << r.error;
  const Options& o = r.options;
  EXPECT_TRUE(o.Simulated());
  // The family is kept as an index, not as the name typed: twa83ub is entry 4 of the table that
  // FamiliesByIndexOrName walks.
  EXPECT_EQ(o.family, 4);
  // Both preset options feed one list in command-line order. The size is asserted because the
  // lines below index into it, and going on with a shorter list would read past its end.
  ASSERT_EQ(o.presets.size(), 2u);
  EXPECT_EQ(o.presets[0].address, 0x8046u);
  EXPECT_EQ(o.presets[0].value, 4096u);
  // The width comes from which option was used, not from the size of the number: --sim-reg16 sets
  // wide and --sim-reg8 clears it. Values may be decimal or hex, as 4096 and 0x1A show.
  EXPECT_TRUE(o.presets[0].wide);
  EXPECT_EQ(o.presets[1].address, 0x8055u);
  // The argument --sim-reg8=0x8055=0x1A holds two equals signs: the first ends the option's name,
  // the second parts address from value.
  EXPECT_EQ(o.presets[1].value, 0x1Au);
  EXPECT_FALSE(o.presets[1].wide);
  // A leading minus does not turn the argument after --sim-speed into an option; it is read as a
  // negative number.
  EXPECT_DOUBLE_EQ(o.speedRpm, -120.5);
  // A repeated --sim-fault adds to the list instead of replacing the earlier one. The fault's own
  // "=40" stays in its text.
  EXPECT_EQ(o.faults, (std::vector<std::string>{"busy", "unplug-after=40"}));
  EXPECT_TRUE(o.service);
  EXPECT_EQ(o.lang, "EN");
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.trace);
  EXPECT_TRUE(o.strict);
  EXPECT_EQ(o.recordFile, "/tmp/rec.txt");
  EXPECT_EQ(o.logFile, "run.jsonl");
  EXPECT_TRUE(o.actions.empty());
}

// Index and name give the same entry, and letter case does not matter: "RF71" and "rf71" are both
// 1. Whatever else is typed must give -1: the index 7 just past the last entry, a bare prefix such
// as "rf", an empty text, a negative number or a name with an extra hyphen.
TEST(CliOptions, FamiliesByIndexOrName) {
  const struct {
    const char* text;
    int entry;
  } cases[] = {{"0", 0},       {"rd71", 0},   {"RF71", 1},    {"rf42", 2},    {"twa83n", 3},
               {"TWA83UB", 4}, {"twa61n", 5}, {"twa61ub", 6}, {"6", 6},       {"7", -1},
               {"rf", -1},     {"", -1},      {"-1", -1},     {"twa83-n", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(FamilyFromText(c.text), c.entry) << c.text;
  }
}

// The arguments have no separators between actions, so each action must take exactly the words it
// needs. "set index-position" takes no value, which is why the "set" after it begins a new action;
// one word too many or too few would shift everything behind it and change the count of 17.
TEST(CliOptions, ActionsBecomeControlEvents) {
  const ParseResult r = ParseCommandLine({"--simulate", "rf71",      "--service",
                                          "connect",    "set",       "resolution",
                                          "-3",         "set",       "direction",
                                          "Inverted",   "set",       "index-length",
                                          "180",        "set",       "index-position",
                                          "set",        "output",    "5-30v",
                                          "set",        "speed",     "2",
                                          "key",        "Edit2",     "Enter",
                                          "key",        "Edit2",     ".",
                                          "key",        "Edit5",     "\xC2\xB5",
                                          "select",     "ComboBox6", "1",
                                          "check",      "CheckBox1", "off",
                                          "click",      "Image9",    "wait",
                                          "1500",       "position",  "0",
                                          "calibrate",  "",          "ab-vtop",
                                          "300",        "--json"});
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<Action>& a = r.options.actions;
  ASSERT_EQ(a.size(), 17u);
  EXPECT_EQ(a[0].kind, ActionKind::Connect);
  EXPECT_EQ(a[1].kind, ActionKind::SetParameter);
  EXPECT_EQ(a[1].parameter, ParameterKey::Resolution);
  EXPECT_EQ(a[1].value, "-3");  // handed to the edit box as typed
  // The action also keeps its own words, joined by single spaces.
  EXPECT_EQ(a[1].text, "set resolution -3");
  EXPECT_EQ(a[2].kind, ActionKind::SetParameter);
  EXPECT_EQ(a[2].parameter, ParameterKey::Direction);
  // A choice is turned into a number: "Inverted" gives 1, and below it an index length of 180 and
  // an output of 5-30v each give 1 as well.
  EXPECT_EQ(a[2].number, 1);
  EXPECT_EQ(a[3].number, 1);
  EXPECT_EQ(a[4].kind, ActionKind::SetParameter);
  EXPECT_EQ(a[4].parameter, ParameterKey::IndexPosition);
  EXPECT_EQ(a[5].number, 1);
  EXPECT_EQ(a[6].kind, ActionKind::SetParameter);
  EXPECT_EQ(a[6].parameter, ParameterKey::Speed);
  EXPECT_EQ(a[6].number, 2);
  EXPECT_EQ(a[7].key, kKeyEnter);
  // A named key such as Enter fills key, while a printable character leaves key at 0 and goes into
  // keyChar.
  EXPECT_EQ(a[8].key, 0);
  EXPECT_EQ(a[8].keyChar, U'.');
  // The argument is the two UTF-8 bytes C2 B5, and they must be decoded to one code point.
  // Counting bytes would make this look like two characters, which the key action refuses, as it
  // does "ab".
  EXPECT_EQ(a[9].keyChar, U'\u00B5');
  EXPECT_EQ(a[10].control, "ComboBox6");
  EXPECT_EQ(a[10].number, 1);
  // The word "off" is stored as 0.
  EXPECT_EQ(a[11].number, 0);
  EXPECT_EQ(a[12].control, "Image9");
  EXPECT_EQ(a[13].number, 1500);
  EXPECT_EQ(a[14].kind, ActionKind::Position);
  EXPECT_EQ(a[15].kind, ActionKind::Calibrate);
  // An empty argument counts as a given value, so calibrate takes it and leaves ab-vtop to start
  // the next action with its 300.
  EXPECT_EQ(a[15].value, "");
  EXPECT_EQ(a[16].value, "300");
  EXPECT_TRUE(r.options.json);  // an option may follow the actions
}

TEST(CliOptions, BadCommandLinesNameTheCulprit) {
  // Each row is one bad line and a piece of text its message must contain. Quoted pieces such as
  // 'x' also require the quotes, since a lone letter could match elsewhere in the message. Where a
  // service function is used without the option, the culprit is the missing --service. Register
  // rows sit just beyond the limits: 256 does not fit 8 bits, 0x10000 does not fit 16.
  const struct {
    Args args;
    const char* named;
  } cases[] = {
      {{"--simulate", "rf71", "frobnicate"}, "frobnicate"},
      {{"--simulate", "rf71", "--verbose"}, "--verbose"},
      {{"--simulate", "rf99"}, "rf99"},
      {{"--simulate"}, "--simulate"},
      {{"--simulate", "rf71", "click", "Button99"}, "Button99"},
      {{"--simulate", "rf71", "click", "Edit2"}, "Edit2"},
      {{"--simulate", "rf71", "type", "ComboBox6", "3"}, "ComboBox6"},
      {{"--simulate", "rf71", "select", "ComboBox6", "x"}, "'x'"},
      {{"--simulate", "rf71", "select", "ComboBox6", "-1"}, "'-1'"},
      {{"--simulate", "rf71", "check", "CheckBox1", "maybe"}, "maybe"},
      {{"--simulate", "rf71", "key", "Edit2", "ab"}, "'ab'"},
      {{"--simulate", "rf71", "key", "Edit2", ""}, "''"},
      {{"--simulate", "rf71", "wait"}, "wait"},
      {{"--simulate", "rf71", "wait", "soon"}, "soon"},
      {{"--simulate", "rf71", "wait", "99999999999"}, "99999999999"},
      {{"--simulate", "rf71", "set"}, "set"},
      {{"--simulate", "rf71", "set", "colour", "red"}, "colour"},
      {{"--simulate", "rf71", "set", "direction", "up"}, "'up'"},
      {{"--simulate", "rf71", "set", "index-length", "45"}, "'45'"},
      {{"--simulate", "rf71", "set", "output", "12v"}, "'12v'"},
      {{"--simulate", "rf71", "set", "resolution"}, "set resolution"},
      {{"--simulate", "rf71", "configure"}, "--service"},
      {{"--simulate", "rf71", "calibrate", "1"}, "--service"},
      {{"--simulate", "rf71", "dump"}, "--service"},
      {{"--simulate", "rf71", "ab-vtop", "1"}, "--service"},
      {{"--simulate", "rf71", "main-filter", "1"}, "--service"},
      {{"--simulate", "rf71", "save-two-wire"}, "--service"},
      // The controls those functions press, one at a time.
      {{"--simulate", "rf71", "click", "Button12"}, "--service"},
      {{"--simulate", "rf71", "click", "Button16"}, "--service"},
      {{"--simulate", "rf71", "type", "Edit5", "12345678"}, "--service"},
      {{"--simulate", "rf71", "check", "CheckBox1", "off"}, "--service"},
      {{"--simulate", "rf71", "type", "Edit3", "1"}, "--service"},
      {{"--simulate", "rf71", "click", "Button19"}, "--service"},
      {{"--simulate", "rd71", "click", "Button9"}, "--service"},
      {{"--driver", "d2xx", "power-cycle"}, "power-cycle"},
      {{"--driver", "usb"}, "usb"},
      {{"--simulate", "rf71", "--driver", "libftdi"}, "libftdi"},
      {{"--sim-fault", "silent"}, "--sim-fault"},
      {{"--sim-reg8", "0x8046=1"}, "--sim-reg8"},
      {{"--sim-speed", "10"}, "--sim-speed"},
      {{"--simulate", "rf71", "--sim-reg8", "0x8046"}, "0x8046"},
      {{"--simulate", "rf71", "--sim-reg8", "0x8046=256"}, "0x8046=256"},
      {{"--simulate", "rf71", "--sim-reg16", "0x8046=0x10000"}, "0x8046=0x10000"},
      {{"--simulate", "rf71", "--sim-reg16", "0xFFFF=1"}, "0xFFFF"},
      {{"--simulate", "rd71", "--sim-reg8", "0x100=1"}, "two-wire"},
      {{"--simulate", "rf71", "--sim-speed", "fast"}, "fast"},
      {{"--simulate", "rf71", "--json=yes"}, "--json"},
      {{"--simulate", "rf71", "connect", "--log"}, "--log"},
      {{"--simulate", "rf71", "--log=", "connect"}, "--log"},
      {{"--simulate", "rf71", "--lang", "FR"}, "'FR'"},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    std::string line;
    // Brackets keep an empty argument visible in the failure text, as in the row whose key is "".
    for (const auto& a : c.args) line += "[" + a + "] ";
    EXPECT_FALSE(r.ok) << line;
    EXPECT_NE(r.error.find(c.named), std::string::npos) << line << "-> " << r.error;
  }
}

// A slip of a letter or two is answered with the word that was meant; a word far from any is not.
TEST(CliOptions, AMistypedOptionOrActionGetsADidYouMean) {
  // The slips cover a dropped letter ("--jsn"), a missing last letter ("clear-error") and two
  // letters swapped ("resolutoin"), in options, actions and parameter names alike.
  const struct {
    Args args;
    const char* suggestion;  // "" for none
  } cases[] = {
      {{"--simulate", "rf71", "--jsn", "connect"}, "(did you mean '--json'?)"},
      {{"--simulat", "rf71", "connect"}, "(did you mean '--simulate'?)"},
      {{"--simulate", "rf71", "--auto-detec", "--batch", "connect"},
       "(did you mean '--auto-detect'?)"},
      {{"--simulate", "rf71", "conect"}, "(did you mean 'connect'?)"},
      {{"--simulate", "rf71", "clear-error"}, "(did you mean 'clear-errors'?)"},
      {{"--simulate", "rf71", "connect", "set", "resolutoin", "5"},
       "(did you mean 'resolution'?)"},
      {{"--simulate", "rf71", "frobnicate"}, ""},
      {{"--simulate", "rf71", "--verbose"}, ""},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    // A close match is only suggested: the line is still refused, never run with the guessed word.
    EXPECT_FALSE(r.ok);
    // An empty suggestion means none may appear, so the test looks for the bare phrase and would
    // catch a wrong guess of any word.
    if (*c.suggestion == 0) {
      EXPECT_EQ(r.error.find("did you mean"), std::string::npos) << r.error;
    } else {
      EXPECT_NE(r.error.find(c.suggestion), std::string::npos) << r.error;
    }
  }
}

// Neither flag needs a kit or an action beside it: the line parses as good and the flag is set.
TEST(CliOptions, ShortHelpAndVersion) {
  EXPECT_TRUE(ParseCommandLine({"-h"}).options.help);
  EXPECT_TRUE(ParseCommandLine({"-h"}).ok);
  EXPECT_TRUE(ParseCommandLine({"-V"}).options.version);
  EXPECT_TRUE(ParseCommandLine({"-V"}).ok);
}

// No family is named, so the simulated kit falls back to entry 1, which is rf71. The power-cycle
// action is accepted here, while the table of bad lines has it refused with the d2xx driver.
TEST(CliOptions, DriverSimAloneIsTheSimulatedKit) {
  const ParseResult r = ParseCommandLine({"--driver", "sim", "power-cycle"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.options.Simulated());
  EXPECT_EQ(r.options.family, 1);
}

TEST(CliOptions, HelpNamesTheFaults) {
  const ParseResult r = ParseCommandLine({"--help"});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.options.help);
  const std::string usage = UsageText();
  // Plain substrings are searched, so unplug-after is found whatever the usage text writes after
  // it.
  for (const char* fault : {"no-device", "silent", "garbled", "busy", "unplug-after"}) {
    EXPECT_NE(usage.find(fault), std::string::npos) << fault;
  }
}

}  // namespace
}  // namespace enc::cli
