// Parameter changes on the simulated two-wire encoder: register bits, parity, the stored copy and
// the command pulses, and the icons.
#include <gtest/gtest.h>

#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/params/bench_station.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// Every parameter register holds even parity, and the encoder stored what it holds.
void ExpectParityAndStored(BenchStation& b) {
  sim::SimTwoWireEncoder& e = b.TwoWire();
  // Bit 7 makes the number of ones even, so a register with correct parity comes back from
  // SetParityBit unchanged: 0xC0 does, 0x40 does not. int(r) makes a failure print a number where
  // a uint8_t would print a character.
  for (uint8_t r = 0; r <= reg::kTwLastParity; ++r) {
    EXPECT_EQ(e.Reg(r), SetParityBit(e.Reg(r))) << int(r);
  }
  // The output circuit is in this list but outside the parity range: it may hold 0x01, a single
  // one.
  for (uint8_t r : {reg::kTwDirection, reg::kTwHysteresisLow, reg::kTwHysteresisHigh,
                    reg::kTwSpeedClass, reg::kTwResolutionLow, reg::kTwResolutionMid,
                    reg::kTwResolutionHigh, reg::kTwOutputCircuit}) {
    EXPECT_EQ(e.Stored(r), e.Reg(r)) << int(r);
  }
}

// The registers hold 4 times the resolution less 1: seven bits in 0x0F, seven in 0x10 and the top
// four in 0x11. For 20000 that is 79999, with 4 in 0x11. For 65536 it is 0x3FFFF, and seven ones
// plus parity give 0xFF. 99999 is limited to 65536 and 0 is raised to 1. The speed class follows
// the last list entry, so three entries give 0x40, two give 0x20 and one gives 0x00.
TEST(TwoWireResolution, RegistersSpeedClassAndList) {
  const struct {
    const char* typed;
    uint8_t r0F, r10, high;  // 0x0F, 0x10 and the low bits of 0x11
    uint8_t speedClass;
    const char* edit2;
    const char* list;
  } cases[] = {
      {"1", 0x03, 0x00, 0x0, 0x40, "1", "2250; 4500; 9000"},
      {"65536", 0xFF, 0xFF, 0xF, 0x00, "65536", "686"},
      {"99999", 0xFF, 0xFF, 0xF, 0x00, "65536", "686"},
      {"20000", SetParityBit(79999 & 0x7F), SetParityBit((79999 >> 7) & 0x7F), 79999 >> 14, 0x20,
       "20000", "2250; 2250"},
      {"0", 0x03, 0x00, 0x0, 0x40, "1", "2250; 4500; 9000"},
  };
  for (const auto& c : cases) {
    BenchStation b(0);
    b.Connect();
    TForm1& f = b.st.form;
    b.Operate([&] {
      f.Edit2.Text = c.typed;
      PressEnter(f.Edit2);
    });
    sim::SimTwoWireEncoder& e = b.TwoWire();
    EXPECT_EQ(e.Reg(reg::kTwResolutionLow), c.r0F) << c.typed;
    EXPECT_EQ(e.Reg(reg::kTwResolutionMid), c.r10) << c.typed;
    EXPECT_EQ(e.Reg(reg::kTwResolutionHigh) & 0x0F, c.high) << c.typed;
    EXPECT_EQ(e.Reg(reg::kTwResolutionHigh) & 0x30, 0x10) << c.typed;  // unlocked bit 5, bit 4 set
    EXPECT_EQ(e.Reg(reg::kTwSpeedClass) & 0x60, c.speedClass) << c.typed;
    EXPECT_EQ(e.Reg(reg::kTwSpeedClass) & 0x10, 0x10) << c.typed;  // index length kept
    ExpectParityAndStored(b);
    EXPECT_EQ(f.Edit2.Text, c.edit2);
    EXPECT_EQ(Items(f.ComboBox6), c.list) << c.typed;
    EXPECT_TRUE(f.Image10.Visible);
    EXPECT_EQ(f.Image10.Pic, Picture::Ok);
    // Store all (4) then store (1), each followed by 0; then the speed class's store.
    const std::vector<uint8_t> head(e.CommandWrites().begin(), e.CommandWrites().begin() + 4);
    // Read from the start of the list, so it relies on Connect having written no command. Four
    // writes must be there before the range is copied.
    EXPECT_EQ(head, std::vector<uint8_t>({4, 0, 1, 0}));
  }
}

