// The two-wire bus: the parity rule, the MPSSE streams of the four operations, reads and writes of
// the simulated encoder's registers, and driver failures.
#include "links/two_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/registers.h"
#include "tests/links/link_fixture.h"

namespace enc {
namespace {

using test::LinkBench;
using Bytes = std::vector<uint8_t>;

// The top bit is replaced, whatever it was, so that the count of ones is even. 0x07 has three ones
// and becomes 0x87; 0x83 has two in its low seven bits and becomes 0x03.
TEST(SetParityBit, GivesTheByteEvenParity) {
  const struct {
    uint8_t in, out;
  } cases[] = {{0x07, 0x87}, {0x03, 0x03}, {0x83, 0x03}, {0x7F, 0xFF},
               {0x00, 0x00}, {0x80, 0x00}, {0x01, 0x81}, {0x7E, 0x7E}};
  for (const auto& c : cases) EXPECT_EQ(SetParityBit(c.in), c.out) << int{c.in};
}

// The expected streams, written out from the bus's timed pin sequences.
struct Stream {
  // The divisor sets how often a pin command is repeated. The divisions round down: 299 gives 24
  // for d / 12 and 12 for d / 24.
  explicit Stream(uint32_t divisor) : d(divisor) {}
  uint32_t d;
  Bytes b;
  // Time on the bus is made by repeating the same set-pins command. In value and direction, bit 0
  // is the clock and bit 1 the data output; a clear direction bit leaves that pin undriven.
  Stream& Pins(uint32_t times, uint8_t value, uint8_t direction) {
    for (uint32_t i = 0; i < times; ++i) b.insert(b.end(), {0x80, value, direction});
    return *this;
  }
  // Data falls while the clock is still high, which is the start condition; then the clock falls
  // too.
  Stream& Start() {
    return Pins(d / 12, 0x03, 0x0B).Pins(d / 24, 0x01, 0x0B).Pins(d / 24, 0x00, 0x0B);
  }
  // Data rises while the clock is high, the stop condition, and the last command lets go of the
  // pins.
  Stream& Stop() {
    return Pins(d / 24, 0x00, 0x0B)
        .Pins(d / 24, 0x01, 0x0B)
        .Pins(d / 24, 0x03, 0x0B)
        .Pins(1, 0x03, 0x00);
  }
  // Direction 0x01 drives the clock alone, leaving data to the encoder for one clock pulse. The
  // stream has no read command here, so a missing acknowledge does not show in an operation's
  // result.
  Stream& Ack() {
    return Pins(d / 12, 0x00, 0x01).Pins(d / 12, 0x01, 0x01).Pins(d / 12, 0x00, 0x01);
  }
  Stream& Hold() { return Pins(d, 0x00, 0x01); }
  Stream& Out(uint8_t byte) {
    b.insert(b.end(), {0x11, 0x00, 0x00, byte});
    return Ack();
  }
  Stream& In() {
    b.insert(b.end(), {0x20, 0x00, 0x00});
    return Ack();
  }
  // Ack leaves data undriven, so one pin command takes it back before each further byte. Three
  // bytes with stop at divisor 299 need 603 pin commands of 3 bytes and 3 byte-out commands of 4,
  // together 1821 bytes.
  Stream& Frame(const Bytes& bytes, bool stop) {
    Pins(1, 0x03, 0x0B).Start();
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) Pins(1, 0x00, 0x0B);
      Out(bytes[i]);
    }
    if (stop) Stop();
    return Hold();
  }
  Stream& Release() { return Pins(1, 0x00, 0x00); }
};

TEST(TwoWire, StreamsOfTheFourOperations) {
  struct Case {
    const char* name;
    int entry;  // the kit's clock follows the family: 299 for entry 0, 936 for the others
    std::function<bool(Station&)> op;
    std::function<Bytes(Stream&)> expected;
  };
  const Case cases[] = {
      {"write with stop", 0, [](Station& st) { return I2cWriteByteStop(st, 0x20, 0x04); },
       [](Stream& s) {
         return s.Frame({0xA0, 0x20, 0x04}, true).Release().b;
       }},
      {"write with stop at the slow clock", 1,
       [](Station& st) { return I2cWriteByteStop(st, 0x17, 0x05); },
       [](Stream& s) {
         return s.Frame({0xA0, 0x17, 0x05}, true).Release().b;
       }},
      {"write", 0, [](Station& st) { return I2cWriteByte(st, 0x0A, 0x84); },
       [](Stream& s) {
         return s.Frame({0xA0, 0x0A, 0x84}, false).Release().b;
       }},
      {"select", 0, [](Station& st) { return I2cSelect(st, 0x11); },
       [](Stream& s) {
         return s.Frame({0xA0, 0x11}, false).Release().b;
       }},
      {"read", 0, [](Station& st) { return I2cReadByte(st, 0x11); },
       [](Stream& s) { return s.Frame({0xA1}, false).In().Hold().Release().b; }},
  };
  for (const Case& c : cases) {
    LinkBench b(c.entry);
    EXPECT_TRUE(c.op(b.st)) << c.name;
    // The divisor comes from the kit as it was set up, so the expected repeat counts follow the
    // entry's bus clock.
    Stream s(b.st.kit.ClockDivisor);
    EXPECT_EQ(b.Chip().executed, c.expected(s)) << c.name;
    EXPECT_TRUE(b.Log().empty()) << c.name;
  }
}

