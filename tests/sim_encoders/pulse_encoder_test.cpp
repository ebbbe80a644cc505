// The simulated pulse-link encoder seen through the pulse link: power-on registers per catalogue
// entry, the command register's busy time, storing and power cycling, the position, the
// interpolator's calibration and the injected faults.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit_link.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "tests/links/link_fixture.h"

namespace enc {
namespace {

using test::LinkBench;

// A failed read becomes nullopt instead of whatever an earlier read left in PulseValue. Comparing
// an empty optional with an expected number is false, so a lost answer fails an EXPECT_EQ by
// itself, without a separate check.
std::optional<uint16_t> Read(LinkBench& b, uint8_t command, uint16_t address) {
  if (!PulseRead(b.st, command, address)) return std::nullopt;
  return b.st.pulse.PulseValue;
}
std::optional<uint16_t> Read16(LinkBench& b, uint16_t address) {
  return Read(b, reg::kRead16, address);
}
std::optional<uint16_t> Read8(LinkBench& b, uint16_t address) {
  return Read(b, reg::kRead8, address);
}
// The low word has to be read first: that read latches the high word, so both halves belong to the
// same moment. In the other order a carry between the two reads could pair a new half with an old
// one. Low 0xF000 and high 0xFFFF give 0xFFFFF000.
std::optional<uint32_t> Position(LinkBench& b) {
  const auto low = Read16(b, reg::kPositionLow);
  const auto high = Read16(b, reg::kPositionHigh);
  if (!low || !high) return std::nullopt;
  return (uint32_t{*high} << 16) | *low;
}

TEST(SimPulseEncoder, PowerOnRegistersFitTheCatalogueEntry) {
  struct Case {
    int entry;
    uint16_t resolution;
    uint8_t direction;
    uint8_t filter;
  };
  const Case cases[] = {{1, 4096, 0x26, 26}, {2, 4096, 0x26, 26}, {3, 1000, 0x27, 48},
                        {4, 1000, 0x27, 48}, {5, 1000, 0x27, 48}, {6, 1000, 0x27, 48}};
  for (const Case& c : cases) {
    // A fresh bench per entry keeps one entry's registers out of the next. The entry number is
    // streamed into each expectation, since the loop would otherwise hide which entry failed.
    LinkBench b(c.entry);
    EXPECT_EQ(Read16(b, reg::kResolution), c.resolution) << c.entry;
    EXPECT_EQ(Read8(b, reg::kDirectionCode), c.direction) << c.entry;
    EXPECT_EQ(Read8(b, reg::kEdgeDistanceFilter), c.filter) << c.entry;
    EXPECT_EQ(Read8(b, reg::kIndexLength), 0) << c.entry;
    EXPECT_EQ(Read16(b, reg::kStatusWord), 0) << c.entry;
    EXPECT_EQ(Read16(b, reg::kErrorWord), 0) << c.entry;
    EXPECT_EQ(Read8(b, reg::kCommandRegister), 0) << c.entry;
  }
}

TEST(SimPulseEncoder, ARotaryEncoderLeavesTheFactoryWithTheInterpolatorImage) {
  const std::array<uint8_t, 36> image = {0x01, 0x00, 0x00, 0x10, 0x08, 0x00, 0x6C, 0x05, 0x87,
                                         0x00, 0x00, 0x00, 0x20, 0x00, 0x26, 0x00, 0x00, 0x1A,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00,
                                         0x00, 0x0A, 0x0A, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x00};
  LinkBench b;
  // Both ends of the address range are included, and the offset from kImageFirst is the index into
  // the image. The range must therefore not grow beyond the 36 bytes listed, or the index runs off
  // the array.
  for (uint16_t a = reg::kImageFirst; a <= reg::kImageLast; ++a) {
    EXPECT_EQ(Read8(b, a), image[a - reg::kImageFirst]) << std::hex << a;
  }
}

TEST(SimPulseEncoder, CommandRegisterIsBusyForAWhileAfterActivateAndSave) {
  struct Case {
    uint8_t value;
    bool busy;
  };
  const Case cases[] = {
      {reg::kCommandActivate, true}, {reg::kCommandSave, true}, {0, false}, {7, false}};
  for (const Case& c : cases) {
    LinkBench b;
    // The encoder's own busy time to the millisecond: frames that take no time on the line.
    b.bench.Kit().Timing().lineTime = false;
    ASSERT_TRUE(PulseWrite(b.st, reg::kWrite8, reg::kCommandRegister, c.value));
    const auto atOnce = Read8(b, reg::kCommandRegister);
    // The value is dereferenced on the next line, which is undefined for an empty optional, so a
    // failed read has to end the test here.
    ASSERT_TRUE(atOnce.has_value());
    EXPECT_EQ(*atOnce != 0, c.busy) << int{c.value};
    // 149 ms and then 1 ms more bracket the end of the busy time: the register is still non-zero
    // at 149 and back to 0 at 150. This precision depends on lineTime being off, because otherwise
    // the reads in between would move the clock too.
    b.clock.SleepMs(149);
    EXPECT_EQ(Read8(b, reg::kCommandRegister) != 0, c.busy) << int{c.value};
    b.clock.SleepMs(1);
    EXPECT_EQ(Read8(b, reg::kCommandRegister), 0) << int{c.value};
  }
}

TEST(SimPulseEncoder, OnlyASaveSurvivesAPowerCycle) {
  struct Case {
    const char* name;
    std::vector<uint8_t> commands;
    uint16_t afterPowerCycle;
  };
  const Case cases[] = {
      {"no command", {}, 4096},
      {"activate only", {reg::kCommandActivate}, 4096},
      {"activate and save", {reg::kCommandActivate, reg::kCommandSave}, 2048},
  };
  for (const Case& c : cases) {
    LinkBench b;
    ASSERT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, 2048));
    for (uint8_t cmd : c.commands) {
      ASSERT_TRUE(PulseWrite(b.st, reg::kWrite8, reg::kCommandRegister, cmd));
      // 200 ms outlasts the 150 ms for which the register stays busy, so the save is not sent
      // while the activate is still running.
      b.clock.SleepMs(200);
    }
    // The new resolution is live in all three cases, even without a command. What the commands
    // decide is which value comes back after the power cycle: 4096 from power-on, or 2048 once
    // saved.
    EXPECT_EQ(Read16(b, reg::kResolution), 2048) << c.name;
    b.bench.PowerCycle();
    EXPECT_EQ(Read16(b, reg::kResolution), c.afterPowerCycle) << c.name;
    // Looks at the stored copy directly instead of through the link, so the register read above
    // and the memory behind it are checked separately.
    EXPECT_EQ(b.Pulse().Stored16(reg::kResolution), c.afterPowerCycle) << c.name;
  }
}

