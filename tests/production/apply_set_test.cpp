/*
 * Checks, against simulated encoders, that a parameter set survives being read, saved, loaded and
 * applied. A test usually takes the set a station holds, changes it, passes it to ApplySet and
 * judges the outcome by its report, the count of register writes or a second reading. A set that
 * does not fit is turned away before anything is written and has no report, whereas a write the
 * encoder refuses leaves a report with a failing row. The speed entry depends on the resolution or
 * interpolation, so it has to be rebuilt after either changes. The last test runs the command-line
 * program itself.
 */
#include "production/apply_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/lang.h"
#include "form/operator_words.h"
#include "production/set_file.h"
#include "rules/param_rules.h"
#include "sim_station.h"

namespace enc::test {
namespace {

using production::ApplyOutcome;
using production::ParameterSet;

// GoogleTest's fatal checks need a function returning void, so a failed read is only recorded here
// and the caller goes on with an empty set.
ParameterSet Held(Station& st) {
  const Result<ParameterSet> held = production::ReadHeld(st);
  EXPECT_TRUE(held) << held.Why().en;
  return held ? *held : ParameterSet{};
}

void ExpectAllOk(const ApplyOutcome& out) {
  EXPECT_TRUE(out.ok) << out.reason;
  // Without this an empty report would pass, as the loop below would have nothing to check.
  EXPECT_FALSE(out.report.empty());
  for (const auto& row : out.report) {
    EXPECT_TRUE(row.ok) << row.parameter << " wanted " << row.wanted << " held " << row.held;
  }
}

// The first entry of the speed list the window builds for the set's resolution.
production::SpeedChoice FirstSpeed(ModelKind kind, const ParameterSet& set) {
  int32_t last = 0;
  std::vector<std::string> entries;
  const auto number = [&set](ParameterKey key) { return static_cast<uint32_t>(*set.Whole(key)); };
  if (IsTwoWireKind(kind)) entries = RpmClassEntries(number(ParameterKey::Resolution));
  if (kind == ModelKind::KindRF71) {
    entries = SpeedListEntries(kind, number(ParameterKey::Resolution), last);
  }
  if (IsLinear(kind)) {
    entries = SpeedListEntries(kind, number(ParameterKey::Interpolation), last);
  }
  // at(0) throws for a kind that got no list, instead of giving a made-up entry. The 0 is the
  // index that belongs to the text.
  return {entries.at(0), 0};
}

// Every parameter of the family moved away from what a fresh simulated encoder holds.
ParameterSet Changed(Station& st, ParameterSet set) {
  if (const auto r = set.Whole(ParameterKey::Resolution)) {
    set.SetWhole(ParameterKey::Resolution, *r == 2000 ? 1500 : 2000);
  }
  // Interpolation and micrometres describe one setting in two ways, so both are changed together:
  // the length divided by 500 is the resolution that goes with 500.
  if (set.Whole(ParameterKey::Interpolation)) {
    set.SetWhole(ParameterKey::Interpolation, 500);
    set.SetMicrometres(ParameterKey::Resolution, production::LinearLength(set.family) / 500);
  }
  // 1 - x swaps the values 0 and 1, so this works for two-way choices only. Direction and index
  // length are taken as present in the set; Output and Hysteresis are changed only where the set
  // has them.
  set.SetChoice(ParameterKey::Direction, 1 - *set.Choice(ParameterKey::Direction));
  set.SetChoice(ParameterKey::IndexLength, 1 - *set.Choice(ParameterKey::IndexLength));
  if (const auto o = set.Choice(ParameterKey::Output)) set.SetChoice(ParameterKey::Output, 1 - *o);
  if (const auto h = set.Whole(ParameterKey::Hysteresis)) {
    set.SetWhole(ParameterKey::Hysteresis, *h == 10 ? 12 : 10);
  }
  // This has to come last. The entry is taken from the list for the new resolution or
  // interpolation; a text from the old list could be missing from the new one, and ApplySet turns
  // such a set away.
  set.SetEntry(ParameterKey::Speed, FirstSpeed(st.enc.Kind, set));
  return set;
}

class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, SavedFromOneEncoderVerifiesOnAnotherThatHeldOtherValues) {
  SimStation first(GetParam());
  ASSERT_TRUE(first.started);
  const ParameterSet fresh = Held(first.st());
  const ParameterSet changed = Changed(first.st(), fresh);
  ExpectAllOk(production::ApplySet(first.st(), changed, false));

