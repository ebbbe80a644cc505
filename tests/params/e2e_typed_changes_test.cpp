// The typed operations do what the operator's own change does: on two stations alike, one changed
// through the field and one through the typed operation, the encoder, the link traffic, the icons,
// the status list and the fields end the same. The outcome the typed operation returns is the
// icon's: OK only when the encoder holds what was written, else the same reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "form/snapshot.h"
#include "links/registers.h"
#include "params/typed_changes.h"
#include "tests/params/bench_station.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

constexpr int kRd71 = 0;
constexpr int kRf71 = 1;
constexpr int kTwa83n = 3;

struct TypedCase {
  const char* what;
  int entry;
  uint32_t refusable;                     // a register the change writes
  std::function<void(BenchStation&)> operatorChange;
  std::function<ChangeOutcome(BenchStation&)> typedChange;
  ParameterKey key;
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.what; }

void Enter(Edit& edit, const char* text) {
  edit.Text = text;
  PressEnter(edit);
}

const TypedCase kCases[] = {
    {"rf71 resolution", kRf71, reg::kResolution, [](BenchStation& b) { Enter(b.st.form.Edit2, "500"); },
     [](BenchStation& b) { return ChangeResolution(b.st, 500); }, ParameterKey::Resolution},
    {"rf71 resolution above the limit", kRf71, reg::kResolution,
     [](BenchStation& b) { Enter(b.st.form.Edit2, "99999"); },
     [](BenchStation& b) { return ChangeResolution(b.st, 99999); }, ParameterKey::Resolution},
    {"rf71 direction", kRf71, reg::kDirectionCode,
     [](BenchStation& b) { b.st.form.ComboBox3.SetItemIndex(1); },
     [](BenchStation& b) { return ChangeChoice(b.st, ParameterKey::Direction, 1); },
     ParameterKey::Direction},
    {"rf71 index length", kRf71, reg::kIndexLength,
     [](BenchStation& b) { b.st.form.ComboBox4.SetItemIndex(1); },
     [](BenchStation& b) { return ChangeChoice(b.st, ParameterKey::IndexLength, 1); },
     ParameterKey::IndexLength},
    {"rf71 speed", kRf71, reg::kEdgeDistanceFilter,
     [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(0); },
     [](BenchStation& b) { return ChangeChoice(b.st, ParameterKey::Speed, 0); }, ParameterKey::Speed},
    // A resolution of 4096 counts and a position of 5000: the index goes to 3616.
    {"rf71 index position", kRf71, reg::kIndexPosition,
     [](BenchStation& b) {
       b.Pulse().SetReg16(reg::kPositionLow, 5000);
       b.st.form.Button3.Click();
     },
     [](BenchStation& b) {
       b.Pulse().SetReg16(reg::kPositionLow, 5000);
       return ChangeIndexPosition(b.st);
     },
     ParameterKey::IndexPosition},
    {"twa83n interpolation", kTwa83n, reg::kResolution,
     [](BenchStation& b) { Enter(b.st.form.Edit7, "5000"); },
     [](BenchStation& b) { return ChangeInterpolation(b.st, 5000); }, ParameterKey::Interpolation},
    {"twa83n interpolation below the limit", kTwa83n, reg::kResolution,
     [](BenchStation& b) { Enter(b.st.form.Edit7, "2"); },
     [](BenchStation& b) { return ChangeInterpolation(b.st, 2); }, ParameterKey::Interpolation},
    {"twa83n speed", kTwa83n, reg::kEdgeDistanceFilter,
     [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(2); },
     [](BenchStation& b) { return ChangeChoice(b.st, ParameterKey::Speed, 2); }, ParameterKey::Speed},
    {"rd71 resolution", kRd71, reg::kTwResolutionLow,
     [](BenchStation& b) { Enter(b.st.form.Edit2, "2000"); },
     [](BenchStation& b) { return ChangeResolution(b.st, 2000); }, ParameterKey::Resolution},
    {"rd71 output", kRd71, reg::kTwOutputCircuit,
     [](BenchStation& b) { b.st.form.ComboBox5.SetItemIndex(1); },
     [](BenchStation& b) { return ChangeChoice(b.st, ParameterKey::Output, 1); }, ParameterKey::Output},
    {"rd71 speed", kRd71, reg::kTwSpeedClass,
     [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(1); },
     [](BenchStation& b) { return ChangeChoice(b.st, ParameterKey::Speed, 1); }, ParameterKey::Speed},
    {"rd71 hysteresis", kRd71, reg::kTwHysteresisLow,
     [](BenchStation& b) { Enter(b.st.form.Edit6, "9"); },
     [](BenchStation& b) { return ChangeHysteresis(b.st, 9); }, ParameterKey::Hysteresis},
    {"rd71 hysteresis above the limit", kRd71, reg::kTwHysteresisLow,
     [](BenchStation& b) { Enter(b.st.form.Edit6, "300"); },
     [](BenchStation& b) { return ChangeHysteresis(b.st, 300); }, ParameterKey::Hysteresis},
};

