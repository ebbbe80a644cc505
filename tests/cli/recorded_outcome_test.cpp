// An action's outcome read from the change it ran, whatever its icons show.
#include <gtest/gtest.h>

#include <string>

#include "form/change_outcome.h"
#include "form/station.h"
#include "kit/clock.h"
#include "run/recorded_outcome.h"
#include "sim/sim_encoders.h"

namespace enc::run {
namespace {

const Reason kSilent{"the encoder did not answer", "l'encoder non ha risposto"};

struct Bench {
  VirtualClock clock;
  sim::SimBench bench{clock, 1};
  Station st{clock, bench.Kit()};
};

TEST(RecordedOutcome, NamesTheIconAndTheCauseTheChangeRecorded) {
  using S = ChangeStatus;
  const struct {
    const char* control;
    ChangeOutcome change;
    const char* icon;
    const char* outcome;
    Reason reason;
  } cases[] = {
      {"Edit2", {S::Ok, {}, "Image10", true, {"Image10"}}, "Image10", "ok", {}},
      // An index-length change that rewrote the direction and showed both OK names the second.
      {"ComboBox4", {S::Ok, {}, "Image12", true, {"Image12", "Image11"}}, "Image11", "ok", {}},
      {"ComboBox4", {S::Ok, {}, "Image12", true, {"Image12"}}, "Image12", "ok", {}},
      {"ComboBox4", {S::Failed, kSilent, "Image11", true, {"Image12"}}, "Image11", "fail",
       kSilent},
      {"Edit2", {S::Failed, kSilent, "Image10", true, {}}, "Image10", "fail", kSilent},
      // A change that showed nothing: a short one has no outcome, a long one shows its cross.
      {"Edit2", {S::Failed, {}, "Image10", false, {}}, "Image10", "none", {}},
      {"Button3", {S::Failed, {}, "Image13", false, {}}, "Image13", "fail", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.icon);
    Bench b;
    b.st.LastChange = c.change;
    const auto got = RecordedOutcomeOf(b.st, c.control);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->icon, c.icon);
    EXPECT_EQ(got->outcome, c.outcome);
    EXPECT_EQ(got->reason, c.reason);
  }
}

// The pictures never decide: an icon left showing OK from before does not make a failed change
// succeed, and a control that is no parameter's field, or an event that ran no change, has no
// recorded outcome.
TEST(RecordedOutcome, IgnoresPicturesAndEventsWithoutAChange) {
  Bench b;
  SetOkPicture(b.st, b.st.form.Image10);
  b.st.form.Image10.Visible = true;
  b.st.LastChange = {ChangeStatus::Failed, kSilent, "Image10", true, {}};
  ASSERT_TRUE(RecordedOutcomeOf(b.st, "Edit2").has_value());
  EXPECT_EQ(RecordedOutcomeOf(b.st, "Edit2")->outcome, "fail");
  EXPECT_FALSE(RecordedOutcomeOf(b.st, "Button4").has_value());
  ForgetLastChange(b.st);
  EXPECT_FALSE(RecordedOutcomeOf(b.st, "Edit2").has_value());
}

// The record keeps the icons that show OK at its end, and the icon that decides a failure.
TEST(RecordedOutcome, TheRecordKeepsTheIconsShowingOk) {
  ChangeRecord r;
  r.Begin("Image12");
  r.Confirmed("Image11");
  r.Confirmed("Image12");
  ChangeOutcome out = r.End();
  EXPECT_TRUE(out.Ok());
  EXPECT_EQ(out.confirmed, (std::vector<std::string>{"Image11", "Image12"}));
  EXPECT_EQ(out.icon, "Image12");

  r.Begin("Image12");
  r.Confirmed("Image12");
  r.Confirmed("Image11");
  r.Failed("Image11", kSilent);
  out = r.End();
  EXPECT_EQ(out.status, ChangeStatus::Failed);
  EXPECT_EQ(out.icon, "Image11");
  EXPECT_EQ(out.reason, kSilent);
  EXPECT_TRUE(out.shown);
  EXPECT_EQ(out.confirmed, std::vector<std::string>{"Image12"});

  r.Begin("Image10");
  out = r.End();
  EXPECT_FALSE(out.shown);
  EXPECT_EQ(out.icon, "Image10");
}

}  // namespace
}  // namespace enc::run
