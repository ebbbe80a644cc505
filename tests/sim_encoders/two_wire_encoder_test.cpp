// The simulated two-wire encoder seen through the bus: power-on registers, the write lock, the
// parity check, the command register, the Gray-coded position and the injected faults.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/links/link_fixture.h"

namespace enc {
namespace {

using test::LinkBench;

uint8_t ReadReg(LinkBench& b, uint8_t r) {
  // The image is filled with 0xEE first, so a read that stores nothing shows as 0xEE and not as an
  // old value. The register must be selected before the byte is read.
  b.st.twoWire.TwoWireImage[r] = 0xEE;
  EXPECT_TRUE(I2cSelect(b.st, r));
  EXPECT_TRUE(I2cReadByte(b.st, r));
  return b.st.twoWire.TwoWireImage[r];
}

void WriteReg(LinkBench& b, uint8_t r, uint8_t v) {
  EXPECT_TRUE(I2cWriteByte(b.st, r, v));
}

void SetLock(LinkBench& b, bool on) {
  // Reads the register and changes bit 0x20 alone, so the other flags and the resolution bits
  // beside it survive. Changing one bit upsets the even parity, so bit 7 is worked out again: 0x90
  // with 0x20 added has three ones and goes out as 0x30.
  const uint8_t flags = ReadReg(b, reg::kTwResolutionHigh);
  WriteReg(
      b, reg::kTwResolutionHigh,
      SetParityBit(on ? static_cast<uint8_t>(flags | 0x20) : static_cast<uint8_t>(flags & ~0x20)));
}

TEST(SimTwoWireEncoder, PowerOnRegistersShowAPlausibleEncoder) {
  LinkBench b(0);
  for (uint8_t r = 0; r <= reg::kTwLastParity; ++r) {
    const uint8_t v = ReadReg(b, r);
    // SetParityBit leaves a byte alone when its parity is already even, so an unchanged value
    // proves the parity bit right.
    EXPECT_EQ(SetParityBit(v), v) << "register " << int{r} << " has even parity";
  }
  // The masks strip the parity bits, and from 0x11 the flags as well, leaving 4 + 7 + 7 bits. With
  // 0x9F in 0x10 and 0xFF in 0x0F this is (31 << 7) | 127 = 4095, and (4095 + 1) / 4 is 1024.
  const uint32_t v = ((ReadReg(b, 0x11) & 0x0F) << 14) | ((ReadReg(b, 0x10) & 0x7F) << 7) |
                     (ReadReg(b, 0x0F) & 0x7F);
  EXPECT_EQ((v + 1) / 4, 1024u);
  EXPECT_EQ(ReadReg(b, reg::kTwSpeedClass) & 0x70, 0x50);  // class 0x40, 90°el
  EXPECT_EQ(ReadReg(b, reg::kTwDirection) & 0x20, 0x20);   // "Standard"
  EXPECT_EQ(ReadReg(b, reg::kTwStatus), 0x01);
  EXPECT_EQ(ReadReg(b, reg::kTwErrors), 0x00);
  EXPECT_EQ(ReadReg(b, reg::kTwStatusErrors), 0x00);
  const uint8_t probe = ReadReg(b, reg::kTwProbe);
  EXPECT_TRUE(probe >= 16 && probe <= 96) << int{probe};
}

TEST(SimTwoWireEncoder, LockedRegistersTakeWritesOnlyWhileTheLockIsSet) {
  struct Case {
    const char* name;
    uint8_t reg;
    bool locked;
    uint8_t written;
    uint8_t expected;
  };
  const Case cases[] = {
      {"resolution low, locked", 0x0F, true, 0x03, 0xFF},
      {"resolution low, unlocked", 0x0F, false, 0x03, 0x03},
      {"resolution mid, locked", 0x10, true, 0x00, 0x9F},
      {"direction, locked", 0x07, true, 0x00, 0xA0},
      {"direction, unlocked", 0x07, false, 0x00, 0x00},
      {"high bits keep while locked", 0x11, true, SetParityBit(0x1F), 0x90},
      {"high bits change while unlocked", 0x11, false, SetParityBit(0x3F), 0x3F},
      {"speed class is never locked", 0x0E, true, SetParityBit(0x30), 0x30},
  };
  for (const Case& c : cases) {
    LinkBench b(0);
    // The registers accept writes while bit 0x20 is set, so an unlocked case has to set it first,
    // and a locked case is simply the power-on state. Register 0x11 is locked in part: 0x9F
    // written while locked ends as 0x90, its low four bits kept.
    if (!c.locked) SetLock(b, true);
    WriteReg(b, c.reg, c.written);
    // A refused write still succeeds on the bus, so the outcome is taken from the encoder's own
    // register.
    EXPECT_EQ(b.TwoWire().Reg(c.reg), c.expected) << c.name;
  }
}

TEST(SimTwoWireEncoder, AWrongParityBitRaisesTheParityFlagUntilRewritten) {
  LinkBench b(0);
  WriteReg(b, 0x05, 0x07);  // three ones and bit 7 clear
  // 0x07 has an odd number of ones, which adds 0x04 to the usual status 0x01. Rewritten as 0x87 it
  // has four ones and the flag goes away, without a command to clear it.
  EXPECT_EQ(ReadReg(b, reg::kTwStatus), 0x05);
  WriteReg(b, 0x05, SetParityBit(0x07));
  EXPECT_EQ(ReadReg(b, reg::kTwStatus), 0x01);
  // Registers above 0x11 carry no parity bit.
  WriteReg(b, reg::kTwOutputCircuit, 0x01);
  EXPECT_EQ(ReadReg(b, reg::kTwStatus), 0x01);
}

TEST(SimTwoWireEncoder, StoreCommandsSurviveAPowerCycle) {
  struct Case {
    uint8_t command;
    bool stored;
  };
  const Case cases[] = {{reg::kTwCommandStore, true},
                        {reg::kTwCommandStoreAll, true},
                        {reg::kTwCommandPosition, false},
                        {reg::kTwCommandIdle, false}};
  for (const Case& c : cases) {
    LinkBench b(0);
    WriteReg(b, reg::kTwOutputCircuit, 0x01);
    EXPECT_TRUE(I2cWriteByteStop(b.st, reg::kTwCommand, c.command));
    // The power cycle follows the command directly, with no wait for the store to finish. The
    // output circuit register then shows either the stored 0x01 or its power-on 0x00.
    b.bench.PowerCycle();
    EXPECT_EQ(ReadReg(b, reg::kTwOutputCircuit), c.stored ? 0x01 : 0x00) << int{c.command};
    // The list holds just the one command, so the write to the output circuit register does not
    // count as a command, and the record outlives the power cycle.
    EXPECT_EQ(b.TwoWire().CommandWrites(), std::vector<uint8_t>{c.command});
  }
}

// Turns each bit into the XOR of itself and all higher bits, doubling the reach of the XOR with
// five shifts from 16 down to 1. For 6 (binary 110) the shift by 2 gives 111 and the shift by 1
// gives 100, so the angle is 4.
uint32_t GrayDecodeForTest(uint32_t x) {
  for (uint32_t shift = 16; shift > 0; shift >>= 1) x ^= x >> shift;
  return x;
}

// A turn has 2^18 = 262144 steps. A quarter turn is 65536, a quarter turn back is 262144 - 65536 =
// 196608, and a tenth is 26214.4, cut to 26214. After a full turn the angle is 0 again, as turns
// are not counted here.
TEST(SimTwoWireEncoder, PositionIsAnEighteenBitGrayCodedAngle) {
  struct Case {
    double rpm;
    uint32_t ms;
    uint32_t angle;
  };
  const Case cases[] = {{0, 1000, 0},       {60, 250, 65536}, {60, 500, 131072},
                        {-60, 250, 196608}, {6, 1000, 26214}, {60, 1000, 0}};
  for (const Case& c : cases) {
    LinkBench b(0);
    b.bench.SetSpeedRpm(c.rpm);
    b.clock.SleepMs(c.ms);
    // The angle is spread over three registers read one after another, so the shaft is stopped
    // first to keep the bytes from belonging to different angles.
    b.bench.SetSpeedRpm(0);
    const uint32_t gray = (uint32_t{ReadReg(b, reg::kTwPosition0)} << 10) |
                          (uint32_t{ReadReg(b, reg::kTwPosition1)} << 2) |
                          (uint32_t{ReadReg(b, reg::kTwPosition2)} >> 6);
    EXPECT_EQ(ReadReg(b, reg::kTwPosition2) & 0x3F, 0) << "low bits of the third byte stay 0";
    EXPECT_EQ(GrayDecodeForTest(gray), c.angle) << c.rpm << " rpm for " << c.ms << " ms";
  }
}

TEST(SimTwoWireEncoder, FlagRegistersClearTheBitsWrittenAsOne) {
  LinkBench b(0);
  // The flags are set on the encoder itself, because a bus write would clear bits instead of
  // setting them. Writing 0x05 to 0x25 leaves 0x20, and writing 0x03 to 0x0B leaves 0x08.
  b.TwoWire().SetReg(reg::kTwErrors, 0x25);
  b.TwoWire().SetReg(reg::kTwStatusErrors, 0x0B);
  EXPECT_TRUE(I2cWriteByteStop(b.st, reg::kTwErrors, 0x05));
  WriteReg(b, reg::kTwStatusErrors, 0x0B & 0x07);
  EXPECT_EQ(ReadReg(b, reg::kTwErrors), 0x20);
  EXPECT_EQ(ReadReg(b, reg::kTwStatusErrors), 0x08);
}

TEST(SimTwoWireEncoder, ReadOnlyRegistersIgnoreWrites) {
  LinkBench b(0);
  for (uint8_t r : {reg::kTwStatus, reg::kTwProbe, reg::kTwPosition0}) {
    const uint8_t before = ReadReg(b, r);
    WriteReg(b, r, 0x5A);
    EXPECT_EQ(ReadReg(b, r), before) << int{r};
  }
}

TEST(SimTwoWireEncoder, Faults) {
  struct Case {
    const char* fault;
    bool probeInRange;
    bool writeTaken;
  };
  const Case cases[] = {{nullptr, true, true},
                        {"silent", false, false},
                        {"garbled", false, true},
                        {"refuse-write=0x16", true, false}};
  for (const Case& c : cases) {
    LinkBench b(0);
    if (c.fault != nullptr) {
      ASSERT_TRUE(b.bench.ApplyFault(c.fault));
    }
    const uint8_t probe = ReadReg(b, reg::kTwProbe);
    // The range 16 to 96 tells a believable probe value from a broken answer. A silent encoder
    // leaves the line idle, which reads as 0xFF and falls outside it. The bus calls themselves
    // report success under these faults, so the values have to tell.
    EXPECT_EQ(probe >= 16 && probe <= 96, c.probeInRange) << (c.fault ? c.fault : "none");
    WriteReg(b, reg::kTwOutputCircuit, 0x01);
    EXPECT_EQ(b.TwoWire().Reg(reg::kTwOutputCircuit) == 0x01, c.writeTaken)
        << (c.fault ? c.fault : "none");
  }
}

TEST(SimTwoWireEncoder, GoesSilentAfterTheGivenNumberOfTransfers) {
  // A register read is two transfers: the select and the read with its repeated start.
  LinkBench b(0);
  ASSERT_TRUE(b.bench.ApplyFault("silent-after=2"));
  const uint8_t probe = ReadReg(b, reg::kTwProbe);
  EXPECT_TRUE(probe >= 16 && probe <= 96) << int{probe};
  EXPECT_EQ(b.TwoWire().FramesSeen(), 2u);
  // Nobody pulls the line low any more: the byte reads as the idle line.
  EXPECT_EQ(ReadReg(b, reg::kTwProbe), 0xFF);
  WriteReg(b, reg::kTwOutputCircuit, 0x01);
  // Checked on the encoder itself, since a bus read would return 0xFF from now on whatever the
  // register holds.
  EXPECT_NE(b.TwoWire().Reg(reg::kTwOutputCircuit), 0x01);
}

TEST(SimTwoWireEncoder, AutoIncrementsThePointerAfterAWrite) {
  // The bus writes the value after the register number to the next register as well.
  LinkBench b(0);
  // The address byte for writing, the first register number and two values in one transfer. The
  // second value lands in the register after the first; 0x11 already has even parity, while 0x01
  // goes out as 0x81.
  const uint8_t bytes[] = {0xA0, reg::kTwHysteresisLow, SetParityBit(0x11), SetParityBit(0x01)};
  ASSERT_EQ(ShiftOut(b.st.kit, b.st.kit.CurrentHandle(), bytes, sizeof bytes,
                     Shift::Start | Shift::Stop | Shift::AckPerByte | Shift::HoldAfter |
                         Shift::RedrivePerByte),
            FT_OK);
  // The transfer was sent with HoldAfter, so the pins are let go separately once it is over.
  ReleasePins(b.st.kit, b.st.kit.CurrentHandle());
  EXPECT_EQ(b.TwoWire().Reg(reg::kTwHysteresisLow), SetParityBit(0x11));
  EXPECT_EQ(b.TwoWire().Reg(reg::kTwHysteresisHigh), SetParityBit(0x01));
}

}  // namespace
}  // namespace enc
