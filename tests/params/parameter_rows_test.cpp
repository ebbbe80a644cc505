// The parameter rows, the plans and the outcome record, without a link.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "form/change_outcome.h"
#include "form/form.h"
#include "form/outcome_icons.h"
#include "form/parameter_rows.h"
#include "rules/parameter_plans.h"

namespace enc {
namespace {

// Every row names controls the form has, of the kind the row uses them as; no two rows share a
// field, a word or a key.
TEST(ParameterRows, NameControlsOfTheFormOnce) {
  TForm1 f;
  std::set<std::string> fields, words, keys;
  for (const ParameterRow& row : ParameterRows()) {
    SCOPED_TRACE(row.cliWord);
    EXPECT_EQ(&RowOf(row.key), &row);
    ASSERT_NE(f.FindAs<Image>(row.icon, ControlKind::Image), nullptr);
    ASSERT_NE(f.Find(row.field), nullptr);
    if (*row.caption != '\0') {
      EXPECT_NE(f.FindAs<Label>(row.caption, ControlKind::Label), nullptr);
    }
    if (*row.alsoIcon != '\0') {
      EXPECT_NE(f.FindAs<Image>(row.alsoIcon, ControlKind::Image), nullptr);
    }
    // A typed number comes from an edit, a choice from a list.
    const ControlKind kind = f.Find(row.field)->Kind();
    if (row.limits != nullptr) {
      EXPECT_EQ(kind, ControlKind::Edit);
    }
    // A parameter set reads the value from the field as its row keeps it: a whole number from an
    // edit, a choice by its word or an entry of a list from a list.
    EXPECT_EQ(row.setValue == SetValue::None, *row.setKey == '\0');
    if (row.setValue == SetValue::Whole) {
      EXPECT_EQ(kind, ControlKind::Edit);
    }
    if (row.setValue == SetValue::Choice || row.setValue == SetValue::Entry) {
      EXPECT_EQ(kind, ControlKind::ComboBox);
    }
    EXPECT_EQ(row.setValue == SetValue::Choice, !row.choices.empty());
    // A change that rewrites another parameter (ends its icon too) is applied before it.
    if (*row.alsoIcon != '\0') {
      ASSERT_NE(RowOfIcon(row.alsoIcon), nullptr);
      EXPECT_LT(row.writeRank, RowOfIcon(row.alsoIcon)->writeRank);
    }
    EXPECT_TRUE(fields.insert(row.field).second);
    EXPECT_TRUE(words.insert(row.cliWord).second);
    if (*row.setKey != '\0') {
      EXPECT_TRUE(keys.insert(row.setKey).second);
    }
    EXPECT_EQ(RowOfField(row.field), &row);
    // The run log and encoder-cli read the row's icons for its field.
    const std::vector<std::string> icons = OutcomeIconsOf(row.field);
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.front(), row.icon);
  }
  EXPECT_EQ(RowOfField("Button1"), nullptr);
}

TEST(ParameterPlans, RotaryAndTwoWireResolutions) {
  const FamilyProfile& rf71 = ProfileOf(ModelKind::KindRF71);
  const FamilyProfile& rd71 = ProfileOf(ModelKind::KindRD71);
  const struct {
    int64_t typed;
    int64_t pulses;
    uint16_t registerValue;
    bool showLimit;
  } rotary[] = {{500, 500, 2000, false},      {1, 1, 4, false},     {0, 1, 4, true},
                {-7, 1, 4, true},             {16383, 16383, 65532, false},
                {16384, 16384, 0, true},      {99999, 16384, 0, true}};
  for (const auto& c : rotary) {
    SCOPED_TRACE(c.typed);
    const RotaryResolutionPlan p = PlanRotaryResolution(rf71, c.typed);
    EXPECT_EQ(p.pulses, c.pulses);
    EXPECT_EQ(p.counts, 4 * c.pulses);
    EXPECT_EQ(p.registerValue, c.registerValue);
    EXPECT_EQ(p.showLimit, c.showLimit);
  }
  const struct {
    int64_t typed;
    uint32_t v;
    uint8_t speedClass;
    bool showLimit;
  } twoWire[] = {{2000, 7999, 0x40, false},  {16384, 65535, 0x40, false},
                 {16385, 65539, 0x20, false}, {32768, 131071, 0x20, false},
                 {32769, 131075, 0x00, false}, {70000, 262143, 0x00, true},
                 {0, 3, 0x40, true}};
  for (const auto& c : twoWire) {
    SCOPED_TRACE(c.typed);
    const TwoWireResolutionPlan p = PlanTwoWireResolution(rd71, c.typed);
    EXPECT_EQ(p.v, c.v);
    EXPECT_EQ(p.speedClass, c.speedClass);
    EXPECT_EQ(p.showLimit, c.showLimit);
  }
}

TEST(ParameterPlans, LinearFactors) {
  const FamilyProfile& twa83 = ProfileOf(ModelKind::KindTWA83N);
  const struct {
    const char* what;
    FactorPlan plan;
    double factor;
    uint16_t registerValue;
    const char* resolutionText;
    const char* factorText;
  } cases[] = {
      {"2.5 um", PlanFactorForResolution(twa83, 2.5), 2000, 2000, "2,5000", "2000"},
      {"above the largest", PlanFactorForResolution(twa83, 5000), 4, 4, "1250,0000", "4"},
      {"below the smallest", PlanFactorForResolution(twa83, 0.01), 65536, 0, "0,0763", "65536"},
      {"factor 5000", PlanFactor(twa83, 5000), 5000, 5000, "1,0000", ""},
      {"factor 2", PlanFactor(twa83, 2), 4, 4, "1250,0000", "4"},
      {"factor 70000", PlanFactor(twa83, 70000), 65536, 0, "0,0763", "65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(c.plan.factor, c.factor);
    EXPECT_EQ(c.plan.registerValue, c.registerValue);
    EXPECT_EQ(c.plan.resolutionText, c.resolutionText);
    EXPECT_EQ(c.plan.factorText, c.factorText);
  }
  EXPECT_EQ(PlanHysteresis(-1), 0u);
  EXPECT_EQ(PlanHysteresis(9), 9u);
  EXPECT_EQ(PlanHysteresis(300), 252u);
}

// What a change showed, in order, and the outcome it ends with.
TEST(ChangeRecord, TheOwnIconDecidesFirst) {
  const Reason own{"own", "proprio"};
  const Reason other{"other", "altro"};
  const Reason later{"later", "dopo"};
  const struct {
    const char* what;
    void (*events)(ChangeRecord&, const Reason&, const Reason&, const Reason&);
    ChangeStatus status;
    const char* reason;
  } cases[] = {
      {"nothing shown", [](ChangeRecord&, const Reason&, const Reason&, const Reason&) {},
       ChangeStatus::Failed, ""},
      {"confirmed", [](ChangeRecord& r, const Reason&, const Reason&,
                       const Reason&) { r.Confirmed("Image10"); },
       ChangeStatus::Ok, ""},
      {"the first cause stays",
       [](ChangeRecord& r, const Reason& a, const Reason&, const Reason& c) {
         r.Failed("Image10", a);
         r.Failed("Image10", c);
       },
       ChangeStatus::Failed, "own"},
      {"confirmed then refused",
       [](ChangeRecord& r, const Reason& a, const Reason&, const Reason&) {
         r.Confirmed("Image10");
         r.Failed("Image10", a);
       },
       ChangeStatus::Failed, "own"},
      {"another icon failed",
       [](ChangeRecord& r, const Reason&, const Reason& b, const Reason&) {
         r.Confirmed("Image10");
         r.Failed("Image14", b);
       },
       ChangeStatus::Failed, "other"},
      {"another icon failed and then showed OK",
       [](ChangeRecord& r, const Reason&, const Reason& b, const Reason&) {
         r.Failed("Image14", b);
         r.Confirmed("Image14");
         r.Confirmed("Image10");
       },
       ChangeStatus::Ok, ""},
      {"the own failure before another's",
       [](ChangeRecord& r, const Reason& a, const Reason& b, const Reason&) {
         r.Failed("Image14", b);
         r.Failed("Image10", a);
       },
       ChangeStatus::Failed, "own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeRecord r;
    r.Begin("Image10");
    c.events(r, own, other, later);
    const ChangeOutcome out = r.End();
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.reason.en, c.reason);
    EXPECT_FALSE(r.Running());
  }
  // Nothing is recorded while no change runs.
  ChangeRecord idle;
  idle.Failed("Image10", own);
  idle.Begin("Image10");
  idle.Confirmed("Image10");
  EXPECT_TRUE(idle.End().Ok());
}

}  // namespace
}  // namespace enc