TEST(SimPulseEncoder, ARefusedRegisterKeepsItsValue) {
  LinkBench b;
  // The fault names a single address. The write to it still returns true, so the refusal shows
  // only when the register is read back: it keeps its power-on 0x6C, while the next address takes
  // 0x66.
  ASSERT_TRUE(b.bench.ApplyFault("refuse-write=0x804A"));
  ASSERT_TRUE(PulseWrite(b.st, reg::kWrite8, reg::kMainFilter, 0x55));
  ASSERT_TRUE(PulseWrite(b.st, reg::kWrite8, reg::kMainFilter + 1, 0x66));
  EXPECT_EQ(Read8(b, reg::kMainFilter), 0x6C);
  EXPECT_EQ(Read8(b, reg::kMainFilter + 1), 0x66);
}

TEST(SimPulseEncoder, StatusFlagsAreRaisedAndClearedByWritingZero) {
  LinkBench b;
  // Raised flags add to those already set: 0x0001 and then 0x0800 read back as 0x0801. Status and
  // errors are separate words, so writing 0 to the status word leaves the error word at 0x0100.
  b.Pulse().RaiseStatus(0x0001);
  b.Pulse().RaiseStatus(0x0800);
  b.Pulse().RaiseErrors(0x0100);
  EXPECT_EQ(Read16(b, reg::kStatusWord), 0x0801);
  EXPECT_EQ(Read16(b, reg::kErrorWord), 0x0100);
  ASSERT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kStatusWord, 0));
  EXPECT_EQ(Read16(b, reg::kStatusWord), 0);
  EXPECT_EQ(Read16(b, reg::kErrorWord), 0x0100);
}

// The expected count is rpm / 60 * ms / 1000 * 4096, the power-on resolution of the default bench.
// 15 rpm for 2000 ms is half a turn, or 2048. Turning back from 0 wraps in 32 bits: 0 - 4096 is
// 0xFFFFF000.
TEST(SimPulseEncoder, PositionFollowsTheShaft) {
  struct Case {
    const char* name;
    double rpm;
    uint32_t ms;
    std::optional<uint16_t> presetLow;
    uint32_t expected;
  };
  const Case cases[] = {
      {"standing still", 0, 1000, std::nullopt, 0},
      {"one turn forward", 60, 1000, std::nullopt, 4096},
      {"half a turn", 15, 2000, std::nullopt, 2048},
      {"one turn backward", -60, 1000, std::nullopt, 0xFFFFF000},
      {"preset while standing", 0, 1000, 5000, 5000},
      {"preset, then turning", 60, 500, 5000, 5000 + 2048},
  };
  for (const Case& c : cases) {
    LinkBench b;
    // The test is for presence, not for a non-zero value, so a preset of 0 would be applied as
    // well. It goes in before the shaft moves, and turning then counts on from it: 5000 plus half
    // a turn is 7048.
    if (c.presetLow) b.Pulse().Preset16(reg::kPositionLow, *c.presetLow);
    b.bench.SetSpeedRpm(c.rpm);
    b.clock.SleepMs(c.ms);
    EXPECT_EQ(Position(b), c.expected) << c.name;
  }
}

