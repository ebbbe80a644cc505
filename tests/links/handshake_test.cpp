// The command handshakes and the clearing of the status words, against the simulated encoders on
// the virtual clock.
#include "links/handshake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/links/link_fixture.h"

namespace enc {
namespace {

using test::LinkBench;
using Bytes = std::vector<uint8_t>;

// The handshake's own waits since a start: the virtual time that passed less the time the kit's
// calls took on the line.
struct Waits {
  // Takes both start values at construction, so it has to be made after the bench is set up and
  // right before the call to be timed.
  Waits(sim::SimKit& simKit, const Clock& virtualClock)
      : kit(simKit),
        clock(virtualClock),
        startUs(virtualClock.NowUs()),
        lineStartUs(simKit.LineTimeUs()) {}
  explicit Waits(LinkBench& b) : Waits(b.bench.Kit(), b.clock) {}
  // Line time is taken off as a difference too, so traffic from before the start does not count.
  // The division drops any part of a millisecond.
  int64_t Ms() const {
    return (clock.NowUs() - startUs - (kit.LineTimeUs() - lineStartUs)) / 1000;
  }
  // Held by reference, so the simulator and the clock must outlive this object.
  sim::SimKit& kit;
  const Clock& clock;
  int64_t startUs;
  int64_t lineStartUs;
};

// Eleven polls without a ready answer take 1100 ms, so a poll costs 100 ms. In the last row one
// poll succeeds before the activate and eleven fail after it: 12 * 100 ms, plus 200 ms of other
// waiting, gives 1400. The saves, written as 4, must not go out unless the encoder is ready again
// after the activate.
TEST(CommandApplyStore, OutcomesOfTheHandshake) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    bool result;
    Bytes commandWrites;
    size_t polls;
    int64_t ms;
  };
  const Case cases[] = {
      {"ready at once", {}, true, {2, 4, 4}, 2, 800},
      {"never ready", {"busy"}, false, {}, 11, 1100},
      {"silent", {"silent"}, false, {}, 11, 1100},
      // The poll and the write of 2 are answered, then the encoder says nothing more.
      {"silent after the activate", {"silent-after=2"}, false, {2}, 12, 1400},
  };
  for (const Case& c : cases) {
    LinkBench b;
    // Asserted so that a fault the bench does not accept stops the test instead of leaving a
    // healthy encoder.
    for (const auto& f : c.faults) ASSERT_TRUE(b.bench.ApplyFault(f)) << f;
    const Waits waits(b);
    EXPECT_EQ(CommandApplyStore(b.st), c.result) << c.name;
    EXPECT_EQ(b.Pulse().CommandWrites(), c.commandWrites) << c.name;
    EXPECT_EQ(b.Traced("read", reg::kCommandRegister).size(), c.polls) << c.name;
    EXPECT_EQ(waits.Ms(), c.ms) << c.name;
  }
}

// The three command writes are the activate and then the two saves, so entries 1 and 2 are the
// ones whose distance matters.
TEST(CommandApplyStore, SavesTwoHundredMillisecondsApartAndStores) {
  LinkBench b;
  ASSERT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, 2048));
  ASSERT_TRUE(CommandApplyStore(b.st));
  const auto writes = b.Traced("write", reg::kCommandRegister);
  ASSERT_EQ(writes.size(), 3u);
  // 200 ms of waits and the second save's write frame on the line (40.73 ms).
  EXPECT_NEAR(writes[2].timeUs - writes[1].timeUs, 240'729, 1);
  EXPECT_EQ(b.Pulse().Stored16(reg::kResolution), 2048);
}

