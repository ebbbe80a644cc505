// The simulated bench: which encoder each catalogue entry gets, and the faults by name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/kit_link.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/links/link_fixture.h"

namespace enc {
namespace {

using test::LinkBench;

TEST(SimBench, EachCatalogueEntryGetsTheEncoderOfItsLink) {
  VirtualClock clock;
  // Entry 0 is the two-wire encoder and 1 to 6 are pulse-link ones. Pulse() and TwoWire() are
  // pointers of which just one is set, so a caller must know the kind before using either.
  for (int entry = 0; entry <= 6; ++entry) {
    sim::SimBench b(clock, entry);
    EXPECT_EQ(b.CatalogueEntry(), entry);
    EXPECT_EQ(b.IsTwoWire(), entry == 0);
    EXPECT_EQ(b.Pulse() != nullptr, entry != 0);
    EXPECT_EQ(b.TwoWire() != nullptr, entry == 0);
    EXPECT_EQ(b.Kit().DeviceCountAttached(), 1u);
  }
}

TEST(SimBench, LinkOperationsTakeTheirTimeOnTheLine) {
  struct Case {
    const char* name;
    int entry;
    std::function<bool(Station&)> op;
    int64_t us;  // with the 2 ms wait of a two-wire operation
  };
  const Case cases[] = {
      // 115 bytes out and 50 in at 31.23 us a bit, and the answer's USB round trip.
      {"pulse read", 1, [](Station& st) { return PulseRead(st, reg::kRead16, reg::kResolution); },
       28735 + 12494 + sim::kUsbRoundTripUs},
      {"pulse write", 1,
       [](Station& st) { return PulseWrite(st, reg::kWrite16, reg::kResolution, 4096); }, 40729},
      // Three bytes out at 100 kHz (240 us) and 603 pin commands of 0.2 us: start, acknowledge
      // clocks, redrives, stop and hold.
      {"two-wire write with stop", 0,
       [](Station& st) { return I2cWriteByteStop(st, reg::kTwCommand, 0); }, 2000 + 360},
      // The address byte out and one byte in (160 us), 792 pin commands, the answer's round trip.
      {"two-wire read", 0, [](Station& st) { return I2cReadByte(st, reg::kTwProbe); },
       2000 + 320 + sim::kUsbRoundTripUs},
  };
  for (const Case& c : cases) {
    LinkBench b(c.entry);
    const int64_t start = b.clock.NowUs();
    EXPECT_TRUE(c.op(b.st)) << c.name;
    // The figures in the table are rounded: 240 us plus 603 x 0.2 us is 360.6, entered as 360, and
    // 160 plus 158.4 is entered as 320. The margin of 2 us covers that.
    EXPECT_NEAR(b.clock.NowUs() - start, c.us, 2) << c.name;
  }
}

TEST(SimBench, FaultNames) {
  struct Case {
    std::string name;
    bool pulse;
    bool twoWire;
  };
  // A register address has to fit the link: 0xFF is the last one on the two-wire bench, and
  // 0x10000 is too large for both. Counts end at 2^63 - 1, those of short-read at 2^32 - 1, and
  // one more is refused, not wrapped. Numbers may be decimal or hex, but a minus sign, a tail or
  // missing digits refuse the whole name.
  const Case cases[] = {
      {"no-device", true, true},
      {"no-encoder", true, true},
      {"silent", true, true},
      {"garbled", true, true},
      {"busy", true, false},
      {"unsettled", true, false},
      {"unplug-after=5", true, true},
      {"short-read=1", true, true},
      {"silent-after=0x10", true, true},
      {"refuse-write=0x8046", true, false},
      {"refuse-write=16", true, true},
      {"refuse-write=0x10000", false, false},
      {"unplug-after=", false, false},
      {"unplug-after=x", false, false},
      {"unplug-after=-1", false, false},
      {"unplug-after=5x", false, false},
      // Counts the fault's counter cannot hold on top of what it has counted.
      {"unplug-after=9223372036854775807", true, true},
      {"unplug-after=9223372036854775808", false, false},
      {"unplug-after=0x7FFFFFFFFFFFFFFF", true, true},
      {"silent-after=9223372036854775807", true, true},
      {"silent-after=18446744073709551615", false, false},
      {"silent-after=123456789012345678901234567890", false, false},
      {"short-read=4294967295", true, true},
      {"short-read=4294967296", false, false},
      {"refuse-write=0xFF", true, true},
      {"refuse-write=0x100", true, false},
      {"unplug", false, false},
      {"", false, false},
      {"Silent", false, false},
  };
  VirtualClock clock;
  for (const Case& c : cases) {
    // Fresh benches for each row keep faults from adding up, and their counters at zero leave room
    // for the largest counts.
    sim::SimBench pulse(clock, 1);
    sim::SimBench twoWire(clock, 0);
    EXPECT_EQ(pulse.ApplyFault(c.name), c.pulse) << c.name;
    EXPECT_EQ(twoWire.ApplyFault(c.name), c.twoWire) << c.name;
  }
}

TEST(SimBench, HugeCountsAfterTrafficAreRefusedWithAReason) {
  // Once the counters have counted, the largest count left is smaller: the sum would wrap.
  VirtualClock clock;
  for (const char* fault :
       {"unplug-after=9223372036854775807", "silent-after=9223372036854775807"}) {
    LinkBench b(1);
    // The read makes the counters move, so the same count that a fresh bench accepts no longer
    // fits.
    ASSERT_TRUE(PulseRead(b.st, reg::kRead16, reg::kResolution));
    std::string why;
    EXPECT_FALSE(b.bench.ApplyFault(fault, why)) << fault;
    // The exact limit depends on the traffic so far, so only its leading digits are compared; the
    // next check rules out the full 2^63 - 1.
    EXPECT_NE(why.find("from 0 to 9223372036854775"), std::string::npos) << why;
    EXPECT_EQ(why.find("to 9223372036854775807"), std::string::npos) << why;
    EXPECT_TRUE(PulseRead(b.st, reg::kRead16, reg::kResolution)) << fault << ": nothing applied";
  }
  sim::SimBench twoWire(clock, 0);
  std::string why;
  EXPECT_FALSE(twoWire.ApplyFault("busy", why));
  EXPECT_NE(why.find("pulse-link"), std::string::npos) << why;
  EXPECT_FALSE(twoWire.ApplyFault("melted", why));
  EXPECT_NE(why.find("unknown fault 'melted'"), std::string::npos) << why;
}

TEST(SimBench, TheHelpNamesEveryFault) {
  const std::string help = sim::SimBench::kFaultHelp;
  for (const char* name : {"no-device", "no-encoder", "silent", "garbled", "busy", "unplug-after=",
                           "short-read=", "refuse-write=", "silent-after=", "unsettled"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

TEST(SimBench, NoDeviceLeavesTheKitListEmpty) {
  VirtualClock clock;
  sim::SimBench b(clock, 1);
  ASSERT_TRUE(b.ApplyFault("no-device"));
  // Starting at 99 makes sure that the zero comes from the call. An empty list is FT_OK, not an
  // error.
  uint32_t count = 99;
  EXPECT_EQ(b.Kit().CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 0u);
}

TEST(SimBench, NoEncoderLeavesTheLinesIdle) {
  struct Case {
    int entry;
    std::function<bool(Station&)> probe;
  };
  const Case cases[] = {
      {1, [](Station& st) { return PulseRead(st, reg::kRead16, reg::kStatusWord); }},
      {0,
       [](Station& st) {
         I2cSelect(st, reg::kTwProbe);
         // A two-wire bus with no device on it reads as ones, so the read itself can succeed with
         // 0xFF; only another value counts as an answer.
         return I2cReadByte(st, reg::kTwProbe) && st.twoWire.TwoWireImage[reg::kTwProbe] != 0xFF;
       }},
  };
  for (const Case& c : cases) {
    LinkBench b(c.entry);
    ASSERT_TRUE(b.bench.ApplyFault("no-encoder"));
    EXPECT_FALSE(c.probe(b.st)) << c.entry;
  }
}

TEST(SimBench, UnpluggingFailsTheNextFrame) {
  LinkBench b;
  ASSERT_TRUE(b.bench.ApplyFault("unplug-after=1"));
  // The purge still works; the frame's write finds the kit gone.
  EXPECT_FALSE(PulseRead(b.st, reg::kRead16, reg::kResolution));
  EXPECT_EQ(b.Log(), std::vector<std::string>{"Error: I/O error using SPI_WriteBytes"});
  // The kit stays gone: a later operation fails as well, not just the frame that met the fault.
  EXPECT_FALSE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, 1));
}

TEST(SimBench, SpeedChangesKeepThePositionGoing) {
  LinkBench b;
  b.bench.SetSpeedRpm(60);
  b.clock.SleepMs(500);
  // At 60 rpm half a second is half a turn, 2048 of 4096 counts; at -30 rpm one second takes it
  // back. The time before the change has to count at the old speed: -30 rpm over all 1.5 s would
  // give -3072.
  b.bench.SetSpeedRpm(-30);
  b.clock.SleepMs(1000);
  // +2048 counts, then -2048.
  EXPECT_EQ(b.Pulse().Reg16(reg::kPositionLow), 0);
  // A low word of 0 alone would also fit other multiples of 65536 counts.
  EXPECT_EQ(b.Pulse().Reg16(reg::kPositionHigh), 0);
}

TEST(SimBench, PowerCycleReloadsTheStoredRegisters) {
  // Only the live register is changed, to a value unlike the stored one, so the reload shows: from
  // 1 back to 0 on the two-wire encoder and from 100 to 4096 on the pulse-link one.
  for (int entry : {0, 1}) {
    LinkBench b(entry);
    if (entry == 0) {
      b.TwoWire().SetReg(reg::kTwOutputCircuit, 1);
    } else {
      b.Pulse().SetReg16(reg::kResolution, 100);
    }
    b.bench.PowerCycle();
    if (entry == 0) {
      EXPECT_EQ(b.TwoWire().Reg(reg::kTwOutputCircuit), 0);
    } else {
      EXPECT_EQ(b.Pulse().Reg16(reg::kResolution), 4096);
    }
  }
}

}  // namespace
}  // namespace enc
