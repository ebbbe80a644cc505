/*
 * Runs MpsseInit on a simulated USB driver and compares what it leaves behind: the driver calls,
 * the bytes the chip executed, the clock divisor and the log. A test opens the simulated device,
 * plants a fault or a scripted answer if it needs one, calls MpsseInit and then reads the
 * simulator, the kit and the virtual clock. A fault has to be in place before the call it is meant
 * to hit. A failed set-up must return false and leave one log line.
 */
#include <gtest/gtest.h>

#include <deque>

#include "kit_fixture.h"

namespace enc::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a freshly opened simulated device and its handle. KitFixture brings the
// simulator, the station and the clock.
struct InitFixture : KitFixture, ::testing::Test {
  FtHandle h = 0;
  void SetUp() override {
    ASSERT_EQ(sim.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // The log has to start empty, since it is compared as a whole with the calls of MpsseInit
    // alone.
    sim.ClearCallLog();
  }
};

TEST_F(InitFixture, SetUpSequenceAndClock) {
  ASSERT_TRUE(MpsseInit(st.kit, h, KitType::PulseLink));
  const std::string hs = std::to_string(h);
  // The five writes carry 1, 1, 3, 6 and 1 bytes: the twelve executed bytes below, in the same
  // order. Each echo command has a write of its own, so its two-byte answer is read before the
  // next command goes out. Bit mode 0x00 resets the chip before 0x02 turns MPSSE on.
  const std::vector<std::string> calls{"ResetDevice(" + hs + ")",
                                       "GetQueueStatus(" + hs + ")",
                                       "SetUSBParameters(" + hs + ", 16384, 16384)",
                                       "SetChars(" + hs + ", 0, 0, 0, 0)",
                                       "SetTimeouts(" + hs + ", 300, 300)",
                                       "SetLatencyTimer(" + hs + ", 1)",
                                       "SetBitMode(" + hs + ", 0x00, 0x00)",
                                       "SetBitMode(" + hs + ", 0x00, 0x02)",
                                       "Write(" + hs + ", 1)",
                                       "GetQueueStatus(" + hs + ")",
                                       "Read(" + hs + ", 2)",
                                       "Write(" + hs + ", 1)",
                                       "GetQueueStatus(" + hs + ")",
                                       "Read(" + hs + ", 2)",
                                       "Write(" + hs + ", 3)",
                                       "Write(" + hs + ", 6)",
                                       "Write(" + hs + ", 1)"};
  EXPECT_EQ(sim.CallLog(), calls);
  // The divisor follows 0x86 with its low byte first: 0xA8 + 0x03 * 256 = 936. A bit then takes 2
  // * (936 + 1) = 1874 cycles of the 60 MHz clock, as 0x8A turns the divide-by-five off.
  const Bytes bytes{0xAA, 0xAB, 0x8A, 0x97, 0x8D, 0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03, 0x85};
  EXPECT_EQ(sim.Chip().executed, bytes);
  EXPECT_EQ(st.kit.ClockDivisor, 936u);
  EXPECT_EQ(sim.Chip().BitPeriodCycles(), 1874u);  // 32.017 kHz on SK
  EXPECT_EQ(sim.Chip().Pins().lowValue, 0x0B);
  // 50 + 20 + 30 ms of fixed waits and the round trips of the two echo answers.
  EXPECT_EQ(clock.NowMs(), 100 + 2 * sim::kUsbRoundTripUs / 1000);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(st.kit.LastStatus, FT_OK);
}

// A named type puts its own divisor over whatever was there, while Unchanged keeps the one found
// in the kit. 299 makes a bit 2 * (299 + 1) = 600 cycles long, which is 100 kHz from 60 MHz.
TEST_F(InitFixture, NamedKitTypesChooseTheDivisor) {
  const struct {
    KitType type;
    uint32_t before;
    uint32_t after;
  } cases[] = {{KitType::TwoWire, 0, 299},      {KitType::PulseLink, 0, 936},
               {KitType::PulseLink, 299, 936}, {KitType::TwoWire, 936, 299},
               {KitType::Unchanged, 936, 936}, {KitType::Unchanged, 299, 299}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The rows share one kit, so each sets its starting divisor instead of inheriting the result
    // of the row before.
    st.kit.ClockDivisor = c.before;
    ASSERT_TRUE(MpsseInit(st.kit, h, c.type));
    EXPECT_EQ(st.kit.ClockDivisor, c.after);
    // The chip is checked too, because the kit's field could be right while another divisor had
    // been programmed.
    EXPECT_EQ(sim.Chip().Divisor(), c.after);
  }
}

// Makes one driver call of the set-up fail per row, chosen by name. The log line must carry the
// text of the injected status, but LastStatus only has to differ from FT_OK.
TEST_F(InitFixture, DriverFailuresOfTheSetUpAreLoggedOnce) {
  const std::pair<const char*, FtStatus> cases[] = {
      {"ResetDevice", FT_IO_ERROR},
      {"GetQueueStatus", FT_INVALID_HANDLE},
      {"SetUSBParameters", FT_INVALID_PARAMETER},
      {"SetChars", FT_OTHER_ERROR},
      {"SetTimeouts", FT_NOT_SUPPORTED},
      {"SetLatencyTimer", FT_IO_ERROR},
      {"SetBitMode", FT_NOT_SUPPORTED},
  };
  for (const auto& [call, status] : cases) {
    SCOPED_TRACE(call);
    // Log and faults are both replaced for each row. An old line would spoil the count of one, and
    // an old fault could stop the set-up before it reached the call under test.
    st.form.Memo3.ClearLines();
    sim.Faults().callStatus = {{call, status}};
    EXPECT_FALSE(MpsseInit(st.kit, h, KitType::PulseLink));
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0], StatusText(status) + " using RF71_SPI_Initial");
    EXPECT_NE(st.kit.LastStatus, FT_OK);
  }
}