TEST(CommandApplyStore, PollsOnWhileTheEncoderIsBusy) {
  LinkBench b;
  // A command written just before keeps the encoder busy for the first poll.
  ASSERT_TRUE(PulseWrite(b.st, reg::kWrite8, reg::kCommandRegister, reg::kCommandActivate));
  // Made after the extra command, whose own time must not count. The busy poll adds 100 ms to the
  // usual 800.
  const Waits waits(b);
  EXPECT_TRUE(CommandApplyStore(b.st));
  EXPECT_EQ(b.Traced("read", reg::kCommandRegister).size(), 3u);
  // The last poll's value stays in the station, and 0 is what a ready encoder gave.
  EXPECT_EQ(b.st.handshake.CommandValue, 0);
  EXPECT_EQ(waits.Ms(), 900);
  EXPECT_EQ(b.Pulse().CommandWrites(), (Bytes{2, 2, 4, 4}));
}

// A failed activate does not fail the handshake: both saves still go out and the result is true.
// The time is 100 ms short of the full 800, the cost of one poll.
TEST(CommandApplyStore, AFailedActivateGoesStraightToTheSaves) {
  VirtualClock clock;
  sim::SimBench bench(clock, 1);
  test::FailingWrites driver(bench.Kit());
  Station st(clock, driver);
  ASSERT_TRUE(test::OpenKit(st, KitType::PulseLink));
  // Driver writes: 1-2 the poll's frame and sampling, 3 the activate.
  driver.FailWrites({3}, FT_IO_ERROR);
  const Waits waits(bench.Kit(), clock);
  EXPECT_TRUE(CommandApplyStore(st));
  EXPECT_EQ(bench.Pulse()->CommandWrites(), (Bytes{4, 4}));
  EXPECT_EQ(waits.Ms(), 700);
}

// The caller owns the count and WaitReady goes on from it. Starting at 9, two busy polls bring it
// to 11, where it gives up; a second call with the same variable therefore gets only what the
// first one left.
TEST(WaitReady, SharesItsAttemptsWithinOneHandshake) {
  LinkBench b;
  b.bench.ApplyFault("busy");
  int attempts = 9;
  EXPECT_FALSE(WaitReady(b.st, attempts));
  EXPECT_EQ(attempts, 11);
  EXPECT_EQ(b.Traced("read", reg::kCommandRegister).size(), 2u);
  EXPECT_EQ(b.st.handshake.CommandValue, 1);
}

// Gives no result, so the outcome is read from the encoder. A ready one costs a 100 ms poll and
// 200 ms more; a busy one uses up eleven polls and gets no command.
TEST(CommandApply, WritesActivateOnlyWhenReady) {
  struct Case {
    const char* name;
    const char* fault;
    Bytes commandWrites;
    int64_t ms;
  };
  const Case cases[] = {
      {"ready", nullptr, {2}, 300},
      {"never ready", "busy", {}, 1100},
  };
  for (const Case& c : cases) {
    LinkBench b;
    if (c.fault != nullptr) b.bench.ApplyFault(c.fault);
    const Waits waits(b);
    CommandApply(b.st);
    EXPECT_EQ(b.Pulse().CommandWrites(), c.commandWrites) << c.name;
    EXPECT_EQ(waits.Ms(), c.ms) << c.name;
  }
}

