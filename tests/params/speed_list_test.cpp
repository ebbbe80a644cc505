// The speed lists of ComboBox6 and the filter values its entries stand for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "rules/param_rules.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& item : items) s += (s.empty() ? "" : "; ") + item;
  return s;
}

struct SpeedListCase {
  ModelKind kind;
  uint32_t a;
  const char* entries;
  int32_t result;  // -1: not used
};
void PrintTo(const SpeedListCase& c, std::ostream* os) {
  *os << KindOptionName(c.kind) << " speed list for " << c.a;
}

class SpeedList : public testing::TestWithParam<SpeedListCase> {};

TEST_P(SpeedList, EntriesAndResult) {
  const SpeedListCase& c = GetParam();
  NoKitStation s(c.kind);
  ComboBox& box = s.st.form.ComboBox6;
  // A leftover entry with a selection shows that the rebuild both empties the list and drops the
  // index.
  box.AddItem("old");
  box.SetItemIndex(0);  // no encoder: the change only shows the failure picture
  s.st.trace.entries.clear();
  const int32_t result = BuildSpeedList(s.st, c.a);
  EXPECT_EQ(Joined(box.Items()), c.entries);
  if (c.result >= 0) {
    EXPECT_EQ(result, c.result);
  }
  // The rebuild selects nothing and runs no change handler.
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_TRUE(s.st.trace.entries.empty());
}

// KindRF71 with 1024: 100000 * 60 / 1024 is 5859 rpm, and the 12000 rpm cap is 12000 / 60 * 1024 =
// 204800 Hz, shown as 204KHz but returned in full. With 16384 the 500KHz step comes before the
// cap, so it ends the list. TWA83 at 5000 moves 4 um per period, so 125 KHz gives 0,5000 m/s;
// TWA61 at 99 meets the 10 m/s cap at 123750 Hz, shown as 123,00. The UB kinds stop at 500 KHz.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeedList,
    testing::Values(
        SpeedListCase{ModelKind::KindRF71, 500, "12000rpm (100KHz)", 100000},
        SpeedListCase{ModelKind::KindRF71, 1024, "5859rpm (100KHz); 12000rpm (204KHz)", 204800},
        SpeedListCase{ModelKind::KindRF71, 1500, "4000rpm (100KHz); 12000rpm (300KHz)", 300000},
        SpeedListCase{ModelKind::KindRF71, 2048,
                      "2929rpm (100KHz); 8789rpm (300KHz); 12000rpm (409KHz)", 409600},
        SpeedListCase{ModelKind::KindRF71, 16384,
                      "366rpm (100KHz); 1098rpm (300KHz); 1831rpm (500KHz)", 500000},
        SpeedListCase{ModelKind::KindTWA83N, 100, "10,000 m/s (50,00 KHz)", -1},
        SpeedListCase{ModelKind::KindTWA83UB, 100, "10,000 m/s (50,00 KHz)", -1},
        SpeedListCase{ModelKind::KindTWA83N, 250, "10,0000 m/s (125 KHz)", -1},
        SpeedListCase{ModelKind::KindTWA83N, 5000,
                      "0,5000 m/s (125 KHz); 1,0000 m/s (250 KHz); 2,0000 m/s (500 KHz); "
                      "3,3320 m/s (833 KHz); 5,0000 m/s (1250 KHz)",
                      -1},
        SpeedListCase{ModelKind::KindTWA83UB, 5000,
                      "0,5000 m/s (125 KHz); 1,0000 m/s (250 KHz); 2,0000 m/s (500 KHz)", -1},
        SpeedListCase{ModelKind::KindTWA61N, 99, "10,000 m/s (123,00 KHz)", -1},
        SpeedListCase{ModelKind::KindTWA61UB, 99, "10,000 m/s (123,00 KHz)", -1},
        SpeedListCase{ModelKind::KindTWA61N, 1000,
                      "1,0000 m/s (125 KHz); 2,0000 m/s (250 KHz); 4,0000 m/s (500 KHz); "
                      "6,6640 m/s (833 KHz); 10,0000 m/s (1250 KHz)",
                      -1},
        SpeedListCase{ModelKind::KindTWA61UB, 1000,
                      "1,0000 m/s (125 KHz); 2,0000 m/s (250 KHz); 4,0000 m/s (500 KHz)", -1}),
    [](const testing::TestParamInfo<SpeedListCase>& param) {
      return std::string(ModelKindName(param.param.kind)) + "_" + std::to_string(param.param.a);
    });

