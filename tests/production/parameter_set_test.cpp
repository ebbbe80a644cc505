#include "production/parameter_set.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace enc::test {
namespace {

using production::ParameterSet;
using production::ParseSet;
using production::ToJson;

const char* const kRf71 = R"json({"format": "encoder-parameter-set", "version": 1, "family": "rf71",
  "resolution": 1024, "direction": "standard", "index_length": "90",
  "speed": {"text": "12000rpm (204KHz)", "index": 1}})json";

TEST(ParameterSetFile, WrittenAndReadBackUnchangedForEveryShape) {
  ParameterSet rd71;
  rd71.family = "rd71";
  rd71.SetWhole(ParameterKey::Resolution, 2000);
  rd71.SetChoice(ParameterKey::Direction, 1);
  rd71.SetChoice(ParameterKey::IndexLength, 0);
  rd71.SetChoice(ParameterKey::Output, 1);
  rd71.SetEntry(ParameterKey::Speed, production::SpeedChoice{"4500", 1});
  rd71.SetWhole(ParameterKey::Hysteresis, 7);
  ParameterSet twa;
  twa.family = "twa61ub";
  twa.SetWhole(ParameterKey::Interpolation, 65536);
  twa.SetMicrometres(ParameterKey::Resolution, 0.0305);
  twa.SetChoice(ParameterKey::Direction, 0);
  twa.SetChoice(ParameterKey::IndexLength, 1);
  twa.SetEntry(ParameterKey::Speed, production::SpeedChoice{"x", 2});
  for (const ParameterSet& set : {rd71, twa}) {
    const Result<ParameterSet> back = ParseSet(ToJson(set));
    ASSERT_TRUE(back) << back.Why().en << "\n" << ToJson(set);
    EXPECT_EQ(ToJson(*back), ToJson(set));
  }
}

struct BadFile {
  const char* name;
  std::string from;  // replaced in kRf71 ...
  std::string to;    // ... by this
  const char* key;   // the key the error names
};
void PrintTo(const BadFile& b, std::ostream* os) {
  *os << b.name << " names key " << b.key;
}

const BadFile kBadFiles[] = {
    {"NotJson", "\"version\": 1,", "\"version\": 1", "(document)"},
    {"NotAnObject", std::string(kRf71), "[1, 2]", "(document)"},
    {"WrongFormat", "encoder-parameter-set", "some-other-format", "format"},
    {"WrongVersion", "\"version\": 1", "\"version\": 2", "version"},
    {"VersionAsText", "\"version\": 1", "\"version\": \"1\"", "version"},
    {"UnknownKey", "\"resolution\": 1024", "\"resolution\": 1024, \"colour\": 3", "colour"},
    {"UnknownFamily", "\"rf71\"", "\"rx99\"", "family"},
    {"ResolutionAsText", "\"resolution\": 1024", "\"resolution\": \"1024\"", "resolution"},
    {"ResolutionFraction", "\"resolution\": 1024", "\"resolution\": 1024.5", "resolution"},
    {"ResolutionMissing", "\"resolution\": 1024,", "", "resolution"},
    {"DirectionNotAChoice", "\"standard\"", "\"sideways\"", "direction"},
    {"IndexLengthAsNumber", "\"index_length\": \"90\"", "\"index_length\": 90", "index_length"},
    {"OutputNotOffered", "\"resolution\": 1024", "\"resolution\": 1024, \"output\": \"5v\"",
     "output"},
    {"HysteresisNotOffered", "\"resolution\": 1024", "\"resolution\": 1024, \"hysteresis\": 4",
     "hysteresis"},
    {"MicronsNotOffered", "\"resolution\": 1024", "\"resolution\": 1024, \"resolution_um\": 5",
     "resolution_um"},
    {"SpeedNotAnObject", "{\"text\": \"12000rpm (204KHz)\", \"index\": 1}", "1", "speed"},
    {"SpeedIndexNegative", "\"index\": 1", "\"index\": -1", "speed.index"},
    {"SpeedUnknownKey", "\"index\": 1", "\"index\": 1, \"hz\": 3", "speed.hz"},
    {"SpeedTextMissing", "\"text\": \"12000rpm (204KHz)\", ", "", "speed.text"},
    // A key given twice says two things; the later one must not silently win.
    {"ResolutionTwice", "\"resolution\": 1024", "\"resolution\": 1024, \"resolution\": 2048",
     "resolution"},
    {"SameValueTwice", "\"resolution\": 1024", "\"resolution\": 1024, \"resolution\": 1024",
     "resolution"},
    {"SpeedIndexTwice", "\"index\": 1", "\"index\": 1, \"index\": 2", "speed.index"},
};

class RefusedFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedFile, NamesTheKey) {
  const BadFile& b = GetParam();
  std::string text = kRf71;
  const size_t at = text.find(b.from);
  ASSERT_NE(at, std::string::npos) << b.from;
  text.replace(at, b.from.size(), b.to);
  ParameterSet set;
  set.family = "untouched";
  const Result<ParameterSet> parsed = ParseSet(text);
  if (parsed) set = *parsed;
  const std::string& error = parsed.Why().en;
  EXPECT_FALSE(parsed) << text;
  EXPECT_NE(error.find(std::string("key '") + b.key + "'"), std::string::npos) << error;
  EXPECT_EQ(set.family, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ParameterSetFile, LinearMicronsMustBelongToTheFactor) {
  const std::string base = R"json({"format": "encoder-parameter-set", "version": 1,
    "family": "twa83n", "resolution_um": UM, "interpolation": 1000, "direction": "inverted",
    "index_length": "180", "speed": {"text": "t", "index": 0}})json";
  for (const auto& [um, fits] : {std::pair{"5.0", true}, {"5", true}, {"5.0001", false},
                                 {"2.5", false}}) {
    std::string text = base;
    text.replace(text.find("UM"), 2, um);
    const Result<ParameterSet> parsed = ParseSet(text);
    const std::string& error = parsed.Why().en;
    EXPECT_EQ(parsed.Ok(), fits) << um << ": " << error;
    if (!fits) {
      EXPECT_NE(error.find("'resolution_um'"), std::string::npos) << error;
    }
  }
}

TEST(ParameterSetFile, EveryOfferedParameterIsRequired) {
  const std::string rd71 = R"json({"format": "encoder-parameter-set", "version": 1, "family": "rd71",
    "resolution": 1024, "direction": "standard", "index_length": "90", "output": "5v",
    "speed": {"text": "9000", "index": 2}})json";
  const Result<ParameterSet> parsed = ParseSet(rd71);
  const std::string& error = parsed.Why().en;
  EXPECT_FALSE(parsed);
  EXPECT_NE(error.find("'hysteresis'"), std::string::npos) << error;
}

}  // namespace
}  // namespace enc::test
