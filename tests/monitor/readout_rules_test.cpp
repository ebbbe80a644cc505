// How register values read back map onto the parameter controls.
#include <gtest/gtest.h>

#include "rules/monitor_rules.h"

namespace enc::test {
namespace {

// DirectionIndexFor returns the list index and writes the count direction through its last
// argument. The linear list has the opposite order, so length 0 with code 0x26 gives index 0 and
// standard 1 for the rotary kind, but index 1 and standard 0 for the linear one.
TEST(ReadoutDirection, CodesToChoiceAndCountDirection) {
  const struct {
    uint16_t indexLength;
    uint16_t code;
    int rotaryIndex;
    int linearIndex;
  } cases[] = {
      {0, 0x26, 0, 1},
      {0, 0x27, 1, 0},
      {1, 0x23, 0, 1},
      {1, 0x27, 1, 0},
      // Pairs the table does not list change nothing.
      {0, 0x23, -1, -1},
      {1, 0x26, -1, -1},
      {2, 0x27, -1, -1},
      {0, 0x00, -1, -1},
  };
  for (const auto& c : cases) {
    // 7 is neither of the two values the function writes, so it reveals whether an unlisted pair
    // left the argument untouched.
    uint8_t standard = 7;
    EXPECT_EQ(DirectionIndexFor(ModelKind::KindRF71, c.indexLength, c.code, standard),
              c.rotaryIndex);
    if (c.rotaryIndex >= 0) {
      EXPECT_EQ(standard, c.rotaryIndex == 0 ? 1 : 0);
    } else {
      EXPECT_EQ(standard, 7);
    }
    standard = 7;
    EXPECT_EQ(DirectionIndexFor(ModelKind::KindTWA83UB, c.indexLength, c.code, standard),
              c.linearIndex);
    if (c.linearIndex >= 0) {
      EXPECT_EQ(standard, c.linearIndex == 0 ? 1 : 0);
    }
  }
}

// The frequency is 6250000 / (filter + 1), so a larger filter means a lower frequency and a lower
// index. Filter 11 gives 520833 and index 2; the extremes 127 and 0 stay on the first and last
// entry.
TEST(ReadoutSpeed, LinearEntryFromTheFilter) {
  const struct {
    int filter;
    int index;
  } cases[] = {{48, 0}, {44, 0}, {23, 1}, {11, 2}, {6, 3}, {3, 4}, {0, 4}, {127, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(LinearSpeedIndex(6250000 / (c.filter + 1)), c.index) << c.filter;
  }
  // The division truncates: 138888.9 becomes 138888.
  EXPECT_EQ(6250000 / (44 + 1), 138888);
}

// The filter frequencies follow the same formula, for example 6250000 / 55 = 113636 for filter 54.
// Entry counts of 0 and 4 are refused with -2.
TEST(ReadoutSpeed, Rf71NearestEntry) {
  const struct {
    int count;
    int32_t filterFrequency;
    int32_t speedFrequency;
    int index;
  } cases[] = {
      {1, 500000, 110000, 0}, {2, 113636, 225280, 0},  // filter 54 with the 1024-pulse list
      {2, 231481, 225280, 1},                          // filter 26
      {3, 113636, 450560, 0}, {3, 328947, 450560, 1}, {3, 520833, 550000, 2},
      {3, 220000, 600000, 1},  // halfway between the first two, both nearer than S: the later one
      {0, 113636, 0, -2},     {4, 113636, 0, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rf71SpeedIndex(c.count, c.filterFrequency, c.speedFrequency), c.index)
        << c.count << " " << c.filterFrequency;
  }
}

// The class sits in bits 5 and 6, and the other bits are ignored: 0x9F gives 0 and 0x30 gives 1. A
// class that is not below the entry count gives -1, as 0x40 does with two entries.
TEST(ReadoutSpeed, TwoWireSpeedClass) {
  const struct {
    uint8_t reg0E;
    int count;
    int index;
  } cases[] = {
      {0x00, 3, 0},  {0x20, 3, 1},  {0x40, 3, 2}, {0x60, 3, -1},
      {0x40, 2, -1}, {0x20, 1, -1}, {0x9F, 3, 0}, {0x30, 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpeedClassIndex(c.reg0E, c.count), c.index) << int(c.reg0E) << " " << c.count;
  }
}

// The value v takes 7 bits from the first register, 7 from the second and 4 from the third, lowest
// first, and the lines are (v + 1) / 4. For 0x3F, 0x38, 0x02 that is 63 + 56 * 128 + 2 * 16384 =
// 39999, hence 10000 lines. With v = 2 the division gives 0.
TEST(ReadoutResolution, TwoWireLinesFromThreeRegisters) {
  const struct {
    uint8_t r0F, r10, r11;
    int32_t lines;
  } cases[] = {
      {0x7F, 0x7F, 0x0F, 65536},
      {0xFF, 0xFF, 0xFF, 65536},  // parity and flag bits are not part of the value
      {0x03, 0x00, 0x00, 1},
      {0x3F, 0x38, 0x02, 10000},  // v = 39999
      {0x02, 0x00, 0x00, 0},      // below one line
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 255> image{};
    image[0x0F] = c.r0F;
    image[0x10] = c.r10;
    image[0x11] = c.r11;
    EXPECT_EQ(TwoWireResolutionOf(image), c.lines);
  }
}

}  // namespace
}  // namespace enc::test
