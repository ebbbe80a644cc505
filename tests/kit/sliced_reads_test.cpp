#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/clock.h"
#include "kit/no_kit_driver.h"
#include "kit/sliced_reads.h"

namespace enc {
namespace {

// A driver whose read blocks, as a real one does: until the bytes it wants have come or its read
// timeout is up, on the virtual clock. Bytes come at a set time.
class BlockingKit : public NoKitDriver {
 public:
  BlockingKit(VirtualClock& clock, int64_t arrivalUs, uint32_t count)
      : clock_(clock), arrivalUs_(arrivalUs), count_(count) {}
  FtStatus SetTimeouts(FtHandle, uint32_t readMs, uint32_t) override {
    timeouts.push_back(readMs);
    readTimeoutMs_ = readMs;
    return FT_OK;
  }
  FtStatus Read(FtHandle, void*, uint32_t wanted, uint32_t* got) override {
    ++reads;
    const int64_t deadline = clock_.NowUs() + int64_t{readTimeoutMs_} * 1000;
    if (Waiting() == 0) clock_.AdvanceToUs(std::max(clock_.NowUs(), std::min(arrivalUs_, deadline)));
    if (Waiting() == 0) clock_.AdvanceToUs(deadline);
    const uint32_t there = Waiting();
    *got = std::min(wanted, there);
    taken_ += *got;
    lastReadEndUs = clock_.NowUs();
    return status;
  }
  std::vector<uint32_t> timeouts;
  int reads = 0;
  int64_t lastReadEndUs = -1;
  FtStatus status = FT_OK;

 private:
  uint32_t Waiting() const { return clock_.NowUs() >= arrivalUs_ ? count_ - taken_ : 0; }
  VirtualClock& clock_;
  int64_t arrivalUs_;
  uint32_t count_;
  uint32_t taken_ = 0;
  uint32_t readTimeoutMs_ = 300;
};

// Counts the moments a window could repaint (the clock's sleeps) and the time slept in them.
class CountingClock : public VirtualClock {
 public:
  void SleepMs(uint32_t ms) override {
    ++sleeps;
    sleptMs += ms;
    VirtualClock::SleepMs(ms);
  }
  int sleeps = 0;
  uint32_t sleptMs = 0;
};

// The caller's timeout stays the caller's; the driver waits at most a slice at a time.
TEST(SlicedReads, TheDriverWaitsInSlicesOfTheCallersTimeout) {
  struct Case {
    uint32_t callerMs;
    uint32_t driverMs;
  };
  for (const Case c : {Case{300, 10}, Case{5, 5}, Case{0, 1}, Case{10, 10}}) {
    VirtualClock clock;
    BlockingKit kit(clock, 0, 1);
    SlicedReads reads(kit, clock);
    reads.SetTimeouts(1, c.callerMs, 300);
    EXPECT_EQ(kit.timeouts, std::vector<uint32_t>{c.driverMs}) << c.callerMs;
  }
}

// A 41 ms wait for the answer is spent asleep in the driver, ten milliseconds at a time: the
// window is served between slices (five times), never in a loop of its own.
TEST(SlicedReads, AReadSleepsInTheDriverAndServesTheWindowBetweenSlices) {
  CountingClock clock;
  BlockingKit kit(clock, 41'000, 50);
  SlicedReads reads(kit, clock);
  reads.SetTimeouts(1, 300, 300);
  uint8_t buffer[50];
  uint32_t got = 0;
  ASSERT_EQ(reads.Read(1, buffer, 50, &got), FT_OK);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(kit.lastReadEndUs, 41'000);
  EXPECT_EQ(kit.reads, 5);
  EXPECT_EQ(clock.sleeps, 4);
  EXPECT_EQ(clock.sleptMs, 0u);
}

TEST(SlicedReads, AReadThatNeverFillsEndsAtTheReadTimeout) {
  CountingClock clock;
  BlockingKit kit(clock, 10'000'000, 50);
  SlicedReads reads(kit, clock);
  reads.SetTimeouts(1, 300, 300);
  uint8_t buffer[50];
  uint32_t got = 0;
  EXPECT_EQ(reads.Read(1, buffer, 50, &got), FT_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(kit.lastReadEndUs, 300'000);
  EXPECT_EQ(kit.reads, 30);
}

// Bytes that come in parts are gathered into the caller's buffer; a driver error ends the read
// with what had come.
TEST(SlicedReads, PartsAreGatheredAndAnErrorEndsTheRead) {
  VirtualClock clock;
  BlockingKit kit(clock, 0, 3);
  SlicedReads reads(kit, clock);
  reads.SetTimeouts(1, 50, 300);
  uint8_t buffer[8] = {};
  uint32_t got = 0;
  EXPECT_EQ(reads.Read(1, buffer, 8, &got), FT_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(clock.NowUs(), 50'000);

  BlockingKit failing(clock, 0, 3);
  failing.status = FT_IO_ERROR;
  SlicedReads failingReads(failing, clock);
  got = 0;
  EXPECT_EQ(failingReads.Read(1, buffer, 8, &got), FT_IO_ERROR);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(failing.reads, 1);
}

}  // namespace
}  // namespace enc