// The shaft makes exactly one turn, so the position equals the counts per turn. A resolution of 0
// stands for 65536, which the 16-bit register cannot hold; that count shows up as 1 in the high
// word and 0 in the low word.
TEST(SimPulseEncoder, ATurnCountsTheProgrammedResolution) {
  const struct {
    uint16_t resolution;
    uint32_t counts;
  } cases[] = {{4096, 4096}, {1000, 1000}, {0, 65536}};
  for (const auto& c : cases) {
    LinkBench b;
    ASSERT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, c.resolution));
    b.bench.SetSpeedRpm(60);
    b.clock.SleepMs(1000);
    EXPECT_EQ(Position(b), c.counts) << c.resolution;
  }
}

TEST(SimPulseEncoder, ReadingTheLowWordLatchesTheHighWord) {
  LinkBench b;
  b.bench.Kit().Timing().lineTime = false;  // counts to the millisecond
  b.Pulse().Preset16(reg::kPositionLow, 0xFFF0);
  b.bench.SetSpeedRpm(60);  // 4096 counts a second
  ASSERT_EQ(Read16(b, reg::kPositionLow), 0xFFF0);
  b.clock.SleepMs(100);  // the count passes 0x00010000 meanwhile
  // By now the count is 65520 + 409 = 65929, or 0x10189, so a live high word would read 1. The 0
  // is the value latched when the low word was read.
  EXPECT_EQ(Read16(b, reg::kPositionHigh), 0x0000);
  // Position reads the low word again and so latches afresh, which brings the carry into view. 100
  // ms are 409.6 counts, and the fraction is dropped.
  EXPECT_EQ(Position(b), 0xFFF0u + 409u);
}

// Calibration results as the pulse link reads them.
std::array<uint16_t, 7> Results(LinkBench& b) {
  // The first four results are read as 16-bit registers and the last three as 8-bit ones, in this
  // order. PresetResultsAreWhereTheCalibrationSettles relies on it: index 0 is kCalDgain and index
  // 4 is kCalAgain. A failed read is entered as 0xDEAD, which no 8-bit result can equal.
  const uint16_t wide[] = {reg::kCalDgain, reg::kCalDoffs, reg::kCalDoffc, reg::kCalDph};
  const uint16_t narrow[] = {reg::kCalAgain, reg::kCalAoffs, reg::kCalAoffc};
  std::array<uint16_t, 7> out{};
  for (size_t i = 0; i < 4; ++i) out[i] = Read16(b, wide[i]).value_or(0xDEAD);
  for (size_t i = 0; i < 3; ++i) out[4 + i] = Read8(b, narrow[i]).value_or(0xDEAD);
  return out;
}

TEST(SimPulseEncoder, CalibrationSettlesWhileTheLineIsLowAndHolds) {
  LinkBench b;
  const auto before = Results(b);
  b.clock.SleepMs(3000);
  EXPECT_EQ(Results(b), before) << "nothing moves while the line is high";

  ASSERT_TRUE(CalLineLow(b.st.kit));
  b.clock.SleepMs(500);
  // Taken a quarter of the way to the 2000 ms reading. The arrays are compared as a whole, so one
  // result that still differs is enough to show that the run had not finished.
  const auto moving = Results(b);
  b.clock.SleepMs(1500);
  const auto settled = Results(b);
  EXPECT_NE(moving, settled);
  for (uint16_t v : settled) {
    EXPECT_NE(v, 0);
    EXPECT_TRUE(v < 250 || v > 275)
        << v;  // far from the values a fresh run starts its history with
  }
  b.clock.SleepMs(1000);
  EXPECT_EQ(Results(b), settled) << "settled results hold";
  // Raising the line after settling must not disturb the results, just as lowering it for another
  // second did not.
  ASSERT_TRUE(CalLineHigh(b.st.kit));
  b.clock.SleepMs(1000);
  EXPECT_EQ(Results(b), settled);
}