  const std::string path = ::testing::TempDir() + "round_trip_" + std::to_string(GetParam());
  // The set saved is the one read back from the encoder, not the one asked for, so the file
  // carries what the device really holds.
  const Result<> saved = production::SaveSetFile(path, Held(first.st()));
  ASSERT_TRUE(saved) << saved.Why().en;
  const Result<ParameterSet> loaded = production::LoadSetFile(path);
  ASSERT_TRUE(loaded) << loaded.Why().en;
  std::filesystem::remove(path);

  SimStation second(GetParam());
  ASSERT_TRUE(second.started);
  const ApplyOutcome out = production::ApplySet(second.st(), *loaded, false);
  ExpectAllOk(out);
  // The second encoder starts with other values, so applying the set must cause writes; without
  // them the match below would prove nothing.
  EXPECT_FALSE(out.written.empty());
  EXPECT_GT(second.Writes(), 0u);
  const ParameterSet after = Held(second.st());
  // Two empty optionals compare equal, so a parameter the family lacks passes here without a
  // separate case.
  EXPECT_EQ(after.Whole(ParameterKey::Resolution), changed.Whole(ParameterKey::Resolution));
  EXPECT_EQ(after.Whole(ParameterKey::Interpolation),
            changed.Whole(ParameterKey::Interpolation));
  EXPECT_EQ(after.Choice(ParameterKey::Direction), changed.Choice(ParameterKey::Direction));
  EXPECT_EQ(after.Choice(ParameterKey::IndexLength), changed.Choice(ParameterKey::IndexLength));
  EXPECT_EQ(after.Choice(ParameterKey::Output), changed.Choice(ParameterKey::Output));
  EXPECT_EQ(after.Entry(ParameterKey::Speed), changed.Entry(ParameterKey::Speed));
  EXPECT_EQ(after.Whole(ParameterKey::Hysteresis), changed.Whole(ParameterKey::Hysteresis));
}

// rd71, rf71, twa83n.
INSTANTIATE_TEST_SUITE_P(Families, RoundTrip, ::testing::Values(0, 1, 3),
                         [](const auto& c) { return EntryName(c.param); });

TEST(ApplySet, TheSetTheEncoderHoldsWritesNothingUnlessAllIsAsked) {
  for (int family : {0, 1, 3}) {
    SimStation sim(family);
    ASSERT_TRUE(sim.started);
    const ParameterSet held = Held(sim.st());
    sim.st().trace.entries.clear();
    const ApplyOutcome same = production::ApplySet(sim.st(), held, false);
    ExpectAllOk(same);
    EXPECT_TRUE(same.written.empty()) << EntryName(family);
    EXPECT_EQ(sim.Writes(), 0u) << EntryName(family);

    const ApplyOutcome all = production::ApplySet(sim.st(), held, true);
    ExpectAllOk(all);
    EXPECT_GT(sim.Writes(), 0u) << EntryName(family);
  }
}

TEST(ApplySet, AWriteTheEncoderRefusesFailsTheReportWithWantedAndHeld) {
  SimStation sim(1, {"refuse-write=0x8046"});
  ASSERT_TRUE(sim.started);
  ParameterSet wanted = Held(sim.st());
  const int64_t before = *wanted.Whole(ParameterKey::Resolution);
  wanted.SetWhole(ParameterKey::Resolution, before * 2);
  // The speed entry must fit the doubled resolution, or the set would be turned away before the
  // refused write is reached.
  wanted.SetEntry(ParameterKey::Speed, FirstSpeed(ModelKind::KindRF71, wanted));
  const ApplyOutcome out = production::ApplySet(sim.st(), wanted, false);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.reason.rfind("Resolution: ", 0), 0u) << out.reason;
  ASSERT_FALSE(out.report.empty());
  EXPECT_EQ(out.report[0].parameter, "Resolution");
  EXPECT_EQ(out.report[0].key, "resolution");
  EXPECT_EQ(out.report[0].wanted, std::to_string(before * 2));
  EXPECT_EQ(out.report[0].held, std::to_string(before));
  EXPECT_EQ(out.report[0].wantedValue, std::to_string(before * 2));
  EXPECT_EQ(out.report[0].heldValue, std::to_string(before));
  EXPECT_FALSE(out.report[0].ok);
}

