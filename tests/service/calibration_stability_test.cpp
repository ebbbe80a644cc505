// The stability test of the calibration results on prepared histories.
#include <gtest/gtest.h>

#include "service/service.h"

namespace enc {
namespace {

TEST(CalibrationStability, NearMeansWithinTheToleranceAlsoAcrossTheWrap) {
  struct Case {
    uint16_t a, b;
    bool near;
  };
  // Away from the wrap the limit is a difference of 4: 100 and 104 are near, 100 and 105 are not.
  // Across the wrap it reaches one step further: 65531 and 0 are near, 65530 and 0 are not.
  // Several pairs appear in both orders because the result must not depend on which comes first.
  const Case cases[] = {
      {100, 100, true},  {100, 104, true},     {104, 100, true},  {100, 105, false},
      {105, 100, false}, {0, 4, true},         {0, 5, false},     {65534, 2, true},
      {2, 65534, true},  {65535, 0, true},     {65531, 0, true},  {65530, 0, false},
      {0, 65530, false}, {32768, 32767, true}, {0, 32768, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalibrationNear(c.a, c.b), c.near) << c.a << " vs " << c.b;
  }
}

CalibrationChannel WithHistory(uint16_t newest, uint16_t fifth, uint16_t fifteenth,
                               uint16_t others) {
  CalibrationChannel ch;
  // The fill must come first, as it overwrites all entries, including the three set below.
  ch.History.fill(others);
  ch.History[0] = newest;
  ch.History[5] = fifth;
  ch.History[15] = fifteenth;
  return ch;
}

TEST(CalibrationStability, AChannelIsSettledWhenEntriesFiveAndFifteenAreNearTheNewest) {
  struct Case {
    const char* name;
    CalibrationChannel ch;
    bool settled;
  };
  // Entries 5 and 15 are compared with the newest, not with each other: 8003 and 7997 lie 6 apart,
  // but each is within 4 of 8000. The prefill, 270, blocks a channel at 8000 yet not one at 268.
  const Case cases[] = {
      {"all equal", WithHistory(8000, 8000, 8000, 8000), true},
      {"other entries do not count", WithHistory(8000, 8003, 7997, 0), true},
      {"fifth too far", WithHistory(8000, 8005, 8000, 8000), false},
      {"fifteenth too far", WithHistory(8000, 8000, 7995, 8000), false},
      {"across the wrap", WithHistory(65534, 2, 65533, 0), true},
      {"prefill still in the oldest entry", WithHistory(8000, 8000, 270, 8000), false},
      {"value near the prefill", WithHistory(268, 268, 270, 268), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChannelSettled(c.ch), c.settled) << c.name;
  }
}

}  // namespace
}  // namespace enc