TEST(TwoWire, SelectThenReadGivesTheEncodersRegister) {
  const struct {
    uint8_t reg;
    uint8_t value;
  } cases[] = {{reg::kTwProbe, 50},
               {reg::kTwResolutionLow, 0xFF},
               {reg::kTwStatus, 0x01},
               {reg::kTwOutputCircuit, 0x00},
               {reg::kTwSpeedClass, 0x50}};
  LinkBench b(0);
  for (const auto& c : cases) {
    // A value no row expects, so a read that left the slot alone would fail the check.
    b.st.twoWire.TwoWireImage[c.reg] = 0xEE;
    EXPECT_TRUE(I2cSelect(b.st, c.reg)) << int{c.reg};
    EXPECT_TRUE(I2cReadByte(b.st, c.reg)) << int{c.reg};
    EXPECT_EQ(b.st.twoWire.TwoWireImage[c.reg], c.value) << int{c.reg};
  }
}

// A read sends just 0xA1 and no register number, so the encoder answers from the register selected
// before it. Here the 50 of kTwProbe lands in slot 0x05.
TEST(TwoWire, TheReadArgumentOnlyChoosesTheImageSlot) {
  LinkBench b(0);
  ASSERT_TRUE(I2cSelect(b.st, reg::kTwProbe));
  ASSERT_TRUE(I2cReadByte(b.st, 0x05));
  EXPECT_EQ(b.st.twoWire.TwoWireImage[0x05], 50);
  EXPECT_EQ(b.st.twoWire.TwoWireImage[reg::kTwProbe], 0);
}

TEST(TwoWire, WrittenBytesReadBack) {
  LinkBench b(0);
  ASSERT_TRUE(I2cWriteByte(b.st, reg::kTwOutputCircuit, 0x01));
  // Bytes go out and come back with their parity bit: 0x7C has five ones, so 0xFC is sent, stored
  // and read. The plain 0x01 above arrives unchanged, so a caller that wants parity must add it.
  ASSERT_TRUE(I2cWriteByteStop(b.st, reg::kTwHysteresisLow, SetParityBit(0x7C)));
  EXPECT_EQ(b.TwoWire().Reg(reg::kTwOutputCircuit), 0x01);
  EXPECT_EQ(b.TwoWire().Reg(reg::kTwHysteresisLow), 0xFC);
  ASSERT_TRUE(I2cSelect(b.st, reg::kTwHysteresisLow));
  ASSERT_TRUE(I2cReadByte(b.st, reg::kTwHysteresisLow));
  EXPECT_EQ(b.st.twoWire.TwoWireImage[reg::kTwHysteresisLow], 0xFC);
}

TEST(TwoWire, ASilentEncoderReadsAsTheIdleLine) {
  LinkBench b(0);
  b.bench.ApplyFault("silent");
  ASSERT_TRUE(I2cSelect(b.st, reg::kTwProbe));
  // The read succeeds although nobody answered; the caller can tell it just by the 0xFF of a line
  // left high.
  EXPECT_TRUE(I2cReadByte(b.st, reg::kTwProbe));
  EXPECT_EQ(b.st.twoWire.TwoWireImage[reg::kTwProbe], 0xFF);
}

// Like LinkBench for the two-wire kit, but the station talks to the kit through a driver that can
// fail writes. Members are built in the order they are declared: the driver needs the bench, and
// the station needs the driver.
struct FailingBench {
  FailingBench() : bench(clock, 0), driver(bench.Kit()), st(clock, driver) {
    test::OpenKit(st, KitType::TwoWire);
    bench.Kit().Chip().executed.clear();
  }
  VirtualClock clock;
  sim::SimBench bench;
  test::FailingWrites driver;
  Station st;
};

