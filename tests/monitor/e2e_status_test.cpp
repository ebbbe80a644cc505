// Status read, flag lists and clearing on the simulated encoders.
#include <gtest/gtest.h>

#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/params/bench_station.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// Builds the expected list: without a warning just the Label12 text, and the flags argument is
// ignored. With one it is the Label14 text, the flags in order, then the Label13 text between two
// blank lines.
std::vector<std::string> Expected(const TForm1& f, bool warning,
                                  const std::vector<std::string>& flags) {
  std::vector<std::string> lines{warning ? f.Label14.Text : f.Label12.Text};
  if (!warning) return lines;
  lines.insert(lines.end(), flags.begin(), flags.end());
  lines.insert(lines.end(), {"   ", f.Label13.Text, "   "});
  return lines;
}

TEST(PulseStatus, SummaryAndFlags) {
  // Not every bit is a fault. 0x0100 in the status word and 0x0200 in the error word give no
  // warning, while 0x0100 in the error word is bit 8 and is listed as EE_8. Status flags come
  // before error flags.
  const struct {
    uint16_t status;
    uint16_t errors;
    bool warning;
    std::vector<std::string> flags;
  } cases[] = {
      {0x0100, 0x0200, false, {}},
      {0x0800, 0, true, {"SP_11 - xtal"}},
      {0x0001, 0x0100, true, {"SP_0 - adcof", "EE_8 - mode"}},
  };
  for (const auto& c : cases) {
    BenchStation b(3);
    b.Connect();
    // Raised after the connect, so the warning can only come from the read that Button4 starts.
    b.Pulse().RaiseStatus(c.status);
    b.Pulse().RaiseErrors(c.errors);
    TForm1& f = b.st.form;
    b.Operate([&] { f.Button4.Click(); });
    EXPECT_EQ(f.Image14.Pic, c.warning ? Picture::Warning : Picture::Ok);
    EXPECT_TRUE(f.Image14.Visible);
    EXPECT_TRUE(f.Label9.Visible);
    EXPECT_EQ(f.Label9.Text, c.warning ? f.Label14.Text : f.Label12.Text);
    EXPECT_EQ(f.Memo1.Lines, Expected(f, c.warning, c.flags));
    EXPECT_TRUE(f.Memo1.ScrolledToEnd);
  }
}

TEST(PulseStatus, SecondReadFailingShowsTheCross) {
  BenchStation b(1);
  b.Connect();
  TForm1& f = b.st.form;
  // The first status word is answered and the second is not; half a result must not be shown as a
  // status.
  b.bench.ApplyFault("silent-after=1");
  b.Operate([&] { f.Button8.Click(); });
  EXPECT_EQ(f.Image14.Pic, Picture::Fail);
  EXPECT_TRUE(f.Image14.Visible);
  EXPECT_FALSE(f.Label9.Visible);
  EXPECT_TRUE(f.Memo1.Lines.empty());
}

TEST(PulseStatus, ClearErrorEmptiesBothWords) {
  for (int entry : {1, 5}) {
    BenchStation b(entry);
    b.Connect();
    b.Pulse().RaiseStatus(0x0018);
    b.Pulse().RaiseErrors(0x0003);
    TForm1& f = b.st.form;
    b.Operate([&] { f.Button4.Click(); });
    ASSERT_EQ(f.Image14.Pic, Picture::Warning);
    b.Operate([&] { f.Button5.Click(); });
    // The working registers must be empty, and for the status word the stored copy too.
    EXPECT_EQ(b.Pulse().Reg16(reg::kStatusWord), 0);
    EXPECT_EQ(b.Pulse().Reg16(reg::kErrorWord), 0);
    EXPECT_EQ(b.Pulse().Stored16(reg::kStatusWord), 0);
    // No second read is requested here: the clear itself must refresh the icon and the list.
    EXPECT_EQ(f.Image14.Pic, Picture::Ok);
    EXPECT_EQ(f.Memo1.Lines, Expected(f, false, {}));
  }
}