class TypedChange : public testing::TestWithParam<TypedCase> {};

// Runs the change both ways, with the register refusing writes or not, and compares.
void CompareBothWays(const TypedCase& c, bool refuse) {
  SCOPED_TRACE(refuse ? "refused" : "taken");
  BenchStation byOperator(c.entry);
  BenchStation typed(c.entry);
  for (BenchStation* b : {&byOperator, &typed}) {
    b->Connect();
    b->st.lang.Lang = "EN";
    if (refuse) {
      ASSERT_TRUE(b->bench.ApplyFault("refuse-write=" + std::to_string(c.refusable)));
    }
    b->Mark();
  }
  byOperator.Operate([&] { c.operatorChange(byOperator); });
  ChangeOutcome outcome;
  typed.Operate([&] { outcome = c.typedChange(typed); });

  EXPECT_EQ(ControlsSnapshot(typed.st.form).dump(), ControlsSnapshot(byOperator.st.form).dump());
  EXPECT_EQ(typed.Since("write").size(), byOperator.Since("write").size());
  EXPECT_EQ(typed.Since("write-byte").size(), byOperator.Since("write-byte").size());
  EXPECT_EQ(typed.clock.NowMs(), byOperator.clock.NowMs());
  const auto stored = [](BenchStation& b) {
    return b.bench.IsTwoWire() ? b.TwoWire().StoredRegisters() : b.Pulse().StoredRegisters();
  };
  EXPECT_EQ(stored(typed), stored(byOperator));

  // The outcome is the change's own, recorded as it showed it.
  const Image& icon = IconOf(typed.st.form, RowOf(c.key));
  EXPECT_EQ(outcome.Ok(), !refuse);
  EXPECT_EQ(outcome.Ok(), icon.Pic == Picture::Ok && typed.st.FailedIcon.empty());
  if (!outcome.Ok()) {
    EXPECT_EQ(outcome.reason.en, icon.Hint.en);
  }
  EXPECT_EQ(typed.st.LastChange.status, outcome.status);
  // The operator's change records the same outcome.
  EXPECT_EQ(byOperator.st.LastChange.status, outcome.status);
  EXPECT_EQ(byOperator.st.LastChange.reason, outcome.reason);
}

TEST_P(TypedChange, DoesWhatTheOperatorsChangeDoes) {
  CompareBothWays(GetParam(), false);
  CompareBothWays(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Table, TypedChange, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TypedCase>& param) {
                           std::string name = param.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// A parameter the family does not have fails with the reason, and writes nothing.
TEST(TypedChange, NotOfferedFailsWithItsReason) {
  BenchStation b(kRf71);
  b.Connect();
  b.st.lang.Lang = "EN";
  ChangeOutcome outcome;
  b.Operate([&] { outcome = ChangeHysteresis(b.st, 9); });
  EXPECT_EQ(outcome.status, ChangeStatus::Failed);
  EXPECT_NE(outcome.reason.en.find("Hysteresis"), std::string::npos) << outcome.reason.en;
  EXPECT_TRUE(b.Since("write").empty());
  EXPECT_TRUE(b.Since("write-byte").empty());
}

// A change inside another (the direction an index-length change rewrites) fails the outer one
// when it fails, with the inner one's reason.
TEST(TypedChange, ARewrittenDirectionThatFailsFailsTheIndexLength) {
  BenchStation b(kRf71);
  b.Connect();
  b.st.lang.Lang = "EN";
  ASSERT_TRUE(b.bench.ApplyFault("refuse-write=" + std::to_string(reg::kDirectionCode)));
  ChangeOutcome outcome;
  // 180°el needs another direction code for the same direction.
  b.Operate([&] { outcome = ChangeChoice(b.st, ParameterKey::IndexLength, 1); });
  EXPECT_EQ(b.st.form.Image12.Pic, Picture::Ok);
  EXPECT_EQ(b.st.form.Image11.Pic, Picture::Fail);
  EXPECT_EQ(outcome.status, ChangeStatus::Failed);
  EXPECT_EQ(outcome.reason.en, b.st.form.Image11.Hint.en);
}

}  // namespace
}  // namespace enc::test
