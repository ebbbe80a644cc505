#include "sim/mpsse_chip.h"

#include <gtest/gtest.h>

#include <vector>

namespace enc::sim {
namespace {

// Records every pin change and answers data-in from a table of (from cycle, level).
struct Probe : PinDevice {
  struct Event {
    uint64_t cycle;
    PinState pins;
  };
  std::vector<Event> events;
  std::vector<std::pair<uint64_t, bool>> dataIn;  // level from that cycle on
  std::vector<uint64_t> sampledAt;
  void OnPins(uint64_t cycle, const PinState& pins) override { events.push_back({cycle, pins}); }
  bool DataIn(uint64_t cycle) override {
    sampledAt.push_back(cycle);
    // The line idles high when the table has no entry yet. The last matching entry wins, so dataIn
    // has to be filled in ascending order of cycle.
    bool level = true;
    for (const auto& [from, l] : dataIn) {
      if (cycle >= from) level = l;
    }
    return level;
  }
};

struct ChipFixture : ::testing::Test {
  VirtualClock clock;
  MpsseChip chip{clock};
  Probe probe;
  void SetUp() override {
    chip.Attach(&probe);
    chip.SetMpsseMode(true);
  }
  void Run(std::vector<uint8_t> bytes) { chip.Execute(bytes.data(), bytes.size()); }
  // 60 MHz base, divisor, and SK/DO/CS driven with SK and DO high.
  void SetUpClock(uint16_t divisor) {
    // The divisor goes out low byte first: 299 is 0x012B, sent as 0x2B 0x01. The pin command 0x80
    // takes a value and then a direction, here 0x03 and 0x0B. Its pin change is cleared from the
    // record below, or it would shift the indices the tests use.
    Run({0x8A, 0x86, static_cast<uint8_t>(divisor & 0xFF), static_cast<uint8_t>(divisor >> 8), 0x80,
         0x03, 0x0B});
    probe.events.clear();
  }
};

// A bit takes 2 * (1 + divisor) cycles, and five times as many while the divide-by-5 is on: 299
// gives 600 or 3000, 936 gives 1874, and 0 gives the shortest period of 2.
TEST_F(ChipFixture, BitPeriodFollowsDivisorAndBase) {
  struct Case {
    uint16_t divisor;
    bool divideBy5Off;
    uint64_t period;
  } cases[] = {{299, true, 600}, {936, true, 1874}, {299, false, 3000}, {0, true, 2}};
  for (const Case& c : cases) {
    // Reset turns the divide-by-5 back on, so a case without 0x8A does not inherit the previous
    // case's setting. It also leaves MPSSE mode, which has to be entered again before the chip
    // runs anything.
    chip.Reset();
    chip.SetMpsseMode(true);
    if (c.divideBy5Off) Run({0x8A});
    Run({0x86, static_cast<uint8_t>(c.divisor & 0xFF), static_cast<uint8_t>(c.divisor >> 8)});
    EXPECT_EQ(chip.BitPeriodCycles(), c.period) << c.divisor;
  }
}

TEST_F(ChipFixture, ByteOutChangesDataOnFallingEdgeMsbFirst) {
  SetUpClock(299);
  const uint64_t start = chip.NowCycle();
  Run({0x11, 0x00, 0x00, 0xA5});
  // Per bit: SK low with DO = bit at the bit start, SK high at half a period.
  ASSERT_EQ(probe.events.size(), 17u);
  for (int bit = 0; bit < 8; ++bit) {
    const auto& low = probe.events[2 * bit];
    const auto& high = probe.events[2 * bit + 1];
    const bool expected = (0xA5 >> (7 - bit)) & 1;
    EXPECT_EQ(low.cycle, start + 600u * bit) << bit;
    EXPECT_FALSE(low.pins.Clock()) << bit;
    EXPECT_EQ(low.pins.DataOut(), expected) << bit;
    EXPECT_EQ(high.cycle, start + 600u * bit + 300) << bit;
    EXPECT_TRUE(high.pins.Clock()) << bit;
    EXPECT_EQ(high.pins.DataOut(), expected) << bit;
  }
  EXPECT_EQ(probe.events.back().cycle, start + 8 * 600u);
  EXPECT_FALSE(probe.events.back().pins.Clock());
  EXPECT_EQ(chip.NowCycle(), start + 8 * 600u);
}

TEST_F(ChipFixture, ByteOutLengthFieldCountsBytes) {
  SetUpClock(936);
  const uint64_t start = chip.NowCycle();
  // The length field holds the number of bytes less one, low byte first, so 0x02 0x00 announces
  // three. A miscount would run data as commands or swallow the 0x20. The total is four bytes:
  // three out and one in.
  Run({0x11, 0x02, 0x00, 0xFF, 0x00, 0xFF, 0x20, 0x00, 0x00});
  EXPECT_EQ(chip.NowCycle(), start + 3 * 8 * 1874u + 8 * 1874u);
  EXPECT_EQ(chip.ReceiveQueue().size(), 1u);  // the 0x20 after the three data bytes ran too
}

TEST_F(ChipFixture, ReleasedDataOutIsNotDriven) {
  SetUpClock(299);
  Run({0x80, 0x00, 0x01});  // only SK an output
  probe.events.clear();
  Run({0x11, 0x00, 0x00, 0x00});
  for (const auto& e : probe.events) {
    // The byte sent is 0x00, yet the line reads high throughout: with its direction bit clear, DO
    // is released and its level no longer follows the data.
    EXPECT_TRUE(e.pins.DataOut());
    EXPECT_FALSE(e.pins.DataOutDriven());
  }
}

TEST_F(ChipFixture, ByteInSamplesOnRisingEdges) {
  SetUpClock(299);
  const uint64_t start = chip.NowCycle();
  // Line low during bits 1 and 6 (0-based from the MSB): expected 1011 1101 = 0xBD.
  for (int bit = 0; bit < 8; ++bit) {
    const bool level = bit != 1 && bit != 6;
    probe.dataIn.push_back({start + 600u * bit, level});
  }
  Run({0x20, 0x00, 0x00});
  ASSERT_EQ(chip.ReceiveQueue().size(), 1u);
  EXPECT_EQ(chip.ReceiveQueue().front(), 0xBD);
  ASSERT_EQ(probe.sampledAt.size(), 8u);
  // The line changes at the start of a bit and is sampled half a period later, 300 of 600 cycles,
  // when the level has long been stable.
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(probe.sampledAt[bit], start + 600u * bit + 300);
  EXPECT_FALSE(chip.Pins().Clock());
}

// A device that follows only the clock's rises is told each rise once, with the pins and at the
// cycle a device told of every pin change sees that rise, and it is sampled at the same cycles;
// beside a device that wants every change, both get every change.
TEST(ClockRises, ARiseOnlyDeviceSeesTheRisesEveryChangeShows) {
  struct RiseProbe : Probe {
    bool FollowsClockRisesOnly() const override { return true; }
    std::vector<Event> rises;
    void OnClockRise(uint64_t cycle, const PinState& pins) override {
      rises.push_back({cycle, pins});
    }
  };
  const auto risesOf = [](const std::vector<Probe::Event>& events) {
    std::vector<Probe::Event> rises;
    bool clock = false;
    for (const Probe::Event& e : events) {
      if (e.pins.Clock() && !clock) rises.push_back(e);
      clock = e.pins.Clock();
    }
    return rises;
  };
  // The clock rests low between commands, so every rise is a clocked bit's.
  const std::vector<uint8_t> script = {0x8A, 0x86, 0x2B, 0x01, 0x80, 0x0A, 0x0B,  // SK, DO driven
                                       0x11, 0x02, 0x00, 0xA5, 0x0F, 0x3C,        // 3 bytes out
                                       0x20, 0x01, 0x00,                          // 2 bytes in
                                       0x80, 0x08, 0x09,                          // DO released
                                       0x11, 0x00, 0x00, 0x5A, 0x20, 0x00, 0x00};
  const auto play = [&script](MpsseChip& chip, Probe& device) {
    chip.Attach(&device);
    chip.SetMpsseMode(true);
    chip.Execute(script.data(), script.size());
  };
  VirtualClock clockA, clockB;
  MpsseChip everyChange(clockA), risesOnly(clockB);
  Probe all;
  RiseProbe rise;
  play(everyChange, all);
  play(risesOnly, rise);

  const std::vector<Probe::Event> expected = risesOf(all.events);
  ASSERT_EQ(expected.size(), 8u * 7);
  ASSERT_EQ(rise.rises.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rise.rises[i].cycle, expected[i].cycle) << i;
    EXPECT_EQ(rise.rises[i].pins.lowValue, expected[i].pins.lowValue) << i;
    EXPECT_EQ(rise.rises[i].pins.lowDirection, expected[i].pins.lowDirection) << i;
  }
  EXPECT_EQ(rise.sampledAt, all.sampledAt);
  EXPECT_EQ(risesOnly.NowCycle(), everyChange.NowCycle());
  EXPECT_EQ(risesOnly.ReceiveQueue(), everyChange.ReceiveQueue());
  // The rest low after the bytes and the pin commands come as pin changes.
  EXPECT_FALSE(rise.events.empty());
  EXPECT_FALSE(rise.events.back().pins.Clock());