TEST(TwoWireSpeedClass, ChosenEntryWritesBitsFiveAndSix) {
  const struct {
    int index;
    uint8_t speedClass;
  } cases[] = {{0, 0x00}, {1, 0x20}, {2, 0x40}};
  for (const auto& c : cases) {
    BenchStation b(0);
    b.Connect();
    TForm1& f = b.st.form;
    // A new station already stands on entry 2, and choosing it again would be no change.
    b.Operate([&] { f.ComboBox6.SetItemIndex(-1); });
    b.Operate([&] { f.ComboBox6.SetItemIndex(c.index); });
    // The position in the list is the class, shifted into bits 5 and 6: entry 2 gives 0x40. The
    // mask leaves parity to ExpectParityAndStored, and the 0x10 is the index length, which must
    // survive.
    EXPECT_EQ(b.TwoWire().Reg(reg::kTwSpeedClass) & 0x7F, c.speedClass | 0x10);
    EXPECT_EQ(b.TwoWire().Reg(reg::kTwResolutionHigh) & 0x10, 0x10);
    ExpectParityAndStored(b);
    EXPECT_TRUE(f.Image18.Visible);
    EXPECT_EQ(f.Image18.Pic, Picture::Ok);
  }
}

TEST(TwoWireOptions, DirectionIndexLengthOutputAndIndexPosition) {
  const struct {
    const char* what;
    void (*act)(TForm1&);
    uint8_t reg;
    uint8_t mask;
    uint8_t value;
    Image TForm1::*icon;
  } cases[] = {
      {"inverted", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }, reg::kTwDirection, 0x7F, 0x0B,
       &TForm1::Image11},
      {"180el", [](TForm1& f) { f.ComboBox4.SetItemIndex(1); }, reg::kTwSpeedClass, 0x7F, 0x40,
       &TForm1::Image12},
      {"5-30V", [](TForm1& f) { f.ComboBox5.SetItemIndex(1); }, reg::kTwOutputCircuit, 0xFF, 0x01,
       &TForm1::Image17},
      {"index", [](TForm1& f) { f.Button3.Click(); }, reg::kTwSpeedClass, 0x7F, 0x50,
       &TForm1::Image13},
  };
  for (const auto& c : cases) {
    BenchStation b(0);
    // Direction "Standard" with bit 4 set and other bits that must survive.
    b.TwoWire().Preset(reg::kTwDirection, SetParityBit(0x20 | 0x10 | 0x0B));
    // Presets go in before Connect so that the readout shows them. The first entry must be the one
    // chosen for entry 1 to be a change, which the two ASSERTs make sure of.
    b.TwoWire().Preset(reg::kTwOutputCircuit, 0x00);
    b.Connect();
    ASSERT_EQ(b.st.form.ComboBox3.ItemIndex(), 0);
    ASSERT_EQ(b.st.form.ComboBox5.ItemIndex(), 0);
    TForm1& f = b.st.form;
    b.Operate([&] { c.act(f); });
    // Inverted clears bits 5 and 4 of 0x3B and leaves 0x0B; 180el clears 0x10 from 0x50. The index
    // button changes no bit of the speed class register, so 0x50 stays.
    EXPECT_EQ(b.TwoWire().Reg(c.reg) & c.mask, c.value) << c.what;
    EXPECT_EQ(b.TwoWire().Reg(reg::kTwResolutionHigh) & 0x20, 0) << c.what;  // locked again
    ExpectParityAndStored(b);
    const Image& icon = f.*c.icon;
    EXPECT_TRUE(icon.Visible) << c.what;
    EXPECT_EQ(icon.Pic, Picture::Ok) << c.what;
  }
}

TEST(TwoWireOptions, DirectionBackToStandardAndIndexPositionPulses) {
  BenchStation b(0);
  b.Connect();
  TForm1& f = b.st.form;
  b.Operate([&] { f.ComboBox3.SetItemIndex(1); });
  b.Operate([&] { f.ComboBox3.SetItemIndex(0); });
  EXPECT_EQ(b.TwoWire().Reg(reg::kTwDirection) & 0x30, 0x20);
  EXPECT_EQ(f.ComboBox3.ItemIndex(), 0);
  const size_t before = b.TwoWire().CommandWrites().size();
  b.Operate([&] { f.Button3.Click(); });
  const auto& writes = b.TwoWire().CommandWrites();
  // Only the writes made after the count was taken matter, as the two direction changes have added
  // their own. The cast is there because iterators move by a signed distance.
  EXPECT_EQ(std::vector<uint8_t>(writes.begin() + static_cast<long>(before), writes.end()),
            std::vector<uint8_t>({4, 0, 1, 0}));
  // The output circuit goes back to the line driver as a plain 0.
  b.Operate([&] { f.ComboBox5.SetItemIndex(1); });
  b.Operate([&] { f.ComboBox5.SetItemIndex(0); });
  EXPECT_EQ(b.TwoWire().Reg(reg::kTwOutputCircuit), 0x00);
  EXPECT_TRUE(f.Image14.Visible);
}