// People read the report as the window names and shows things, in its language; the JSON keeps
// the set file's keys and notation whatever the language.
TEST(ApplySet, TheReportSpeaksTheWindowsLanguageAndItsJsonTheSetFiles) {
  const struct {
    const char* lang;
    const char* direction;
    const char* inverted;
    const char* standard;
    const char* reason;
  } cases[] = {
      {"EN", "Count direction", "Inverted", "Standard",
       "Resolution: register 0x8046 refused the write (written 8192, holds 4096)"},
      {"IT", "Direzione conteggio", "Invertito", "Standard",
       "Risoluzione: il registro 0x8046 ha rifiutato la scrittura (scritto 8192, contiene 4096)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    SimStation sim(1, {"refuse-write=0x8046"});
    ASSERT_TRUE(sim.started);
    SetLanguageCode(sim.st(), c.lang);
    ParameterSet wanted = Held(sim.st());
    // The expected sentences contain fixed numbers, so the start values are pinned: 1024 is 4096
    // in the register and the wanted 2048 is 8192, four counts for each.
    ASSERT_EQ(wanted.Whole(ParameterKey::Resolution), 1024);
    ASSERT_EQ(wanted.Choice(ParameterKey::Direction), 0);
    wanted.SetWhole(ParameterKey::Resolution, 2048);
    wanted.SetChoice(ParameterKey::Direction, 1);
    wanted.SetEntry(ParameterKey::Speed, FirstSpeed(ModelKind::KindRF71, wanted));
    const ApplyOutcome out = production::ApplySet(sim.st(), wanted, false);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.reason, c.reason);
    const production::VerifyRow* direction = nullptr;
    for (const auto& row : out.report) {
      if (row.key == "direction") direction = &row;
      // An underscore, as in resolution_um, would mean that a key of the set file got into the
      // text meant for people.
      EXPECT_EQ(row.parameter.find('_'), std::string::npos) << row.parameter;
      EXPECT_EQ(row.wanted.find("(entry"), std::string::npos) << row.wanted;
    }
    ASSERT_NE(direction, nullptr);
    EXPECT_EQ(direction->parameter, c.direction);
    EXPECT_EQ(direction->wanted, c.inverted);
    // Held is inverted too: the refused resolution does not keep ApplySet from writing the other
    // parameters.
    EXPECT_EQ(direction->held, c.inverted);
    EXPECT_TRUE(direction->ok);
    const nlohmann::ordered_json json = production::VerifyReportJson(out.report);
    ASSERT_EQ(json.size(), out.report.size());
    EXPECT_EQ(json[0]["parameter"], "resolution");
    EXPECT_EQ(json[0]["wanted"], "2048");
    EXPECT_EQ(json[0]["held"], "1024");
    const auto row = std::find_if(json.begin(), json.end(),
                                  [](const auto& r) { return r["parameter"] == "direction"; });
    ASSERT_NE(row, json.end());
    EXPECT_EQ((*row)["wanted"], "inverted");
  }
}

