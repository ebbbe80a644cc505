#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "kit/clock.h"
#include "kit/no_kit_driver.h"
#include "kit/sliced_reads.h"

namespace enc {
namespace {

// Bytes that arrive at a set virtual time; a read takes what is there.
class ArrivingBytes : public NoKitDriver {
 public:
  ArrivingBytes(VirtualClock& clock, int64_t arrivalUs, uint32_t count)
      : clock_(clock), arrivalUs_(arrivalUs), count_(count) {}
  FtStatus GetQueueStatus(FtHandle, uint32_t* waiting) override {
    ++polls;
    *waiting = clock_.NowUs() >= arrivalUs_ ? count_ : 0;
    return FT_OK;
  }
  FtStatus Read(FtHandle, void*, uint32_t wanted, uint32_t* got) override {
    readAtUs = clock_.NowUs();
    *got = clock_.NowUs() >= arrivalUs_ ? std::min(wanted, count_) : 0;
    return FT_OK;
  }
  int polls = 0;
  int64_t readAtUs = -1;

 private:
  VirtualClock& clock_;
  int64_t arrivalUs_;
  uint32_t count_;
};

// Counts the slices the read waits in: each is a moment the window can repaint.
class CountingClock : public VirtualClock {
 public:
  void SleepMs(uint32_t ms) override {
    ++sleeps;
    longest = std::max(longest, ms);
    VirtualClock::SleepMs(ms);
  }
  int sleeps = 0;
  uint32_t longest = 0;
};

TEST(SlicedReads, AReadWaitsInShortSlicesUntilTheBytesHaveArrived) {
  CountingClock clock;
  ArrivingBytes kit(clock, 41'000, 50);
  SlicedReads reads(kit, clock);
  uint8_t buffer[50];
  uint32_t got = 0;
  ASSERT_EQ(reads.Read(1, buffer, 50, &got), FT_OK);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(kit.readAtUs, 41'000);
  EXPECT_EQ(clock.longest, 1u);
  EXPECT_GE(clock.sleeps, 41);
}

TEST(SlicedReads, AReadThatNeverFillsEndsAtTheReadTimeout) {
  CountingClock clock;
  ArrivingBytes kit(clock, 10'000'000, 50);
  SlicedReads reads(kit, clock);
  reads.SetTimeouts(1, 300, 300);
  uint8_t buffer[50];
  uint32_t got = 0;
  reads.Read(1, buffer, 50, &got);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(kit.readAtUs, 300'000);
}

}  // namespace
}  // namespace enc