  // Beside a device that wants every change, the rise-only one gets every change too.
  Probe other;
  risesOnly.Attach(&other);
  rise.rises.clear();
  rise.events.clear();
  risesOnly.Execute(script.data() + 7, 6);
  EXPECT_TRUE(rise.rises.empty());
  EXPECT_EQ(rise.events.size(), other.events.size());
  EXPECT_EQ(risesOf(rise.events).size(), 24u);
}

TEST_F(ChipFixture, DataInIsWiredAndOverDevices) {
  Probe other;
  other.dataIn.push_back({0, false});
  SetUpClock(299);
  Run({0x20, 0x00, 0x00});
  chip.Attach(&other);
  // Two bytes are read while both devices are attached. The probe answers high and the other one
  // low, and a single low device pulls the shared line down, so both bytes are 0x00. With the
  // single reads before and after, that makes four bytes.
  Run({0x20, 0x01, 0x00});
  chip.Detach(&other);
  chip.Detach(&probe);
  Run({0x20, 0x00, 0x00});  // no device: pull-up
  ASSERT_EQ(chip.ReceiveQueue().size(), 4u);
  EXPECT_EQ(chip.ReceiveQueue()[0], 0xFF);
  EXPECT_EQ(chip.ReceiveQueue()[1], 0x00);
  EXPECT_EQ(chip.ReceiveQueue()[2], 0x00);
  EXPECT_EQ(chip.ReceiveQueue()[3], 0xFF);
}

TEST_F(ChipFixture, PinCommandsTakeFixedTimeAndReportChanges) {
  clock.AdvanceUs(1000);
  Run({0x80, 0x0B, 0x0B, 0x80, 0x0B, 0x0B, 0x82, 0x04, 0xFF});
  ASSERT_EQ(probe.events.size(), 2u);  // the repeated command changes nothing
  // 1000 us at 60 cycles each. The chip had fallen behind the clock and starts from the clock's
  // time.
  EXPECT_EQ(probe.events[0].cycle, 60000u);
  EXPECT_EQ(probe.events[0].pins.lowValue, 0x0B);
  // The repeated command causes no event but still takes its time, so the third command starts two
  // command times in.
  EXPECT_EQ(probe.events[1].cycle, 60000u + 2 * kPinCommandCycles);
  EXPECT_TRUE(probe.events[1].pins.CalibrationLine());
  EXPECT_EQ(chip.NowCycle(), 60000u + 3 * kPinCommandCycles);
}

TEST_F(ChipFixture, ChipAheadOfClockContinuesWhereItIs) {
  SetUpClock(936);
  Run({0x11, 0x00, 0x00, 0x00});
  const uint64_t busyUntil = chip.NowCycle();
  Run({0x80, 0x00, 0x0B});
  // The clock has not moved while the byte took 8 * 1874 = 14992 cycles, so the next command
  // starts where the chip stopped. Once the clock has overtaken the chip, as after the 10 ms
  // below, the clock's time counts.
  EXPECT_EQ(probe.events.back().cycle, busyUntil);
  clock.AdvanceUs(10000);
  Run({0x80, 0x01, 0x0B});
  EXPECT_EQ(probe.events.back().cycle, 10000u * kCyclesPerUs);
}

TEST_F(ChipFixture, InvalidCommandsAreEchoed) {
  // An unknown opcode is answered with 0xFA and the opcode itself, and parsing goes on with the
  // next byte. The valid divisor command in between is not echoed and still takes effect: 0x2B
  // 0x01 is 299.
  Run({0xAA, 0x86, 0x2B, 0x01, 0xAB, 0x42});
  const std::deque<uint8_t> expected{0xFA, 0xAA, 0xFA, 0xAB, 0xFA, 0x42};
  EXPECT_EQ(chip.ReceiveQueue(), expected);
  EXPECT_EQ(chip.Divisor(), 299u);
  chip.ReceiveQueue().clear();
  chip.silentEcho = true;
  Run({0xAA});
  EXPECT_TRUE(chip.ReceiveQueue().empty());
}

TEST_F(ChipFixture, NothingRunsOutsideMpsseMode) {
  chip.SetMpsseMode(false);
  Run({0xAA, 0x80, 0x0B, 0x0B});
  EXPECT_TRUE(chip.ReceiveQueue().empty());
  EXPECT_TRUE(probe.events.empty());
  EXPECT_TRUE(chip.executed.empty());
}

TEST_F(ChipFixture, CommandSplitOverTwoWritesRunsWhenComplete) {
  Run({0x80, 0x0B});
  EXPECT_TRUE(probe.events.empty());
  // The first byte completes the waiting pin command. The 0x11 after it announces two data bytes
  // but has one, so it waits in turn until the last Run delivers the other.
  Run({0x0B, 0x11, 0x01, 0x00, 0x00});
  EXPECT_EQ(chip.Pins().lowValue & 0x08, 0x08);
  const size_t before = probe.events.size();
  Run({0x00});
  EXPECT_GT(probe.events.size(), before);
  const std::vector<uint8_t> expected{0x80, 0x0B, 0x0B, 0x11, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(chip.executed, expected);
}

TEST_F(ChipFixture, ResetReleasesPinsAndKeepsWaitingBytes) {
  SetUpClock(299);
  Run({0xAA, 0x82, 0x04, 0xFF, 0x80, 0x0B});  // last command incomplete
  chip.Reset();
  EXPECT_FALSE(chip.MpsseMode());
  EXPECT_EQ(chip.Pins().lowDirection, 0);
  EXPECT_EQ(chip.Pins().highDirection, 0);
  EXPECT_EQ(chip.Divisor(), 0u);
  EXPECT_TRUE(chip.DivideBy5());
  // The two bytes are the echo of 0xAA, which a reset leaves for the host to read. The incomplete
  // 0x80 is dropped; had it stayed, the 0xAB below would be taken as its direction byte and not
  // echoed.
  EXPECT_EQ(chip.ReceiveQueue().size(), 2u);
  chip.SetMpsseMode(true);
  Run({0xAB});  // the forgotten half command does not swallow it
  EXPECT_EQ(chip.ReceiveQueue().size(), 4u);
}

}  // namespace
}  // namespace enc::sim

