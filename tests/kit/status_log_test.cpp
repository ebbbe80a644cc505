/*
 * Checks how a driver status becomes text and how that text reaches the log. StatusText turns the
 * number into a phrase, and ReportStatus joins it to the name of the driver call and adds the
 * result to Memo3.
 */
#include <gtest/gtest.h>

#include "kit_fixture.h"

namespace enc::testing {
namespace {

// The statuses are held as int64_t, so 0xFFFFFFFF is 4294967295 here and not -1. Both lie outside
// 0 to 18 and get the fallback text, as do 19 and INT64_MIN.
TEST(StatusText, EveryDriverStatusAndTheUnexpectedOnes) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "No error"},
      {1, "Error: invalid HANDLE"},
      {2, "Error: device not found"},
      {3, "Error: device not opened"},
      {4, "Error: I/O error"},
      {5, "Error: insufficient resources"},
      {6, "Error: invalid parameter"},
      {7, "Error: invalid baud rate"},
      {8, "Error: device not opened for erase"},
      {9, "Error: device not opened for write"},
      {10, "Error: failed to write device"},
      {11, "Error: EEPROM read failed"},
      {12, "Error: EEPROM write failed"},
      {13, "Error: EEPROM erase failed"},
      {14, "Error: EEPROM not present"},
      {15, "Error: EEPROM not programmed"},
      {16, "Error: invalid args"},
      {17, "Error: not supported"},
      {18, "Error: other error"},
      {19, "Error: unexpected error"},
      {-1, "Error: unexpected error"},
      {INT64_MIN, "Error: unexpected error"},
      {0xFFFFFFFF, "Error: unexpected error"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(StatusText(status), text) << status;
}

// The second report must leave the first line in place and come after it.
TEST(ReportStatus, OneLineInMemo3ScrolledToTheEnd) {
  KitFixture fx;
  ReportStatus(fx.st.kit, 2, "FT_OpenEx");
  ReportStatus(fx.st.kit, 19, "FT_Close");
  const std::vector<std::string> expected{"Error: device not found using FT_OpenEx",
                                          "Error: unexpected error using FT_Close"};
  EXPECT_EQ(fx.Log(), expected);
  EXPECT_TRUE(fx.st.form.Memo3.ScrolledToEnd);
}

}  // namespace
}  // namespace enc::testing
