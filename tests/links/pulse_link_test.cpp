// The pulse link: frame bytes, the MPSSE stream of a read, the answer decoder on prepared samples,
// driver failures, and register round trips through the simulated encoder.
#include "links/pulse_link.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "links/registers.h"
#include "tests/links/link_fixture.h"

namespace enc {
namespace {

using test::LinkBench;

// --- Frame bytes -------------------------------------------------------------------------------

TEST(PulseFrame, ReadFrameOfCommandC0Address8046) {
  std::array<uint8_t, 200> f{};
  // The length is 42 low bytes, then 8 command and 16 address cells of three bytes, then one
  // closing high byte: 42 + 24 * 3 + 1 = 115. In a cell the first byte is high, the middle one
  // carries the bit and the last is low.
  ASSERT_EQ(BuildPulseFrame(f.data(), reg::kRead16, reg::kResolution, 0, false), 115);
  for (int i = 0; i <= 41; ++i) EXPECT_EQ(f[i], 0x00) << i;
  for (int i = 42; i <= 111; i += 3) EXPECT_EQ(f[i], 0xFF) << "cell start " << i;
  for (int i = 44; i <= 113; i += 3) EXPECT_EQ(f[i], 0x00) << "cell end " << i;
  // Command 0xC0: bits 7 and 6 set, the rest clear.
  const uint8_t commandBits[8] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (int b = 0; b < 8; ++b) EXPECT_EQ(f[43 + 3 * b], commandBits[b]) << "command bit " << 7 - b;
  // Address 0x8046 at offsets 67, 70, ..., 112, most significant bit first.
  for (int b = 0; b < 16; ++b) {
    // The set bits 15, 6, 2 and 1 of 0x8046 fall on offsets 67, 94, 106 and 109.
    const bool set = ((0x8046 >> (15 - b)) & 1) != 0;
    EXPECT_EQ(f[67 + 3 * b], set ? 0xFF : 0x00) << "address bit " << 15 - b;
  }
  EXPECT_EQ(f[114], 0xFF);
}

TEST(PulseFrame, WriteFrameCarriesTheDataBits) {
  std::array<uint8_t, 200> f{};
  // Sixteen data cells follow the address even for an 8-bit write, so the length is 42 + 40 * 3 +
  // 1 = 163. The value 2 has just bit 1 set, the fifteenth data cell, whose middle byte is at 115
  // + 14 * 3 = 157.
  ASSERT_EQ(BuildPulseFrame(f.data(), reg::kWrite8, reg::kCommandRegister, 2, true), 163);
  for (int offset = 115; offset <= 160; offset += 3) {
    EXPECT_EQ(f[offset], offset == 157 ? 0xFF : 0x00) << offset;
  }
  EXPECT_EQ(f[162], 0xFF);
}

TEST(PulseFrame, ReadSendsTheFrameAsOneByteOutCommandPerByteThenSamplesFiftyBytes) {
  LinkBench b;
  PulseRead(b.st, reg::kRead16, reg::kResolution);
  std::array<uint8_t, 200> f{};
  const int n = BuildPulseFrame(f.data(), reg::kRead16, reg::kResolution, 0, false);
  std::vector<uint8_t> expected = {0x80, 0x03, 0x0B};
  // An MPSSE length field holds the count less one, so 0x00 0x00 moves one byte. With the three
  // bytes that set the pins, the frame takes 3 + 115 * 4 = 463 command bytes.
  for (int i = 0; i < n; ++i) expected.insert(expected.end(), {0x11, 0x00, 0x00, f[i]});
  for (int i = 0; i < kPulseAnswerBytes; ++i) expected.insert(expected.end(), {0x20, 0x00, 0x00});
  EXPECT_EQ(b.Chip().executed, expected);
}

// --- Answer decoder on prepared samples ----------------------------------------------------------

struct Samples {
  // One entry per bit clocked in, so the 50 answer bytes use up 400 entries.
  std::vector<bool> s;
  Samples& Run(bool level, int n) {
    s.insert(s.end(), static_cast<size_t>(n), level);
    return *this;
  }
  Samples& Low(int n) { return Run(false, n); }
  Samples& High(int n) { return Run(true, n); }
  Samples& Cell(int high, int low) { return High(high).Low(low); }
  // Both bits last 17 samples and differ in which part is long: 12 high and 5 low for a 1, 5 high
  // and 12 low for a 0.
  Samples& Bit(bool one) { return one ? Cell(12, 5) : Cell(5, 12); }
  Samples& Bits(uint32_t value, int count) {
    for (int b = count - 1; b >= 0; --b) Bit(((value >> b) & 1) != 0);
    return *this;
  }
  // The answer as the encoder gives it: a short start, 16 cells, high to the end.
  Samples& Answer(uint16_t value, int start = 4) { return Low(start).Bits(value, 16).HighToEnd(); }
  // The samples so far must not exceed 400, because Run casts the count to an unsigned size. The
  // longest full answer here, with a start of 8, takes 8 + 16 * 17 = 280.
  Samples& HighToEnd() { return Run(true, 400 - static_cast<int>(s.size())); }
  Samples& LowToEnd() { return Run(false, 400 - static_cast<int>(s.size())); }
};

// A bench whose data-in plays prepared samples in place of the encoder's answer.
struct DecodeBench : LinkBench {
  DecodeBench() {
    bench.ApplyFault("no-encoder");
    Chip().Attach(&line);
  }
  // The line is a member of this struct and dies before the bench in the base, so it is detached
  // while both still exist.
  ~DecodeBench() { Chip().Detach(&line); }
  test::ScriptedLine line;
};

// The rows sit on both sides of the decoder's limits: a start low of 1 to 7 samples passes, 0 and
// 8 fail; a high of 3 or 16 passes, 2 and 17 fail; a closing high of 25 passes, 24 fails.
TEST(PulseDecode, AnswersAgainstTheDecoderWindows) {
  struct Case {
    const char* name;
    uint8_t command;
    Samples samples;
    bool ok;
    uint16_t value;
  };
  // Bits fill the value from the top, and a failed read still stores what it had decoded. Eight
  // good cells of 0xAB followed by a high of 2 leave 0xAB00, while a fault after the sixteenth
  // cell leaves the whole value with a false result.
  const Case cases[] = {
      {"sixteen 1 bits", reg::kRead16, Samples().Answer(0xFFFF), true, 0xFFFF},
      {"sixteen 0 bits", reg::kRead16, Samples().Answer(0x0000), true, 0x0000},
      {"first byte high", reg::kRead16, Samples().Answer(0x1234), true, 0x1234},
      {"8-bit read takes the second byte", reg::kRead8, Samples().Answer(0x1234), true, 0x0034},
      {"start run of 1", reg::kRead16, Samples().Answer(0x8001, 1), true, 0x8001},
      {"start run of 7", reg::kRead16, Samples().Answer(0x8001, 7), true, 0x8001},
      {"first sample high", reg::kRead16, Samples().Answer(0x8001, 0), false, 0x0000},
      {"start run of 8", reg::kRead16, Samples().Answer(0x8001, 8), false, 0x0000},
      {"widest cells", reg::kRead16,
       Samples().Low(4).Cell(16, 7).Cell(7, 16).Cell(16, 3).Cell(3, 16).Bits(0, 12).HighToEnd(),
       true, 0xA000},
      {"final high run of 24 only", reg::kRead16,
       Samples().Low(4).Bits(0x00FF, 16).High(24).LowToEnd(), false, 0x00FF},
      {"final high run of 25", reg::kRead16, Samples().Low(4).Bits(0x00FF, 16).High(25).LowToEnd(),
       true, 0x00FF},
      {"a pulse after the final high run", reg::kRead16,
       Samples().Low(4).Bits(0x5A5A, 16).High(30).Low(5).HighToEnd(), false, 0x5A5A},
      {"high of 2 in a cell", reg::kRead16,
       Samples().Low(4).Bits(0xAB, 8).Cell(2, 15).Bits(0, 7).HighToEnd(), false, 0xAB00},
      {"high of 17 in a cell", reg::kRead16, Samples().Low(4).Cell(17, 5).Bits(0, 15).HighToEnd(),
       false, 0x0000},
      {"low of 17 in a cell", reg::kRead16, Samples().Low(4).Cell(5, 17).Bits(0, 15).HighToEnd(),
       false, 0x0000},
      {"long high and short low mixed", reg::kRead16,
       Samples().Low(4).Cell(12, 12).Bits(0, 15).HighToEnd(), false, 0x0000},
      {"line stuck high after 8 bits", reg::kRead16, Samples().Low(4).Bits(0xC3, 8).HighToEnd(),
       false, 0xC300},
      {"all low", reg::kRead16, Samples().LowToEnd(), false, 0x0000},
  };
  for (const Case& c : cases) {
    DecodeBench b;
    // No row expects this value, so a read that stored nothing would be noticed, also where 0x0000
    // is expected.
    b.st.pulse.PulseValue = 0xEEEE;
    b.line.Play(c.samples.s);
    EXPECT_EQ(PulseRead(b.st, c.command, reg::kStatusWord), c.ok) << c.name;
    EXPECT_EQ(b.st.pulse.PulseValue, c.value) << c.name;
    // An answer the decoder rejects is not a driver error: the result is false, but nothing is
    // logged and the status stays FT_OK.
    EXPECT_TRUE(b.Log().empty()) << c.name;
    EXPECT_EQ(b.st.kit.LastStatus, FT_OK) << c.name;
  }
}

TEST(PulseDecode, OtherCommandsLeaveTheValueAlone) {
  DecodeBench b;
  b.st.pulse.PulseValue = 0x4242;
  b.line.Play(Samples().Answer(0x1234).s);
  // A good answer makes the call succeed, yet kWrite16 is not a read command and nothing is
  // stored. A true result alone does not mean that PulseValue is new.
  EXPECT_TRUE(PulseRead(b.st, reg::kWrite16, reg::kStatusWord));
  EXPECT_EQ(b.st.pulse.PulseValue, 0x4242);
}

// --- Driver failures ---------------------------------------------------------------------------

TEST(PulseLink, DriverFailuresAreLoggedWithTheirLabel) {
  struct Case {
    const char* name;
    std::function<void(sim::SimKitFaults&)> fault;
    bool write;  // PulseWrite instead of PulseRead
    std::string line;
    FtStatus status;
  };
  // In the short answer the driver itself reports FT_OK and one byte is missing. The read must
  // therefore fail on the byte count, and the logged text says "No error" because it is made from
  // the status.
  const Case cases[] = {
      {"frame write of a read", [](auto& f) { f.callStatus["Write"] = FT_IO_ERROR; }, false,
       "Error: I/O error using SPI_WriteBytes", FT_IO_ERROR},
      {"answer read", [](auto& f) { f.callStatus["Read"] = FT_DEVICE_NOT_OPENED; }, false,
       "Error: device not opened using SPI_ReadBytes", FT_DEVICE_NOT_OPENED},
      {"short answer", [](auto& f) { f.shortReadBy = 1; }, false, "No error using SPI_ReadBytes",
       FT_OK},
      {"frame write of a write", [](auto& f) { f.callStatus["Write"] = FT_OTHER_ERROR; }, true,
       "Error: other error using SPI_WriteBytes", FT_OTHER_ERROR},
  };
  for (const Case& c : cases) {
    LinkBench b;
    // The fault is set after the bench has opened its kit, so it hits the operation under test and
    // not the setup.
    c.fault(b.bench.Kit().Faults());
    const bool ok = c.write ? PulseWrite(b.st, reg::kWrite16, reg::kResolution, 2048)
                            : PulseRead(b.st, reg::kRead16, reg::kResolution);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(b.Log(), std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(b.st.kit.LastStatus, c.status) << c.name;
  }
}

// --- Round trips through the simulated encoder ---------------------------------------------------

TEST(PulseLink, RegistersRoundTripThroughTheSimulatedEncoder) {
  struct Write {
    uint8_t command;
    uint16_t address;
    uint16_t data;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    uint8_t readCommand;
    uint16_t readAddress;
    uint16_t expected;
  };
  // Registers are bytes with the low one at the lower address. 0xABCD at kIndexPosition reads as
  // 0xCD there and 0xAB one address higher, and 0x00 and 0x10 at 0x8046 and 0x8047 make 0x1000,
  // which is 4096. An 8-bit write of 0x22 over 0x1111 leaves the high byte, giving 0x1122.
  const Case cases[] = {
      {"16-bit register",
       {{reg::kWrite16, reg::kResolution, 0x0800}},
       reg::kRead16,
       reg::kResolution,
       0x0800},
      {"8-bit register",
       {{reg::kWrite8, reg::kEdgeDistanceFilter, 0x1A}},
       reg::kRead8,
       reg::kEdgeDistanceFilter,
       0x1A},
      {"8-bit read of a 16-bit register's low byte",
       {{reg::kWrite16, reg::kIndexPosition, 0xABCD}},
       reg::kRead8,
       reg::kIndexPosition,
       0xCD},
      {"8-bit read of a 16-bit register's high byte",
       {{reg::kWrite16, reg::kIndexPosition, 0xABCD}},
       reg::kRead8,
       reg::kIndexPosition + 1,
       0xAB},
      {"image bytes make the resolution",
       {{reg::kWrite8, 0x8046, 0x00}, {reg::kWrite8, 0x8047, 0x10}},
       reg::kRead16,
       reg::kResolution,
       4096},
      {"8-bit write takes the low byte only",
       {{reg::kWrite16, reg::kIndexPosition, 0x1111}, {reg::kWrite8, reg::kIndexPosition, 0x22}},
       reg::kRead16,
       reg::kIndexPosition,
       0x1122},
  };
  for (const Case& c : cases) {
    LinkBench b;
    for (const Write& w : c.writes) {
      EXPECT_TRUE(PulseWrite(b.st, w.command, w.address, w.data)) << c.name;
    }
    EXPECT_TRUE(PulseRead(b.st, c.readCommand, c.readAddress)) << c.name;
    EXPECT_EQ(b.st.pulse.PulseValue, c.expected) << c.name;
    EXPECT_TRUE(b.Log().empty()) << c.name;
  }
}

TEST(PulseLink, EveryFrameIsTraced) {
  LinkBench b;
  ASSERT_TRUE(PulseWrite(b.st, reg::kWrite16, reg::kResolution, 0x0800));
  // Trace times are taken at the end of an operation, so the gap checked below holds this wait and
  // the whole read, but none of the write before it.
  b.clock.SleepMs(5);
  ASSERT_TRUE(PulseRead(b.st, reg::kRead16, reg::kResolution));
  b.bench.ApplyFault("silent");
  // A read without an answer must still leave a trace entry, marked as not ok.
  EXPECT_FALSE(PulseRead(b.st, reg::kRead8, reg::kCommandRegister));
  const auto& t = b.st.trace.entries;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].link, "pulse");
  EXPECT_EQ(t[0].operation, "write");
  EXPECT_EQ(t[0].command, reg::kWrite16);
  EXPECT_EQ(t[0].address, reg::kResolution);
  EXPECT_EQ(t[0].data, 0x0800u);
  EXPECT_TRUE(t[0].ok);
  EXPECT_EQ(t[1].operation, "read");
  EXPECT_EQ(t[1].data, 0x0800u);
  // The 5 ms wait, then the read on the line: frame 28.735 ms, answer 12.494 ms, round trip 1 ms.
  EXPECT_EQ(t[1].timeUs - t[0].timeUs, 5000 + 28735 + 12494 + sim::kUsbRoundTripUs);
  EXPECT_EQ(t[2].address, reg::kCommandRegister);
  EXPECT_FALSE(t[2].ok);
}

}  // namespace
}  // namespace enc
