// The JSON report as scripts read it: its version first, the parameters by the names and values a
// parameter set file uses, one notation for register addresses, the language code in upper case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace enc::testing {
namespace {

TEST_F(CliTest, TheVersionComesFirstAndTheLanguageIsUpperCase) {
  const struct {
    const char* lang;
    const char* code;
  } cases[] = {{"en", "EN"}, {"It", "IT"}, {"IT", "IT"}};
  for (const auto& c : cases) {
    const CliRun r = Run({"--simulate", "rf71", "--json", "--lang", c.lang, "connect"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto out = nlohmann::ordered_json::parse(r.out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << r.out;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.begin().key(), "schemaVersion");
    EXPECT_EQ(out["schemaVersion"], 1);
    EXPECT_EQ(out["language"], c.code) << c.lang;
    EXPECT_EQ(out["state"]["Lang"], c.code) << c.lang;
  }
}

// Keys and trace addresses alike: "0x" and upper-case hex, four digits on the pulse link, two on
// the two-wire bus, so that the register a trace entry names is found in the encoder map as it is.
TEST_F(CliTest, RegisterAddressesHaveOneNotation) {
  const std::regex pulse("0x[0-9A-F]{4}");
  const std::regex twoWire("0x[0-9A-F]{2}");
  const struct {
    const char* family;
    bool twoWire;
    const char* resolution;  // the first register the resolution goes to
  } cases[] = {{"rf71", false, "0x8046"}, {"rd71", true, "0x0F"}};
  for (const auto& c : cases) {
    Json out =
        RunJson({"--simulate", c.family, "--trace", "connect", "set", "resolution", "1000"}, 0);
    for (const char* map : {"registers", "stored"}) {
      for (const auto& item : out["encoder"][map].items()) {
        EXPECT_TRUE(std::regex_match(item.key(), c.twoWire ? twoWire : pulse))
            << c.family << " " << item.key();
      }
    }
    EXPECT_TRUE(out["encoder"]["stored"].contains(c.resolution)) << c.family;
    ASSERT_FALSE(out["trace"].empty()) << c.family;
    std::set<std::string> traced;
    for (const Json& t : out["trace"]) {
      ASSERT_TRUE(t["address"].is_string()) << t;
      EXPECT_TRUE(std::regex_match(Text(t["address"]), t["link"] == "pulse" ? pulse : twoWire))
          << c.family << " " << t;
      traced.insert(Text(t["address"]));
    }
    EXPECT_EQ(traced.count(c.resolution), 1u) << c.family;
  }
}

// What save-set writes to its file is what "parameters" reports, key for key.
TEST_F(CliTest, ParametersAreTheSetFilesValues) {
  for (const char* family : {"rd71", "rf71", "rf42", "twa83n", "twa83ub", "twa61n", "twa61ub"}) {
    const std::string file = (dir_ / (std::string(family) + ".json")).string();
    Json out = RunJson({"--simulate", family, "connect", "save-set", file}, 0);
    Json set = Json::parse(ReadFile(file), nullptr, false);
    ASSERT_TRUE(set.is_object()) << family;
    set.erase("format");
    set.erase("version");
    Json parameters = out["parameters"];
    EXPECT_EQ(parameters["status"], Json({{"ok", true}, {"flags", Json::array()}})) << family;
    EXPECT_EQ(parameters["position"], 0) << family;
    parameters.erase("status");
    parameters.erase("position");
    EXPECT_EQ(parameters, set) << family;
  }
}

// The parameters do not change with the window's language, while the fields show the language's
// decimal separator: a point in English, a comma in Italian.
TEST_F(CliTest, ParametersAreTheSameInEitherLanguageWhileTheFieldsFollowIt) {
  for (const char* family : {"rf71", "twa83n", "twa61ub"}) {
    Json parameters;
    for (const auto& [lang, mark] : {std::pair{"EN", '.'}, std::pair{"IT", ','}}) {
      const CliRun r = Run({"--simulate", family, "--json", "--lang", lang, "connect"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const Json out = ParseOutput(r.out);
      ASSERT_FALSE(out.is_discarded()) << r.out;
      if (parameters.is_null()) parameters = out["parameters"];
      EXPECT_EQ(out["parameters"], parameters) << family << " " << lang;
      if (std::string(family) == "rf71") continue;
      const std::string edit2 = Text(out["controls"]["Edit2"]["text"]);
      EXPECT_NE(edit2.find(mark), std::string::npos) << family << " " << lang << " " << edit2;
      const std::string speed = Text(out["controls"]["ComboBox6"]["items"][0]);
      EXPECT_NE(speed.find(mark), std::string::npos) << family << " " << lang << " " << speed;
    }
    if (std::string(family) != "rf71") {
      EXPECT_NE(Text(parameters["speed"]["text"]).find(','), std::string::npos) << parameters;
    }
  }
}

// The program's standard output with every locale variable unset but those `env` sets.
std::string OutputUnder(const std::string& env, const std::string& args) {
  const std::string cmd = "env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + env + " '" +
                          ENCODER_CLI_PATH + "' " + args + " 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buf[4096];
  for (size_t n = 0; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  ::pclose(pipe);
  return text;
}

// Without --lang the locale variables choose, the first set of LC_ALL, LC_MESSAGES and LANG:
// English unless they ask for Italian.
TEST_F(CliTest, TheLanguageIsEnglishUnlessTheSystemAsksForItalian) {
  const struct {
    const char* env;
    const char* language;
  } cases[] = {
      {"", "EN"},
      {"LANG=C", "EN"},
      {"LANG=POSIX", "EN"},
      {"LANG=C.UTF-8", "EN"},
      {"LANG=de_DE.UTF-8", "EN"},
      {"LANG=en_GB.UTF-8", "EN"},
      {"LANG=it_IT.UTF-8", "IT"},
      {"LANG=it_IT.UTF-8 LC_ALL=C", "EN"},
      {"LANG=en_US.UTF-8 LC_MESSAGES=it_IT.UTF-8", "IT"},
      {"LANG=C LC_ALL=it_CH", "IT"},
      {"LANG=it_IT.UTF-8 LC_MESSAGES=POSIX", "EN"},
  };
  for (const auto& c : cases) {
    const Json out = ParseOutput(OutputUnder(c.env, "--simulate rf71 --json"));
    ASSERT_FALSE(out.is_discarded()) << c.env;
    EXPECT_EQ(out["language"], c.language) << c.env;
    EXPECT_EQ(out["caption"],
              std::string(c.language) == "IT" ? "Programmazione encoder" : "Encoder set up")
        << c.env;
  }
  // --lang still wins.
  EXPECT_EQ(ParseOutput(
                OutputUnder("LC_ALL=it_IT.UTF-8", "--lang EN --simulate rf71 --json"))["language"],
            "EN");
}

// The summary is for people: every action and every memo is named as the window names it, in its
// language; the design names (Button2, Edit2, Image8, Memo1) stay in the JSON output.
TEST_F(CliTest, TheSummaryNamesThingsInTheOperatorsWords) {
  const struct {
    const char* lang;
    std::vector<std::string> lines;
  } cases[] = {
      {"EN",
       {"  Connect encoder: ok", "  Resolution 1024: ok", "  Count direction Inverted: ok",
        "  Read status: ok",
        "  Resolution abc: not a number - Resolution: 'abc' is not a whole number",
        "    Status list: No error"}},
      {"IT",
       {"  Connetti encoder: ok", "  Risoluzione 1024: ok", "  Direzione conteggio Invertito: ok",
        "  Leggi stato: ok",
        "  Risoluzione abc: numero non valido - Risoluzione: 'abc' non è un numero intero",
        "    Lista stato: No errori"}},
  };
  const std::regex designName("\\b(Button|Edit|ComboBox|Image|Memo|Label|Panel)[0-9]+\\b");
  for (const auto& c : cases) {
    const CliRun r =
        Run({"--simulate", "rf71", "--lang", c.lang, "connect", "set", "resolution", "1024", "set",
             "direction", "inverted", "status", "set", "resolution", "abc"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << c.lang << ": " << line << "\n"
                                                            << r.out;
    }
    EXPECT_FALSE(std::regex_search(r.out, designName)) << c.lang << "\n" << r.out;
  }
}

// A refusal names the control by its words too.
TEST_F(CliTest, MessagesNameControlsByTheirWords) {
  const struct {
    const char* lang;
    const char* message;
  } cases[] = {
      {"EN", "Connect encoder is disabled: no kit found"},
      {"IT", "Connetti encoder è disattivato: nessun kit trovato"},
  };
  for (const auto& c : cases) {
    const CliRun r = Run({"--simulate", "rf71", "--json", "--lang", c.lang, "--sim-fault",
                          "no-device", "click", "Button2"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const Json out = ParseOutput(r.out);
    ASSERT_FALSE(out.is_discarded()) << r.out;
    const Json& action = out["actions"][0];
    EXPECT_EQ(action["action"], "click Button2");
    EXPECT_EQ(action["outcome"], "refused");
    EXPECT_EQ(Text(action["message"]).rfind(c.message, 0), 0u) << action["message"];
  }
}

// A value the window's limits change is told in the window's language and number notation.
TEST_F(CliTest, ClampsAreToldInTheWindowsLanguageAndNotation) {
  const struct {
    const char* lang;
    const char* family;
    const char* value;
    const char* message;
  } cases[] = {
      {"EN", "rf71", "99999999", "16384 written: 99999999 is above the largest resolution"},
      {"IT", "rf71", "99999999", "16384 scritto: 99999999 supera il massimo di risoluzione"},
      {"EN", "twa83n", "0,01", "0.0763 written: 0,01 is below the smallest resolution"},
      {"IT", "twa83n", "0.01", "0,0763 scritto: 0.01 è sotto il minimo di risoluzione"},
  };
  for (const auto& c : cases) {
    const CliRun r = Run({"--simulate", c.family, "--json", "--lang", c.lang, "connect", "set",
                          "resolution", c.value});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Json out = ParseOutput(r.out);
    ASSERT_FALSE(out.is_discarded()) << r.out;
    EXPECT_EQ(out["actions"][1]["message"], c.message) << c.lang << " " << c.family;
  }
}

TEST_F(CliTest, ParametersFollowTheActions) {
  const struct {
    const char* family;
    std::vector<std::string> actions;
    const char* key;
    Json value;
  } cases[] = {
      {"rf71", {"set", "resolution", "2048"}, "resolution", 2048},
      {"rf71", {"set", "direction", "inverted"}, "direction", "inverted"},
      {"rf71", {"set", "index-length", "180"}, "index_length", "180"},
      {"rd71", {"set", "output", "5-30v"}, "output", "5-30v"},
      {"rd71", {"set", "hysteresis", "8"}, "hysteresis", 8},
      {"twa83n", {"set", "interpolation", "500"}, "interpolation", 500},
      {"twa83n", {"set", "interpolation", "500"}, "resolution_um", 10.0},
      {"twa83n", {"set", "resolution", "2,5"}, "interpolation", 2000},
      // Typed and confirmed with Enter, as the operator does it.
      {"rf71", {"type", "Edit2", "512", "key", "Edit2", "Enter"}, "resolution", 512},
      // Typed and left without a handler, or refused by the conversion: the encoder still holds
      // what the last readout showed, which the field no longer tells.
      {"rf71", {"type", "Edit2", "512"}, "resolution", nullptr},
      {"rd71", {"type", "Edit6", "77"}, "hysteresis", nullptr},
      {"rf71", {"key", "Edit2", "7"}, "resolution", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--simulate", c.family, "connect"};
    args.insert(args.end(), c.actions.begin(), c.actions.end());
    Json out = RunJson(args, 0);
    EXPECT_EQ(out["parameters"][c.key], c.value)
        << c.family << " " << c.actions[0] << " " << c.actions[1];
  }
  // A conversion error exits 1 and leaves no number the field would show.
  Json refused = RunJson({"--simulate", "rf71", "connect", "set", "resolution", "12x4"}, 1);
  EXPECT_TRUE(refused["parameters"]["resolution"].is_null()) << refused["parameters"];
  EXPECT_EQ(refused["parameters"]["direction"], "standard");
}

TEST_F(CliTest, ParametersTheFamilyLacksAreAbsentThoseNotReadAreNull) {
  const struct {
    const char* family;
    std::vector<std::string> keys;
  } cases[] = {
      {"rd71", {"resolution", "direction", "index_length", "output", "speed", "hysteresis"}},
      {"rf71", {"resolution", "direction", "index_length", "speed"}},
      {"twa61n", {"resolution_um", "interpolation", "direction", "index_length", "speed"}},
  };
  for (const auto& c : cases) {
    // The encoder never answers: every value is unknown.
    Json out = RunJson({"--simulate", c.family, "--sim-fault", "silent", "connect"}, 1);
    std::vector<std::string> expected = {"family"};
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    expected.insert(expected.end(), {"position", "status"});
    std::vector<std::string> keys;
    for (const auto& item : out["parameters"].items()) {
      keys.push_back(item.key());
      if (item.key() != "family") {
        EXPECT_TRUE(item.value().is_null()) << c.family << " " << item.key();
      }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, expected) << c.family;
    EXPECT_EQ(out["parameters"]["family"], c.family);
  }
}

TEST_F(CliTest, StatusAndPositionAreTyped) {
  Json warned =
      RunJson({"--simulate", "rf71", "--sim-reg16", "0x809A=0x0801", "connect", "status"}, 1);
  EXPECT_EQ(warned["parameters"]["status"],
            Json({{"ok", false}, {"flags", {"SP_0 - adcof", "SP_11 - xtal"}}}));

  Json turning =
      RunJson({"--simulate", "rf71", "--sim-speed", "60", "connect", "position", "700"}, 0);
  const Json& position = turning["parameters"]["position"];
  ASSERT_TRUE(position.is_number_integer()) << position;
  EXPECT_EQ(Text(turning["controls"]["Edit1"]["text"]), position.dump());
  EXPECT_GT(position.get<int>(), 0);
}

}  // namespace
}  // namespace enc::testing