namespace enc::sim {
namespace {

// The record of executed bytes keeps the latest bytes within its limit, in the order they ran, the
// newest command last; off, it records nothing.
TEST_F(ChipFixture, TheExecutedRecordIsBoundedAndCanBeOff) {
  chip.executedLimit = 64;
  for (int i = 0; i < 100; ++i) Run({0x80, static_cast<uint8_t>(i), 0x0B});
  // A hundred commands of three bytes make 300. The record may be trimmed in larger pieces, so
  // anything from half the limit up to the limit is accepted, but kept and dropped bytes must add
  // up to 300.
  EXPECT_LE(chip.executed.size(), 64u);
  EXPECT_GE(chip.executed.size(), 32u);
  EXPECT_EQ(chip.executedDropped + chip.executed.size(), 300u);
  const std::vector<uint8_t> last(chip.executed.end() - 3, chip.executed.end());
  EXPECT_EQ(last, (std::vector<uint8_t>{0x80, 99, 0x0B}));

  chip.executed.clear();
  chip.recordExecuted = false;
  Run({0x80, 0x01, 0x0B});
  EXPECT_TRUE(chip.executed.empty());
  // With recording off the command still runs, as the pin value shows.
  EXPECT_EQ(chip.Pins().lowValue, 0x01);
}

}  // namespace
}  // namespace enc::sim