// A linear sensor's speed list shows the window's decimal separator; the set keeps the comma, so
// a set saved in one language applies in the other.
TEST(ApplySet, ASetSavedInOneLanguageAppliesInTheOther) {
  SimStation english(3);
  ASSERT_TRUE(english.started);
  SetLanguageCode(english.st(), "EN");
  const ParameterSet fresh = Held(english.st());
  const ParameterSet changed = Changed(english.st(), fresh);
  ExpectAllOk(production::ApplySet(english.st(), changed, false));
  // The index from the set picks the line in the English window, which shows a full stop where the
  // entry's own text has a comma.
  const std::string shown =
      ListEntry(english.st().form.ComboBox6, changed.Entry(ParameterKey::Speed)->index);
  EXPECT_NE(shown.find('.'), std::string::npos) << shown;
  EXPECT_NE(english.st().form.Edit2.Text.find('.'), std::string::npos);
  const ParameterSet saved = Held(english.st());
  ASSERT_TRUE(saved.Entry(ParameterKey::Speed));
  EXPECT_EQ(saved.Entry(ParameterKey::Speed)->text, changed.Entry(ParameterKey::Speed)->text);
  EXPECT_EQ(saved.Entry(ParameterKey::Speed)->text.find('.'), std::string::npos)
      << saved.Entry(ParameterKey::Speed)->text;

  SimStation italian(3);
  ASSERT_TRUE(italian.started);
  SetLanguageCode(italian.st(), "IT");
  const ApplyOutcome out = production::ApplySet(italian.st(), saved, false);
  ExpectAllOk(out);
  EXPECT_FALSE(out.written.empty());
  const ParameterSet after = Held(italian.st());
  EXPECT_EQ(after.Whole(ParameterKey::Interpolation), saved.Whole(ParameterKey::Interpolation));
  EXPECT_EQ(after.Choice(ParameterKey::Direction), saved.Choice(ParameterKey::Direction));
  EXPECT_EQ(after.Choice(ParameterKey::IndexLength), saved.Choice(ParameterKey::IndexLength));
  EXPECT_EQ(after.Entry(ParameterKey::Speed), saved.Entry(ParameterKey::Speed));
  EXPECT_NE(italian.st().form.Edit2.Text.find(','), std::string::npos);
}

TEST(ApplySet, SaveRefusesAnEncoderThatDoesNotAnswer) {
  SimStation sim(1);
  ASSERT_TRUE(sim.started);
  // The connection was made, then the flag is cleared: reading must fail with a reason rather than
  // return values left from before.
  sim.st().enc.EncoderPresent = false;
  const Result<ParameterSet> held = production::ReadHeld(sim.st());
  const std::string& error = InLanguage(sim.st(), held.Why());
  EXPECT_FALSE(held);
  EXPECT_FALSE(error.empty());
}

// A set that does not fit the connected encoder: refused with the key named, nothing written.
struct Misfit {
  const char* name;
  int family;
  const char* key;
  void (*spoil)(ParameterSet&);
};
void PrintTo(const Misfit& m, std::ostream* os) {
  *os << EntryName(m.family) << " " << m.name << " names key " << m.key;
}

