/*
 * Checks that Dispatcher runs timer ticks and event handlers one at a time on a VirtualClock.
 * RunFor and RunUntil move the clock on and fire timers as they fall due, FireDue fires what is
 * due now, and Run executes a handler unless another is running. Slow handlers are played by
 * SleepMs on the same clock, so times and counts are exact.
 */
#include "form/dispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/clock.h"

namespace enc {
namespace {

struct Timers {
  VirtualClock clock;
  // Members are built in order of declaration, and d needs a clock that already exists.
  Dispatcher d{clock};
  Timer a{"A", nullptr};
  Timer b{"B", nullptr};
  Timers() {
    d.AddTimer(&a);
    d.AddTimer(&b);
  }
};

TEST(Dispatcher, TicksComeAtTheirIntervalOnVirtualTime) {
  Timers t;
  t.a.Interval = 200;
  std::vector<int64_t> at;
  t.a.OnTimer = [&] { at.push_back(t.clock.NowMs()); };
  t.a.SetEnabled(true);
  t.d.RunFor(1000);
  // The first tick comes one interval after enabling, and a tick due exactly at the end of the run
  // still counts.
  EXPECT_EQ(at, (std::vector<int64_t>{200, 400, 600, 800, 1000}));
  EXPECT_EQ(t.clock.NowMs(), 1000);
}

TEST(Dispatcher, ALongTickIsFollowedAtOnceAndTicksNeverOverlap) {
  Timers t;
  t.a.Interval = 100;
  t.b.Interval = 10;
  std::string order;
  bool inTick = false;
  t.a.OnTimer = [&] {
    EXPECT_FALSE(inTick);
    inTick = true;
    order += "a";
    t.clock.SleepMs(250);
    inTick = false;
  };
  t.b.OnTimer = [&] {
    EXPECT_FALSE(inTick);
    order += "b";
  };
  t.a.SetEnabled(true);
  t.b.SetEnabled(true);
  t.d.RunFor(120);
  // b ticks every 10 ms until a's tick at 100 blocks for 250 ms; then b follows at once.
  EXPECT_EQ(order.substr(0, 11), "bbbbbbbbbab");
}

TEST(Dispatcher, AHandlerRunningKeepsOtherEventsAndTicksOut) {
  Timers t;
  t.a.Interval = 10;
  int ticks = 0;
  t.a.OnTimer = [&] { ++ticks; };
  t.a.SetEnabled(true);
  bool nestedRan = true;
  t.d.Run([&] {
    t.clock.SleepMs(50);
    // The timer is 50 ms behind by now, yet a running handler lets neither ticks nor a nested Run
    // through.
    EXPECT_EQ(t.d.FireDue(), 0);
    nestedRan = t.d.Run([] {});
  });
  EXPECT_FALSE(nestedRan);
  EXPECT_EQ(ticks, 0);
  // The missed intervals collapse into a single tick.
  EXPECT_EQ(t.d.FireDue(), 1);
}

TEST(Dispatcher, DisablingInATickStopsTheTimer) {
  Timers t;
  t.a.Interval = 100;
  int ticks = 0;
  t.a.OnTimer = [&] {
    if (++ticks == 3) t.a.SetEnabled(false);
  };
  t.a.SetEnabled(true);
  t.d.RunFor(2000);
  EXPECT_EQ(ticks, 3);
}

TEST(Dispatcher, RunUntilStopsAtTheCondition) {
  Timers t;
  t.a.Interval = 100;
  int ticks = 0;
  t.a.OnTimer = [&] { ++ticks; };
  t.a.SetEnabled(true);
  EXPECT_TRUE(t.d.RunUntil([&] { return ticks == 4; }, 10000));
  EXPECT_EQ(t.clock.NowMs(), 400);
  EXPECT_FALSE(t.d.RunUntil([] { return false; }, 50));
}

}  // namespace
}  // namespace enc