TEST(SimPulseEncoder, RaisingTheLineFreezesTheResultsWhereTheyAre) {
  LinkBench b;
  ASSERT_TRUE(CalLineLow(b.st.kit));
  // 600 ms stops the run before it settles. The later check that the settled results differ from
  // the frozen ones confirms this; without it, a finished run would pass as a frozen one.
  b.clock.SleepMs(600);
  ASSERT_TRUE(CalLineHigh(b.st.kit));
  const auto frozen = Results(b);
  b.clock.SleepMs(3000);
  EXPECT_EQ(Results(b), frozen);
  // Lowered again, the results go on from where they froze to where they settle.
  ASSERT_TRUE(CalLineLow(b.st.kit));
  b.clock.SleepMs(2000);
  const auto settled = Results(b);
  EXPECT_NE(settled, frozen);
  b.clock.SleepMs(500);
  EXPECT_EQ(Results(b), settled);
}

TEST(SimPulseEncoder, PresetResultsAreWhereTheCalibrationSettles) {
  LinkBench b;
  // The presets go in before the line is lowered and serve as the point where the run settles. The
  // two results must hold them from the first reading at 100 ms through the thirtieth, with no
  // approach from other values.
  b.Pulse().Preset16(reg::kCalDgain, 8000);
  b.Pulse().Preset8(reg::kCalAgain, 35);
  ASSERT_TRUE(CalLineLow(b.st.kit));
  for (int tick = 0; tick < 30; ++tick) {
    b.clock.SleepMs(100);
    const auto r = Results(b);
    EXPECT_EQ(r[0], 8000) << tick;
    EXPECT_EQ(r[4], 35) << tick;
  }
}

TEST(SimPulseEncoder, UnsettledResultsKeepWandering) {
  LinkBench b;
  ASSERT_TRUE(b.bench.ApplyFault("unsettled"));
  ASSERT_TRUE(CalLineLow(b.st.kit));
  auto previous = Results(b);
  for (int tick = 0; tick < 50; ++tick) {
    b.clock.SleepMs(100);
    const auto now = Results(b);
    for (size_t i = 0; i < now.size(); ++i) {
      // The values are widened to int so that a falling result gives a negative difference for
      // abs: 100 to 92 is a step of 8. All seven results must move by at least 6 between
      // consecutive readings, which is why previous is replaced on each tick.
      const int step = std::abs(int{now[i]} - int{previous[i]});
      EXPECT_TRUE(step > 5) << "tick " << tick << " channel " << i;
    }
    previous = now;
  }
}

// A read needs a usable answer, but a write does not: PulseWrite returns true even when the
// encoder is silent. Whether the write arrived is therefore read from the encoder object. A
// garbled answer or a start run of 0 or 8 samples spoils the read while the write is still taken;
// runs of 1 and 7 are accepted.
TEST(SimPulseEncoder, FaultsOnTheAnswer) {
  struct Case {
    const char* name;
    std::function<void(sim::SimPulseEncoder&)> fault;
    bool readOk;
    bool writeTaken;
  };
  const Case cases[] = {
      {"none", [](auto&) {}, true, true},
      {"silent", [](auto& e) { e.faults.silent = true; }, false, false},
      {"garbled", [](auto& e) { e.faults.garbled = true; }, false, true},
      {"start run of 1", [](auto& e) { e.faults.startRunSamples = 1; }, true, true},
      {"start run of 7", [](auto& e) { e.faults.startRunSamples = 7; }, true, true},
      {"start run of 8", [](auto& e) { e.faults.startRunSamples = 8; }, false, true},
      {"start run of 0", [](auto& e) { e.faults.startRunSamples = 0; }, false, true},
  };
  for (const Case& c : cases) {
    LinkBench b;
    c.fault(b.Pulse());
    // 1234 differs from the power-on 4096, so a register that was never written cannot pass for
    // one that took the write.
    ASSERT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, 1234)) << c.name;
    EXPECT_EQ(Read16(b, reg::kResolution).has_value(), c.readOk) << c.name;
    EXPECT_EQ(b.Pulse().Reg16(reg::kResolution) == 1234, c.writeTaken) << c.name;
    EXPECT_TRUE(b.Log().empty()) << c.name;
  }
}

TEST(SimPulseEncoder, GoesSilentAfterTheGivenNumberOfFrames) {
  LinkBench b;
  ASSERT_TRUE(b.bench.ApplyFault("silent-after=3"));
  EXPECT_TRUE(Read16(b, reg::kResolution));
  EXPECT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, 2000));
  EXPECT_EQ(Read16(b, reg::kResolution), 2000);
  // The fourth frame is the first without an answer, after read, write and read used up the three.
  // The write that follows reports success but leaves 2000 in the register. Frames arriving during
  // the silence are still counted, which makes five.
  EXPECT_FALSE(Read16(b, reg::kResolution));
  EXPECT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, 3000));
  EXPECT_EQ(b.Pulse().Reg16(reg::kResolution), 2000);
  EXPECT_EQ(b.Pulse().FramesSeen(), 5u);
}

}  // namespace
}  // namespace enc
