// The samples the live view and `watch` take from the position polls: the speed between polls,
// wraps taken as wraps, failed polls as failed samples with no speed.
#include <gtest/gtest.h>

#include <cmath>

#include "rules/live_speed.h"
#include "tests/params/bench_station.h"

namespace enc::test {
namespace {

TEST(LiveSpeed, WrapsAreTheShortWayRound) {
  const struct {
    int64_t from, to;
    uint32_t period;
    int64_t steps;
  } cases[] = {
      {0, 10, 100, 10},  {95, 5, 100, 10}, {5, 95, 100, -10},
      {10, 0, 100, -10}, {0, 50, 100, 50}, {0, 7, 0, 7},  // no period known: the plain difference
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnwrappedSteps(c.from, c.to, c.period), c.steps) << c.from << " -> " << c.to;
  }
}

TEST(LiveSpeed, RpmForTheRotaryKindsAndMetresPerSecondForTheLinearOnes) {
  PositionSample a{1000, true, 1000, false, 0};
  PositionSample b{1200, true, 1000 + 205, false, 0};  // a fifth of a 1024-pulse turn in 0.2 s
  double speed = 0;
  ASSERT_TRUE(SpeedBetween(a, b, ScaleOf(ModelKind::KindRF71, 4096, 0), speed));
  EXPECT_NEAR(speed, 60.06, 0.01);
  // 1000 of 4000 counts of a 5 mm pole in 0.5 s: 1.25 mm in 0.5 s.
  a = {0, true, 0, false, 0};
  b = {500, true, 1000, false, 0};
  ASSERT_TRUE(SpeedBetween(a, b, ScaleOf(ModelKind::KindTWA83N, 4000, 0), speed));
  EXPECT_NEAR(speed, 0.0025, 1e-9);
  b.ok = false;
  EXPECT_FALSE(SpeedBetween(a, b, ScaleOf(ModelKind::KindTWA83N, 4000, 0), speed));
  EXPECT_FALSE(SpeedBetween(a, a, ScaleOf(ModelKind::KindRF71, 4096, 0), speed));
}

TEST(LiveSamples, ATurningShaftGivesItsSpeedAtEveryPoll) {
  for (const auto& c : {std::pair{1, 60.0}, {1, -45.0}, {0, 30.0}}) {
    BenchStation b(c.first);
    b.bench.SetSpeedRpm(c.second);
    b.Connect();
    b.Operate([&] { b.st.form.Image9.Click(); });
    b.RunFor(2000);
    const auto& samples = b.st.monitor.Samples;
    ASSERT_GE(samples.size(), 9u) << c.first;
    for (size_t i = 1; i < samples.size(); ++i) {
      ASSERT_TRUE(samples[i].ok);
      ASSERT_TRUE(samples[i].hasSpeed);
      EXPECT_NEAR(std::abs(samples[i].speed), std::abs(c.second), std::abs(c.second) * 0.01)
          << "entry " << c.first << " sample " << i;
    }
  }
}

TEST(LiveSamples, AFailedPollIsAFailedSampleAndTheNextHasNoSpeed) {
  BenchStation b(1);
  b.bench.SetSpeedRpm(60);
  b.Connect();
  b.Operate([&] { b.st.form.Image9.Click(); });
  b.RunFor(400);
  b.bench.ApplyFault("silent");
  b.RunFor(200);
  auto& samples = b.st.monitor.Samples;
  ASSERT_FALSE(samples.empty());
  EXPECT_FALSE(samples.back().ok);
  EXPECT_FALSE(samples.back().hasSpeed);
}

}  // namespace
}  // namespace enc::test