// Here the driver reports no failure and only the echo is missing, so the log line begins with the
// text for FT_OK. The divisor stays 0 because the set-up ends before the clock is programmed.
TEST_F(InitFixture, SilentChipFailsTheEchoCheckInBoundedTime) {
  sim.Faults().neverEcho = true;
  EXPECT_FALSE(MpsseInit(st.kit, h, KitType::PulseLink));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0], "No error using synchronization MPSSE with command '0xAA'");
  EXPECT_LE(clock.NowMs(), 50 + 600);
  EXPECT_EQ(st.kit.ClockDivisor, 0u);
}

// 0xFA is also the first byte of an echo answer, so old bytes left in the queue could be mistaken
// for part of one.
TEST_F(InitFixture, StaleBytesAreDrainedEvenBeyondTheSyncBuffer) {
  // Stale bytes reach the device at open: open it again with them waiting.
  ASSERT_EQ(sim.Close(h), FT_OK);
  sim.Faults().staleBytes = Bytes(1300, 0xFA);
  ASSERT_EQ(sim.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  ASSERT_TRUE(MpsseInit(st.kit, h, KitType::TwoWire));
  EXPECT_TRUE(Log().empty());
  // Starts at 99 so that the zero below can only have come from GetQueueStatus.
  uint32_t waiting = 99;
  ASSERT_EQ(sim.GetQueueStatus(h, &waiting), FT_OK);
  EXPECT_EQ(waiting, 0u);
}

TEST_F(InitFixture, WritesThatFailAfterTheEchoFailTheSetUp) {
  // Calls: 8 of step 1-2, then Write, GetQueueStatus, Read twice: the clock set-up is call 15.
  sim.Faults().unplugAfterCalls = static_cast<int64_t>(sim.CallCount()) + 14;
  EXPECT_FALSE(MpsseInit(st.kit, h, KitType::PulseLink));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0], "Error: I/O error using RF71_SPI_Initial");
}