TEST(TwoWireHysteresis, LimitedValueSplitOverTwoRegisters) {
  // The value is held between 0 and 252, its low seven bits going to 0x0A with parity and its bit
  // 7 to bit 0 of 0x0B. 300 becomes 252: 0x7C has five ones, so 0x0A is 0xFC, and 0x0B gets a 1.
  // 128 leaves 0x0A at 0 and sets only the bit in 0x0B.
  const struct {
    const char* typed;
    const char* shown;
    uint8_t r0A;
    uint8_t bit0of0B;
  } cases[] = {
      {"300", "252", 0xFC, 1}, {"128", "128", 0x00, 1}, {"5", "5", 0x05, 0}, {"-5", "0", 0x00, 0}};
  for (const auto& c : cases) {
    BenchStation b(0);
    b.TwoWire().Preset(reg::kTwHysteresisHigh, SetParityBit(0x2C));  // bits 1-6 to keep
    b.Connect();
    TForm1& f = b.st.form;
    b.Operate([&] {
      f.Edit6.Text = c.typed;
      f.Edit6.Exit();
    });
    EXPECT_EQ(b.TwoWire().Reg(reg::kTwHysteresisLow), c.r0A) << c.typed;
    EXPECT_EQ(b.TwoWire().Reg(reg::kTwHysteresisHigh) & 0x7F, 0x2C | c.bit0of0B) << c.typed;
    ExpectParityAndStored(b);
    EXPECT_EQ(f.Edit6.Text, c.shown);
    EXPECT_EQ(f.Image31.Pic, Picture::Ok);
    EXPECT_TRUE(f.Image31.Visible);
  }
}

TEST(TwoWireFaults, UnpluggedKitLeavesTheCross) {
  const struct {
    const char* what;
    void (*act)(TForm1&);
    Image TForm1::*icon;
  } cases[] = {
      {"resolution",
       [](TForm1& f) {
         f.Edit2.Text = "2000";
         PressEnter(f.Edit2);
       },
       &TForm1::Image10},
      {"direction", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }, &TForm1::Image11},
      {"index length", [](TForm1& f) { f.ComboBox4.SetItemIndex(1); }, &TForm1::Image12},
      {"index position", [](TForm1& f) { f.Button3.Click(); }, &TForm1::Image13},
      {"output", [](TForm1& f) { f.ComboBox5.SetItemIndex(1); }, &TForm1::Image17},
      {"speed", [](TForm1& f) { f.ComboBox6.SetItemIndex(0); }, &TForm1::Image18},
      {"hysteresis", [](TForm1& f) { f.Edit6.Exit(); }, &TForm1::Image31},
  };
  for (const auto& c : cases) {
    BenchStation b(0);
    b.Connect();
    const auto stored = b.TwoWire().StoredRegisters();
    // One more driver call goes through and the next ones fail, so the change breaks off early and
    // nothing may reach the stored copy.
    b.bench.ApplyFault("unplug-after=1");
    TForm1& f = b.st.form;
    b.Operate([&] { c.act(f); });
    const Image& icon = f.*c.icon;
    EXPECT_TRUE(icon.Visible) << c.what;
    EXPECT_EQ(icon.Pic, Picture::Fail) << c.what;
    EXPECT_EQ(icon.Hint.en.rfind("the kit driver failed", 0), 0u) << c.what << ": " << icon.Hint.en;
    EXPECT_EQ(b.TwoWire().StoredRegisters(), stored) << c.what;
    // The busy flag has to be down again even when the change ends in a failure.
    EXPECT_FALSE(b.st.enc.ReadoutBusy);
  }
}

// The bus checks no acknowledge: a silent encoder takes every write without a word and reads
// 0xFF. What the encoder is asked to hold, and the identity it answers, show it is not there.
TEST(TwoWireFaults, SilentEncoderIsToldAsNotAnswering) {
  const struct {
    const char* what;
    void (*act)(TForm1&);
    Image TForm1::*icon;
  } cases[] = {
      {"direction", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }, &TForm1::Image11},
      {"index position", [](TForm1& f) { f.Button3.Click(); }, &TForm1::Image13},
      {"output", [](TForm1& f) { f.ComboBox5.SetItemIndex(1); }, &TForm1::Image17},
  };
  for (const auto& c : cases) {
    BenchStation b(0);
    b.Connect();
    // Takes effect at once, with no count. The 0xFF read back has eight ones, so parity would
    // accept it, and a live 0x0F can hold 0xFF too.
    b.bench.ApplyFault("silent");
    TForm1& f = b.st.form;
    b.Operate([&] { c.act(f); });
    const Image& icon = f.*c.icon;
    EXPECT_EQ(icon.Pic, Picture::Fail) << c.what;
    EXPECT_NE(icon.Hint.en.find("the encoder did not answer"), std::string::npos)
        << c.what << ": " << icon.Hint.en;
  }
}

}  // namespace
}  // namespace enc::test