TEST(TwoWire, AFailedAddressPhaseOfAReadStillClocksTheByteIn) {
  FailingBench b;
  ASSERT_TRUE(I2cSelect(b.st, reg::kTwProbe));
  b.bench.Kit().Chip().executed.clear();
  // Arming restarts the count, so 1 is the read's address frame and the writes after it go
  // through.
  b.driver.FailWrites({1}, FT_IO_ERROR);
  EXPECT_TRUE(I2cReadByte(b.st, reg::kTwProbe));
  EXPECT_EQ(b.st.form.Memo3.Lines,
            std::vector<std::string>{"Error: I/O error using SPI_WriteBytes"});
  // The byte-in phase that worked has replaced the status, so the failure is left in the log
  // alone.
  EXPECT_EQ(b.st.kit.LastStatus, FT_OK);
  // Without its address the encoder does not answer, so the byte is the idle line.
  EXPECT_EQ(b.st.twoWire.TwoWireImage[reg::kTwProbe], 0xFF);
  Stream s(b.st.kit.ClockDivisor);
  EXPECT_EQ(b.bench.Kit().Chip().executed, s.In().Hold().Release().b);
}

TEST(TwoWire, PinsAreReleasedAfterAFailedWrite) {
  FailingBench b;
  b.driver.FailWrites({1}, FT_FAILED_TO_WRITE_DEVICE);
  EXPECT_FALSE(I2cWriteByteStop(b.st, reg::kTwCommand, 1));
  // The release of the pins works after the failed frame, yet it must not cover up the frame's
  // status.
  EXPECT_EQ(b.st.kit.LastStatus, FT_FAILED_TO_WRITE_DEVICE);
  EXPECT_EQ(b.st.form.Memo3.Lines,
            std::vector<std::string>{"Error: failed to write device using SPI_WriteBytes"});
  EXPECT_EQ(b.bench.Kit().Chip().executed, (Bytes{0x80, 0x00, 0x00}));
  EXPECT_TRUE(b.bench.TwoWire()->CommandWrites().empty());
}

TEST(TwoWire, AFailedReadKeepsTheImageAndIsLogged) {
  struct Case {
    const char* name;
    std::function<void(sim::SimKitFaults&)> fault;
    std::string line;
  };
  // A read asks for one byte, so short by one means none arrived, with the driver's status still
  // good.
  const Case cases[] = {
      {"read error", [](auto& f) { f.callStatus["Read"] = FT_IO_ERROR; },
       "Error: I/O error using SPI_ReadBytes"},
      {"nothing delivered", [](auto& f) { f.shortReadBy = 1; }, "No error using SPI_ReadBytes"},
  };
  for (const Case& c : cases) {
    LinkBench b(0);
    ASSERT_TRUE(I2cSelect(b.st, reg::kTwProbe));
    b.st.twoWire.TwoWireImage[reg::kTwProbe] = 0x42;
    c.fault(b.bench.Kit().Faults());
    b.Chip().executed.clear();
    EXPECT_FALSE(I2cReadByte(b.st, reg::kTwProbe)) << c.name;
    EXPECT_EQ(b.st.twoWire.TwoWireImage[reg::kTwProbe], 0x42) << c.name;
    EXPECT_EQ(b.Log(), std::vector<std::string>{c.line}) << c.name;
    const Bytes& ex = b.Chip().executed;
    // The check below steps back three bytes from the end, which needs at least that many. They
    // must be the release, sent although the read failed.
    ASSERT_GE(ex.size(), 3u);
    EXPECT_EQ(Bytes(ex.end() - 3, ex.end()), (Bytes{0x80, 0x00, 0x00})) << c.name;
  }
}

TEST(TwoWire, EveryTransactionIsTracedAfterTheTwoMillisecondWait) {
  LinkBench b(0);
  const int64_t start = b.clock.NowUs();
  I2cSelect(b.st, reg::kTwProbe);
  I2cReadByte(b.st, reg::kTwProbe);
  I2cWriteByte(b.st, reg::kTwOutputCircuit, 1);
  I2cWriteByteStop(b.st, reg::kTwCommand, 0);
  const auto& t = b.st.trace.entries;
  // The loop below indexes the expected rows by trace position, so a wrong count must stop the
  // test here.
  ASSERT_EQ(t.size(), 4u);
  const struct {
    const char* op;
    uint32_t command, address, data;
  } expected[] = {{"select", 0xA0, 0x19, 0},
                  {"read-byte", 0xA1, 0x19, 50},
                  {"write-byte", 0xA0, 0x16, 1},
                  {"write-stop", 0xA0, 0x20, 0}};
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].link, "two-wire");
    EXPECT_EQ(t[i].operation, expected[i].op);
    EXPECT_EQ(t[i].command, expected[i].command) << i;
    EXPECT_EQ(t[i].address, expected[i].address) << i;
    EXPECT_EQ(t[i].data, expected[i].data) << i;
    EXPECT_TRUE(t[i].ok) << i;
    // The 2 ms wait, then the transaction on the line (under 1.5 ms at 100 kHz, a read's round
    // trip included).
    const int64_t gap = t[i].timeUs - (i == 0 ? start : t[i - 1].timeUs);
    EXPECT_GE(gap, 2000) << i;
    EXPECT_LT(gap, 3500) << i;
  }
}

}  // namespace
}  // namespace enc