// A driver whose receive queue answers from a script, for echo answers the chip never gives.
struct ScriptedDriver : sim::SimKit {
  explicit ScriptedDriver(Clock& c) : SimKit(c) {}
  std::deque<Bytes> answers;  // one per echo command, in order
  // Bytes received but not yet read: GetQueueStatus reports how many there are and Read takes them
  // from the front.
  Bytes pending;
  FtStatus Write(FtHandle, const void* buffer, uint32_t n, uint32_t* written) override {
    *written = n;
    // Masking the lowest bit matches 0xAA and 0xAB with one comparison. The other one-byte write,
    // 0x85, becomes 0x84 and gets no answer. Once the script is used up nothing more is queued, as
    // with a silent chip.
    if (n == 1 && (static_cast<const uint8_t*>(buffer)[0] & 0xFE) == 0xAA && !answers.empty()) {
      // Assigned, not appended, so bytes left over from the first answer cannot turn up in the
      // second.
      pending = answers.front();
      answers.pop_front();
    }
    return FT_OK;
  }
  FtStatus GetQueueStatus(FtHandle, uint32_t* n) override {
    *n = static_cast<uint32_t>(pending.size());
    return FT_OK;
  }
  FtStatus Read(FtHandle, void* buffer, uint32_t want, uint32_t* got) override {
    *got = std::min<uint32_t>(want, static_cast<uint32_t>(pending.size()));
    // Gives at most what is queued and returns without letting virtual time pass, so the waiting
    // measured by the test is not the driver's.
    std::copy_n(pending.begin(), *got, static_cast<uint8_t*>(buffer));
    pending.erase(pending.begin(), pending.begin() + *got);
    return FT_OK;
  }
};

// An echo counts only as 0xFA directly followed by the command that was sent. In {0xFA, 0xFA,
// 0xAB} the last two bytes are the pair, while {0xAA, 0xFA} has both values in the wrong order and
// fails. A log line naming 0xAB also shows that the first echo was accepted.
TEST(EchoAnswers, OnlyAFullPairCounts) {
  struct Case {
    const char* name;
    std::deque<Bytes> answers;
    bool ok;
    const char* logLine;
  } cases[] = {
      {"both echoes", {{0xFA, 0xAA}, {0xFA, 0xAB}}, true, nullptr},
      {"echo after other bytes", {{0x00, 0xAA, 0xFA, 0xAA}, {0xFA, 0xFA, 0xAB}}, true, nullptr},
      {"0xFA last byte read",
       {{0xAA, 0xFA}},
       false,
       "No error using synchronization MPSSE with command '0xAA'"},
      {"answer to the other command",
       {{0xFA, 0xAB}},
       false,
       "No error using synchronization MPSSE with command '0xAA'"},
      {"second echo missing",
       {{0xFA, 0xAA}, {0xFA, 0xAA}},
       false,
       "No error using synchronization MPSSE with command '0xAB'"},
      {"no answer at all", {}, false, "No error using synchronization MPSSE with command '0xAA'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clock, driver and station are new for each case, so no queued bytes or log lines carry over.
    VirtualClock clock;
    ScriptedDriver drv(clock);
    drv.answers = c.answers;
    Station st(clock, drv);
    FtHandle h = 0;
    // OpenEx is not overridden, so the simulator underneath still hands out the handle.
    ASSERT_EQ(drv.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(MpsseInit(st.kit, h, KitType::TwoWire), c.ok);
    if (c.ok) {
      EXPECT_TRUE(st.form.Memo3.Lines.empty());
    } else {
      ASSERT_EQ(st.form.Memo3.Lines.size(), 1u);
      EXPECT_EQ(st.form.Memo3.Lines[0], c.logLine);
    }
    EXPECT_LE(clock.NowMs(), 1200);
  }
}

}  // namespace
}  // namespace enc::testing