// Each row breaks one thing; several step just past a limit: 16385 against 16384, 3 against 4,
// 1300 against 1250.
const Misfit kMisfits[] = {
    {"OtherFamily", 1, "family", [](ParameterSet& s) { s.family = "rf42"; }},
    {"ResolutionAboveLimit", 1, "resolution",
     [](ParameterSet& s) { s.SetWhole(ParameterKey::Resolution, 16385); }},
    {"ResolutionBelowLimit", 0, "resolution",
     [](ParameterSet& s) { s.SetWhole(ParameterKey::Resolution, 0); }},
    {"InterpolationBelowLimit", 3, "interpolation",
     [](ParameterSet& s) { s.SetWhole(ParameterKey::Interpolation, 3); }},
    {"MicronsAboveLimit", 3, "resolution_um",
     [](ParameterSet& s) { s.SetMicrometres(ParameterKey::Resolution, 1300); }},
    {"HysteresisAboveLimit", 0, "hysteresis",
     [](ParameterSet& s) { s.SetWhole(ParameterKey::Hysteresis, 100000); }},
    {"SpeedTextNotInList", 1, "speed",
     [](ParameterSet& s) {
       s.SetEntry(ParameterKey::Speed, {"1rpm", s.Entry(ParameterKey::Speed)->index});
     }},
    {"SpeedIndexBeyondList", 3, "speed",
     [](ParameterSet& s) {
       // Here the text is genuine and the index is wrong: 9 lies beyond the longest linear list,
       // which has five entries.
       s.SetEntry(ParameterKey::Speed, {s.Entry(ParameterKey::Speed)->text, 9});
     }},
};

class Refused : public ::testing::TestWithParam<Misfit> {};

TEST_P(Refused, NamesTheKeyAndWritesNothing) {
  const Misfit& m = GetParam();
  SimStation sim(m.family);
  ASSERT_TRUE(sim.started);
  ParameterSet set = Held(sim.st());
  if (const auto r = set.Whole(ParameterKey::Resolution)) {
    // This must come before spoil, which may set the resolution itself: done afterwards, 16385
    // would be replaced by 2000 and the fault would be gone.
    set.SetWhole(ParameterKey::Resolution, *r == 2000 ? 1500 : 2000);
  }
  m.spoil(set);
  sim.st().trace.entries.clear();
  // All parameters are asked for, so any that slipped past the check would show up as a write.
  const ApplyOutcome out = production::ApplySet(sim.st(), set, true);
  EXPECT_FALSE(out.ok);
  // The quotes are part of the search, so 'resolution' is not satisfied by 'resolution_um'.
  EXPECT_NE(out.reason.find(std::string("'") + m.key + "'"), std::string::npos) << out.reason;
  EXPECT_TRUE(out.report.empty());
  EXPECT_EQ(sim.Writes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Misfits, Refused, ::testing::ValuesIn(kMisfits),
                         [](const auto& c) { return std::string(c.param.name); });

// The program itself: save from one simulated encoder, apply to another with another resolution.
TEST(EncoderCli, SaveSetThenApplySetOnAnotherEncoder) {
  const std::filesystem::path dir = ::testing::TempDir() + "encoder_cli_sets";
  std::filesystem::create_directories(dir);
  const std::string set = (dir / "rf71.json").string();
  const std::string out = (dir / "out.json").string();
  const std::string cli = ENCODER_CLI_PATH;
  ASSERT_EQ(std::system((cli + " --simulate rf71 connect save-set '" + set + "' > /dev/null").c_str()),
            0);
  // 0x2000 is 8192, the register value for a resolution of 2048, while the saved set has 1024. The
  // second encoder thus differs and the set has something to change.
  const int rc = std::system((cli + " --simulate rf71 --sim-reg16 0x8046=0x2000 --json connect "
                                    "apply-set '" + set + "' > '" + out + "'")
                                 .c_str());
  std::ifstream in(out);
  // The extra parentheses keep this a variable; without them it would be read as a function
  // declaration.
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << json;
  EXPECT_NE(json.find("\"report\""), std::string::npos);
  EXPECT_NE(json.find("\"parameter\":\"resolution\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"ok\":false"), std::string::npos) << json;

  // A set for another family is refused: exit 1.
  const int other = std::system(
      (cli + " --simulate twa83n connect apply-set '" + set + "' > /dev/null").c_str());
  // std::system returns the raw status, which on POSIX is not the exit code itself, so only
  // success or failure is compared.
  EXPECT_NE(other, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace enc::test