TEST(TwoWireStatus, SummaryAndFlags) {
  const std::string mu = "\u00B5";
  // Bit 0 of r12 works the other way round: set is good, and 0x00 lists it as a flag. Bit 3 in r12
  // or r18 gives no warning. In the last case r17 = 0x05 has bits 0 and 2 set, giving two err
  // flags.
  const struct {
    uint8_t r12, r17, r18;
    bool warning;
    std::vector<std::string> flags;
  } cases[] = {
      {0x01, 0, 0, false, {}},
      {0x09, 0, 0, false, {}},
      {0x01, 0, 0x08, false, {}},
      {0x00, 0, 0, true, {"ic_st_0 - posok"}},
      {0x01,
       0x05,
       0x02,
       true,
       {mu + "C_err_0 - SPI", mu + "C_err_2 - I2C add", mu + "C_st_1 - error"}},
  };
  for (const auto& c : cases) {
    BenchStation b(0);
    b.TwoWire().Preset(reg::kTwStatus, c.r12);
    b.TwoWire().Preset(reg::kTwErrors, c.r17);
    b.TwoWire().Preset(reg::kTwStatusErrors, c.r18);
    b.Connect();
    TForm1& f = b.st.form;
    // The cast makes a failure print the register as a number; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(f.Image14.Pic, c.warning ? Picture::Warning : Picture::Ok) << int(c.r12);
    EXPECT_EQ(f.Memo1.Lines, Expected(f, c.warning, c.flags)) << int(c.r12);
  }
}

TEST(TwoWireStatus, ClearErrorWritesTheFlagsBackAndRewritesParity) {
  BenchStation b(0);
  sim::SimTwoWireEncoder& e = b.TwoWire();
  e.Preset(reg::kTwErrors, 0x05);
  e.Preset(reg::kTwStatusErrors, 0x0A);
  // 0x50 has two bits set and needs no parity bit; adding 0x80 makes three, an odd number. The
  // clear must therefore bring the register back to 0x50.
  e.Preset(reg::kTwSpeedClass, 0x50 | 0x80);  // parity bit wrong: the encoder flags errp
  b.Connect();
  TForm1& f = b.st.form;
  ASSERT_EQ(f.Image14.Pic, Picture::Warning);
  b.Operate([&] { f.Button14.Click(); });
  // The error register got back exactly what was read; the status register its low three bits.
  const auto stops = b.Since("write-stop");
  // Guards the index below, which expects the error register to be the first one written this way.
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops[0].address, reg::kTwErrors);
  EXPECT_EQ(stops[0].data, 0x05u);
  // Records that the write took place, since the check inside the loop would pass unnoticed if the
  // register were never written.
  bool wrote18 = false;
  for (const auto& w : b.Since("write-byte")) {
    if (w.address == reg::kTwStatusErrors) {
      wrote18 = true;
      // 0x0A is binary 1010; keeping the low three bits leaves 0x02, so bit 3 is not written back.
      EXPECT_EQ(w.data, 0x02u);
    }
    // Registers up to this address carry a parity bit, so each byte written there must already
    // equal its own parity-corrected value.
    if (w.address <= reg::kTwLastParity) {
      EXPECT_EQ(w.data, SetParityBit(static_cast<uint8_t>(w.data))) << w.address;
    }
  }
  EXPECT_TRUE(wrote18);
  EXPECT_EQ(e.Reg(reg::kTwSpeedClass), 0x50);
  EXPECT_EQ(e.Reg(reg::kTwErrors), 0);
  EXPECT_EQ(f.Image14.Pic, Picture::Ok);
  EXPECT_EQ(f.Memo1.Lines, Expected(f, false, {}));
  // The monitor was never started, so its start value 2 must not appear among the command writes.
  EXPECT_EQ(e.CommandWrites(), std::vector<uint8_t>({1, 0}));
}

}  // namespace
}  // namespace enc::test
