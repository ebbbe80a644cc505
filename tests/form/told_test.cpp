// An icon tells the outcome that the code which set its picture decided; the station's latest
// failure (the window's foot line, the action results) follows the icon that shows it.
#include <gtest/gtest.h>

#include "form/station.h"
#include "kit/clock.h"
#include "kit/no_kit_driver.h"

namespace enc {
namespace {

TEST(IconOutcome, EachPictureTellsItsOutcomeAndTheLatestFailureFollowsTheIcon) {
  VirtualClock clock;
  NoKitDriver kit;
  Station st(clock, kit);
  Image& icon = st.form.Image13;
  EXPECT_EQ(icon.told, Told::Design);
  EXPECT_EQ(st.form.Image7.told, Told::Nothing);
  // Whatever a design picture shows, it tells no outcome, and no reason is given to it.
  ExplainOutcome(st, icon, {"refused", "rifiutato"});
  EXPECT_TRUE(icon.Hint.Empty());
  EXPECT_TRUE(st.FailedIcon.empty());

  ShowFailure(st, icon, {"refused", "rifiutato"});
  EXPECT_EQ(icon.told, Told::Failure);
  EXPECT_EQ(st.FailedIcon, icon.Name());
  EXPECT_EQ(st.FailedReason.en, "refused");
  // The arrow of a step in progress replaces the cross: the failure is no longer shown.
  SetArrowPicture(st, icon);
  EXPECT_EQ(icon.told, Told::InProgress);
  EXPECT_STREQ(ToldWord(icon.told), "arrow");
  EXPECT_TRUE(st.FailedIcon.empty());

  SetWarningPicture(st, icon);
  ExplainOutcome(st, icon, {"flags kept", "flag mantenuti"});
  EXPECT_EQ(icon.told, Told::Warning);
  EXPECT_EQ(st.FailedIcon, icon.Name());
  SetOkPicture(st, icon);
  EXPECT_EQ(icon.told, Told::Ok);
  EXPECT_TRUE(icon.Hint.Empty());
  EXPECT_TRUE(st.FailedIcon.empty());
  EXPECT_STREQ(ToldWord(icon.told), "ok");
}

}  // namespace
}  // namespace enc