TEST(I2cCommandPulse, WritesTheValueThenZeroThreeHundredMillisecondsLater) {
  LinkBench b(0);
  EXPECT_TRUE(I2cCommandPulse(b.st, reg::kTwCommandStoreAll));
  EXPECT_EQ(b.TwoWire().CommandWrites(), (Bytes{4, 0}));
  const auto writes = b.Traced("write-stop", reg::kTwCommand);
  ASSERT_EQ(writes.size(), 2u);
  // 300 ms between the two, plus the 2 ms every bus operation waits first, plus the second
  // transaction on the line (0.36 ms at 100 kHz).
  EXPECT_NEAR(writes[1].timeUs - writes[0].timeUs, 302'362, 1);
}

// The failed write still appears in the trace, hence one entry. Only the 2 ms before a bus
// operation pass, so the 300 ms wait and the write of zero are both skipped.
TEST(I2cCommandPulse, AFailedFirstWriteSendsNothingMore) {
  LinkBench b(0);
  b.bench.Kit().Faults().callStatus["Write"] = FT_IO_ERROR;
  const Waits waits(b);
  EXPECT_FALSE(I2cCommandPulse(b.st, reg::kTwCommandStore));
  EXPECT_EQ(b.Traced("write-stop", reg::kTwCommand).size(), 1u);
  EXPECT_EQ(waits.Ms(), 2);
}

// Each pass reads the status word, so its reads count the passes. A raised word takes a second
// pass to confirm that it is clear, even when only the error word was set. A word that refuses to
// clear ends the loop after six passes with its value still standing.
TEST(ClearStatusWords, PassesOverTheWords) {
  struct Case {
    const char* name;
    uint16_t status;
    uint16_t errors;
    const char* fault;
    size_t statusReads;
    uint16_t finalStatus;
    uint16_t finalErrors;
  };
  const Case cases[] = {
      {"nothing raised", 0, 0, nullptr, 1, 0, 0},
      {"both words raised", 0x0001, 0x0100, nullptr, 2, 0, 0},
      {"errors only", 0, 0x0004, nullptr, 2, 0, 0},
      {"a word that never clears", 0x0800, 0, "refuse-write=0x809A", 6, 0x0800, 0},
  };
  for (const Case& c : cases) {
    LinkBench b;
    b.Pulse().RaiseStatus(c.status);
    b.Pulse().RaiseErrors(c.errors);
    if (c.fault != nullptr) {
      ASSERT_TRUE(b.bench.ApplyFault(c.fault));
    }
    ClearStatusWords(b.st);
    EXPECT_EQ(b.Traced("read", reg::kStatusWord).size(), c.statusReads) << c.name;
    // The station's copies and the encoder's registers are compared separately, since a copy could
    // be out of date.
    EXPECT_EQ(b.st.handshake.PulseStatus, c.finalStatus) << c.name;
    EXPECT_EQ(b.st.handshake.PulseErrors, c.finalErrors) << c.name;
    EXPECT_EQ(b.Pulse().Reg16(reg::kStatusWord), c.finalStatus) << c.name;
    EXPECT_EQ(b.Pulse().Reg16(reg::kErrorWord), c.finalErrors) << c.name;
  }
}

// Even with nothing to clear both words are read, the status word first.
TEST(ClearStatusWords, NothingRaisedTakesOneWaitAndTwoReads) {
  LinkBench b;
  const Waits waits(b);
  ClearStatusWords(b.st);
  EXPECT_EQ(waits.Ms(), 300);
  ASSERT_EQ(b.st.trace.entries.size(), 2u);
  EXPECT_EQ(b.st.trace.entries[0].address, reg::kStatusWord);
  EXPECT_EQ(b.st.trace.entries[1].address, reg::kErrorWord);
}

TEST(ClearStatusWords, AClearedWordIsStored) {
  LinkBench b;
  b.Pulse().RaiseStatus(0x0008);
  ClearStatusWords(b.st);
  EXPECT_EQ(b.Traced("write", reg::kStatusWord).size(), 1u);
  // The word is looked at after a power cycle, so clearing it only in the running encoder is not
  // enough.
  b.bench.PowerCycle();
  EXPECT_EQ(b.Pulse().Reg16(reg::kStatusWord), 0);
}

// A failed read leaves the old 0x0002 in place, and as that is not zero the loop runs its full six
// passes. The error word is not read in a pass whose status read has failed.
TEST(ClearStatusWords, AFailedReadKeepsTheOlderValueForTheLoopTest) {
  LinkBench b;
  b.st.handshake.PulseStatus = 0x0002;
  b.bench.ApplyFault("silent");
  ClearStatusWords(b.st);
  EXPECT_EQ(b.Traced("read", reg::kStatusWord).size(), 6u);
  EXPECT_EQ(b.Traced("read", reg::kErrorWord).size(), 0u);
  EXPECT_EQ(b.st.handshake.PulseStatus, 0x0002);
}

}  // namespace
}  // namespace enc
