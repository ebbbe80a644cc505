/*
 * Checks the MPSSE command streams built for the chip and how driver results are passed on.
 * Sequence functions such as BusStart only append pin commands to MpsseBuffer; ShiftOut, ShiftIn
 * and the pin writes send their commands and leave the buffer empty. Init opens and sets up a
 * simulated kit, whose chip records the bytes it executes for comparison with the expected stream.
 * Waiting is done by repeating a pin command, so the repeat counts depend on ClockDivisor.
 */
#include <gtest/gtest.h>

#include "kit_fixture.h"

namespace enc::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Command 0x80 sets the low eight pins from a value byte and a direction byte, where a 1 bit means
// output. Repeating it changes no pin and only takes time.
void Rep(Bytes& out, size_t times, uint8_t value, uint8_t direction) {
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), {0x80, value, direction});
}

// A kit opened and set up, with the chip's record of executed bytes emptied.
struct EngineFixture : KitFixture, ::testing::Test {
  FtHandle h = 0;
  void Init(KitType kitType) {
    ASSERT_EQ(sim.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // CalLineLow and CalLineHigh take no handle argument, so the link itself must hold it.
    st.kit.DeviceTable[0].handle = h;
    ASSERT_TRUE(MpsseInit(st.kit, h, kitType));
    sim.Chip().executed.clear();
    // Set-up makes driver calls too; with the counters at zero, a test sees only its own.
    st.kit.counters = {};
  }
  const Bytes& Sent() { return sim.Chip().executed; }
};

// Bit 0 of the value is the clock and bit 1 the data line. BusStart lets data fall while the clock
// is high, BusStop lets it rise while the clock is high and then releases the pins. AckClock
// drives only the clock, with direction 0x01, so that the other side can hold the data line.
TEST_F(EngineFixture, TimedSequencesScaleWithTheDivisor) {
  // The counts agree with whole-number division of the divisor: 299 / 12 gives 24 and 299 / 24
  // gives 12, while 936 gives 78 and 39. BusHold repeats its command as often as the divisor says.
  struct Case {
    uint32_t divisor;
    void (*sequence)(KitLink&);
    std::vector<PinRun> runs;
  } cases[] = {
      {299, BusStart, {{24, 0x03, 0x0B}, {12, 0x01, 0x0B}, {12, 0x00, 0x0B}}},
      {936, BusStart, {{78, 0x03, 0x0B}, {39, 0x01, 0x0B}, {39, 0x00, 0x0B}}},
      {299, BusStop, {{12, 0x00, 0x0B}, {12, 0x01, 0x0B}, {12, 0x03, 0x0B}, {1, 0x03, 0x00}}},
      {936, BusStop, {{39, 0x00, 0x0B}, {39, 0x01, 0x0B}, {39, 0x03, 0x0B}, {1, 0x03, 0x00}}},
      {299, AckClock, {{24, 0x00, 0x01}, {24, 0x01, 0x01}, {24, 0x00, 0x01}}},
      {936, AckClock, {{78, 0x00, 0x01}, {78, 0x01, 0x01}, {78, 0x00, 0x01}}},
      {299, BusHold, {{299, 0x00, 0x01}}},
      {936, BusHold, {{936, 0x00, 0x01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    KitFixture fx;
    fx.st.kit.ClockDivisor = c.divisor;
    c.sequence(fx.st.kit);
    EXPECT_EQ(PinRuns(fx.st.kit.MpsseBuffer), c.runs);
    // PinRuns stops at the first command that is not 0x80, so the total size is compared as well;
    // otherwise bytes after the last run would go unnoticed.
    size_t commands = 0;
    for (const PinRun& r : c.runs) commands += r.count;
    EXPECT_EQ(fx.st.kit.MpsseBuffer.size(), 3 * commands);  // nothing but pin commands
    EXPECT_EQ(fx.sim.CallCount(), 0u);                      // appended, never sent
  }
}

TEST_F(EngineFixture, ShiftOutTwoWireWriteByteForByte) {
  Init(KitType::TwoWire);
  const uint8_t data[] = {0xA0, 0x12};
  ASSERT_EQ(ShiftOut(st.kit, h, data, 2,
                     Shift::Start | Shift::Stop | Shift::AckPerByte | Shift::HoldAfter |
                         Shift::RedrivePerByte),
            FT_OK);
  // This single command opens every ShiftOut, whatever the flags; the 24 after it belong to the
  // start sequence.
  Bytes expected{0x80, 0x03, 0x0B};
  Rep(expected, 24, 0x03, 0x0B);
  Rep(expected, 12, 0x01, 0x0B);
  Rep(expected, 12, 0x00, 0x0B);
  for (uint8_t b : data) {
    // The acknowledge clock left the data line as an input, so it is made an output again before
    // each byte but the first. Comparing with data[0] works here because the two bytes differ.
    if (b != data[0]) expected.insert(expected.end(), {0x80, 0x00, 0x0B});
    // Command 0x11 shifts bytes out, highest bit first. Its two length bytes hold the count minus
    // one, low byte first, so 00 00 means one byte.
    expected.insert(expected.end(), {0x11, 0x00, 0x00, b});
    Rep(expected, 24, 0x00, 0x01);
    Rep(expected, 24, 0x01, 0x01);
    Rep(expected, 24, 0x00, 0x01);
  }
  Rep(expected, 12, 0x00, 0x0B);
  Rep(expected, 12, 0x01, 0x0B);
  Rep(expected, 12, 0x03, 0x0B);
  Rep(expected, 1, 0x03, 0x00);
  Rep(expected, 299, 0x00, 0x01);
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(st.kit.counters.writes, 1u);  // one write for the whole transaction
  EXPECT_TRUE(st.kit.MpsseBuffer.empty());
}

TEST_F(EngineFixture, PulseFrameBytesWithoutBusSequences) {
  Init(KitType::PulseLink);
  const uint8_t data[] = {0x0F, 0xF0, 0x55};
  ASSERT_EQ(ShiftOut(st.kit, h, data, 3, Shift::RedrivePerByte), FT_OK);
  // The opening command sets clock and data high, while the ones before the second and third byte
  // set both low.
  const Bytes expected{0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0x0F, 0x80, 0x00, 0x0B, 0x11,
                       0x00, 0x00, 0xF0, 0x80, 0x00, 0x0B, 0x11, 0x00, 0x00, 0x55};
  EXPECT_EQ(Sent(), expected);
}

TEST_F(EngineFixture, OneByteShiftOutNeverRedrives) {
  Init(KitType::PulseLink);
  // Redriving happens between bytes, so with one byte the flag must make no difference to the
  // stream.
  for (bool redrive : {false, true}) {
    sim.Chip().executed.clear();
    const uint8_t b = 0x81;
    ASSERT_EQ(ShiftOut(st.kit, h, &b, 1, redrive ? Shift::RedrivePerByte : Shift::None), FT_OK);
    const Bytes expected{0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0x81};
    EXPECT_EQ(Sent(), expected) << redrive;
  }
}

TEST_F(EngineFixture, ShiftInOfFiftyBytes) {
  Init(KitType::PulseLink);
  ASSERT_EQ(ShiftIn(st.kit, h, 50, Shift::None), FT_OK);
  Bytes expected;
  // Command 0x20 shifts bytes in and counts like 0x11, so each of the fifty commands asks for one
  // byte.
  for (int i = 0; i < 50; ++i) expected.insert(expected.end(), {0x20, 0x00, 0x00});
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(st.kit.BytesReceived, 50u);
  EXPECT_EQ(st.kit.ReceiveBuffer[49], 0xFF);  // released line, pull-up
  EXPECT_EQ(st.kit.counters.writes, 1u);
  EXPECT_EQ(st.kit.counters.reads, 1u);
  EXPECT_EQ(st.kit.counters.bytesRead, 50u);
}

TEST_F(EngineFixture, ShiftInWithAcknowledgeAndHold) {
  Init(KitType::TwoWire);
  ASSERT_EQ(ShiftIn(st.kit, h, 2, Shift::AckPerByte | Shift::HoldAfter), FT_OK);
  // Unlike ShiftOut, ShiftIn puts no pin command in front; the stream starts with the first read.
  Bytes expected;
  for (int i = 0; i < 2; ++i) {
    expected.insert(expected.end(), {0x20, 0x00, 0x00});
    Rep(expected, 24, 0x00, 0x01);
    Rep(expected, 24, 0x01, 0x01);
    Rep(expected, 24, 0x00, 0x01);
  }
  Rep(expected, 299, 0x00, 0x01);
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(st.kit.BytesReceived, 2u);
}

TEST_F(EngineFixture, ShortReadReportsWhatCame) {
  Init(KitType::PulseLink);
  sim.Faults().shortReadBy = 3;
  // A short read is not an error: the status stays FT_OK, and a caller has to compare
  // BytesReceived, here 10 - 3 = 7, with what it asked for.
  ASSERT_EQ(ShiftIn(st.kit, h, 10, Shift::None), FT_OK);
  EXPECT_EQ(st.kit.BytesReceived, 7u);
}

TEST_F(EngineFixture, ShiftInLongerThanTheReceiveBufferSendsNothing) {
  Init(KitType::PulseLink);
  // The length is one above the buffer's capacity. It has to be refused before anything is sent,
  // or the chip would answer with more bytes than fit.
  EXPECT_NE(ShiftIn(st.kit, h, st.kit.ReceiveBuffer.size() + 1, Shift::None), FT_OK);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(st.kit.MpsseBuffer.empty());
  EXPECT_EQ(st.kit.BytesReceived, 0u);
}

TEST_F(EngineFixture, PinWritesReachTheChip) {
  Init(KitType::PulseLink);
  // The arguments are direction, then value, but command 0x82 carries the value first: 0x82, 0x04,
  // 0xFF.
  ASSERT_EQ(SetHighPins(st.kit, h, 0xFF, 0x04), FT_OK);
  EXPECT_EQ(sim.Chip().Pins().highValue, 0x04);
  EXPECT_EQ(sim.Chip().Pins().highDirection, 0xFF);
  ASSERT_EQ(ReleasePins(st.kit, h), FT_OK);
  EXPECT_EQ(sim.Chip().Pins().lowDirection, 0x00);
  const Bytes expected{0x82, 0x04, 0xFF, 0x80, 0x00, 0x00};
  EXPECT_EQ(Sent(), expected);
}

TEST_F(EngineFixture, ShortWriteIsAnIoError) {
  Init(KitType::PulseLink);
  // The driver takes one byte less than it was given, which the engine has to notice from the
  // count written.
  sim.Faults().shortWriteBy = 1;
  const uint8_t b = 0x12;
  struct Case {
    const char* name;
    FtStatus (*op)(KitLink&, FtHandle, const uint8_t*);
  } cases[] = {
      {"ShiftOut",
       [](KitLink& k, FtHandle hh, const uint8_t* p) {
         return ShiftOut(k, hh, p, 1, Shift::None);
       }},
      {"ShiftIn",
       [](KitLink& k, FtHandle hh, const uint8_t*) { return ShiftIn(k, hh, 2, Shift::None); }},
      {"ReleasePins", [](KitLink& k, FtHandle hh, const uint8_t*) { return ReleasePins(k, hh); }},
      {"SetHighPins",
       [](KitLink& k, FtHandle hh, const uint8_t*) { return SetHighPins(k, hh, 0xFF, 0x00); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.op(st.kit, h, &b), FT_IO_ERROR) << c.name;
    // The buffer is emptied after a failure too, or the leftover commands would go out ahead of
    // the next operation's.
    EXPECT_TRUE(st.kit.MpsseBuffer.empty()) << c.name;
  }
  EXPECT_EQ(st.kit.counters.reads, 0u);  // ShiftIn does not wait for answers to half a stream
}

TEST_F(EngineFixture, DriverStatusIsPassedBack) {
  Init(KitType::PulseLink);
  sim.Faults().callStatus["Write"] = FT_FAILED_TO_WRITE_DEVICE;
  EXPECT_EQ(ReleasePins(st.kit, h), FT_FAILED_TO_WRITE_DEVICE);
  // The write fault has to go first, since ShiftIn writes before it reads and would fail there.
  sim.Faults().callStatus.clear();
  sim.Faults().callStatus["Read"] = FT_IO_ERROR;
  EXPECT_EQ(ShiftIn(st.kit, h, 1, Shift::None), FT_IO_ERROR);
  EXPECT_TRUE(Log().empty());  // the callers report with their own labels
}

TEST_F(EngineFixture, CalibrationLineFollowsBitTwoOfTheHighByte) {
  Init(KitType::PulseLink);
  // The record starts with the line high, so CalLineLow has a bit to clear: 0x04 becomes 0x00, and
  // CalLineHigh turns it back into 0x04.
  st.kit.HighPinValue = 0x04;
  ASSERT_TRUE(CalLineLow(st.kit));
  EXPECT_FALSE(sim.Chip().Pins().CalibrationLine());
  EXPECT_EQ(st.kit.HighPinValue, 0x00);
  ASSERT_TRUE(CalLineHigh(st.kit));
  EXPECT_TRUE(sim.Chip().Pins().CalibrationLine());
  EXPECT_EQ(sim.Chip().Pins().highDirection, 0xFF);
  const Bytes expected{0x82, 0x00, 0xFF, 0x82, 0x04, 0xFF};
  EXPECT_EQ(Sent(), expected);

  // Unlike the shift functions, the calibration calls return a bool, keep the driver's status in
  // LastStatus and log the error themselves.
  sim.Faults().callStatus["Write"] = FT_IO_ERROR;
  EXPECT_FALSE(CalLineLow(st.kit));
  EXPECT_EQ(st.kit.LastStatus, FT_IO_ERROR);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0], "Error: I/O error using FT_WriteGPIO");
}

}  // namespace
}  // namespace enc::testing