// Zero is turned away before the list is cleared, so the earlier entries stay and no quotient is
// formed with it.
TEST(SpeedListEdges, ZeroLeavesTheListAlone) {
  NoKitStation s(ModelKind::KindRF71);
  s.st.form.ComboBox6.AddItem("kept");
  EXPECT_EQ(BuildSpeedList(s.st, 0), 0);
  EXPECT_EQ(Joined(s.st.form.ComboBox6.Items()), "kept");
}

// In these rows the speed is bounded by 45,000,000 / n with the fraction dropped. Classes are
// listed upward until one passes the bound, and that one is shown at the bound: 20000 allows 2250,
// so 4500 appears as a second 2250 and 9000 is left out. 65536 gives 686 at the first class.
TEST(RpmClassList, Table) {
  const struct {
    uint32_t n;
    const char* entries;
  } cases[] = {
      {1024, "2250; 4500; 9000"},
      {10000, "2250; 4500; 4500"},
      {20000, "2250; 2250"},
      {40000, "1125"},
      {65536, "686"},
      {5000, "2250; 4500; 9000"},
      // A resolution below one line bounds no speed: every class at its cap.
      {0, "2250; 4500; 9000"},
  };
  for (const auto& c : cases) {
    NoKitStation s(ModelKind::KindRD71);
    BuildRpmClassList(s.st, c.n);
    EXPECT_EQ(Joined(s.st.form.ComboBox6.Items()), c.entries) << c.n;
    EXPECT_EQ(s.st.form.ComboBox6.ItemIndex(), -1);
  }
}

// The chosen entry's frequency is raised by a tenth: 1024 pulses with the second of two entries
// give 204800 * 1.1 = 225280. A single entry means the 12000 rpm speed, so 300 pulses give 60000 *
// 1.1 = 66000. The filter value grows as the limit falls, up to 254 at 111 pulses; at 110 it drops
// to the fixed 127.
TEST(Rf71Filter, FrequencyLimitAndFilterByEntry) {
  const struct {
    uint32_t pulses;
    int count;
    int index;
    int32_t limit;
    int filter;
  } cases[] = {
      {1024, 2, 1, 225280, 26},
      {1024, 2, 0, 110000, 55},
      {2048, 3, 0, 110000, 55},
      {2048, 3, 1, 330000, 17},
      {16384, 3, 2, 550000, 10},
      {500, 1, 0, 110000, 55},
      {300, 1, 0, 66000, 93},
      {1500, 2, 1, 330000, 17},
      // Below 111 pulses per revolution the quotient passes one byte: the slowest filter that the
      // register and the readout both hold.
      {111, 1, 0, 24420, 254},
      {110, 1, 0, 24200, 127},
      {1, 1, 0, 220, 127},
  };
  for (const auto& c : cases) {
    const int32_t limit = Rf71FrequencyLimit(c.count, c.index, c.pulses * 4);
    EXPECT_EQ(limit, c.limit) << c.pulses << " " << c.count << " " << c.index;
    EXPECT_EQ(EdgeFilterForFrequency(limit), c.filter) << c.pulses;
  }
  // No such entry (or no list): no limit.
  EXPECT_EQ(Rf71FrequencyLimit(4, 0, 4096), 0);
  EXPECT_EQ(Rf71FrequencyLimit(3, -1, 4096), 0);
}

// The position in the list alone selects the filter, one value for each of the five entries a
// linear list can have. A position outside 0 to 4, such as the -1 of a list with no selection,
// gives -1, which is no filter value.
TEST(LinearFilter, ByPosition) {
  const int expected[] = {48, 23, 11, 6, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LinearEdgeFilter(i), expected[i]);
  EXPECT_EQ(LinearEdgeFilter(-1), -1);
  EXPECT_EQ(LinearEdgeFilter(5), -1);
}

}  // namespace
}  // namespace enc::test
