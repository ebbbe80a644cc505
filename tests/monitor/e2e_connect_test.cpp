// Connecting each catalogue entry on the simulated bench and reading its parameters.
#include <gtest/gtest.h>

#include <ostream>

#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/params/bench_station.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// What the page should show for one catalogue entry after connecting. The speed row's top is 250
// with ComboBox5 and Button3 shown, 210 with Button3 alone and 170 with neither.
struct EntryCase {
  int entry;
  ModelKind kind;
  const char* edit2;
  const char* edit7;  // "" when the interpolation field is hidden
  const char* speedList;
  int speedIndex;
  int speedRowTop;
};
// GoogleTest finds this by argument lookup and uses it to name the entry in failure messages, so
// it must stay in the namespace of EntryCase.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << EntryOptionName(c.entry) << " catalogue entry " << c.entry;
}

class ConnectEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(ConnectEntry, ReadsTheEncoderIntoThePage) {
  const EntryCase& c = GetParam();
  BenchStation b(c.entry);
  b.Connect();
  TForm1& f = b.st.form;
  EXPECT_EQ(b.st.enc.Kind, c.kind);
  EXPECT_TRUE(b.st.enc.EncoderPresent);
  EXPECT_TRUE(f.Image8.Visible);
  EXPECT_EQ(f.Image8.Pic, Picture::Ok);
  EXPECT_TRUE(f.Panel1.Visible);
  EXPECT_TRUE(f.Panel1.Enabled);
  EXPECT_TRUE(f.Image9.Enabled);
  EXPECT_TRUE(f.Image28.Enabled);
  EXPECT_FALSE(b.st.enc.ReadoutBusy);

  EXPECT_EQ(f.Edit2.Text, c.edit2);
  // An empty edit7 marks a kind without interpolation; the expected rows and captions below depend
  // on this flag.
  const bool linear = *c.edit7 != '\0';
  EXPECT_EQ(f.Edit7.Visible, linear);
  EXPECT_EQ(f.Label33.Visible, linear);
  if (linear) {
    EXPECT_EQ(f.Edit7.Text, c.edit7);
    EXPECT_EQ(f.Label33.Text, "interpolazione: ");  // the station starts in Italian
  }
  EXPECT_EQ(f.ComboBox3.ItemIndex(), 0);
  if (c.kind != ModelKind::KindRD71) {
    EXPECT_EQ(b.st.enc.CountStandard, 1);
  }
  EXPECT_EQ(f.ComboBox4.ItemIndex(), 0);
  EXPECT_EQ(Items(f.ComboBox6), c.speedList);
  EXPECT_EQ(f.ComboBox6.ItemIndex(), c.speedIndex);

  // Rows and captions for the kind.
  const bool twoWire = c.kind == ModelKind::KindRD71;
  EXPECT_EQ(f.ComboBox5.Visible, twoWire);
  EXPECT_EQ(f.Label16.Visible, twoWire);
  EXPECT_EQ(f.Button3.Visible, !linear);
  EXPECT_EQ(f.Label7.Visible, !linear);
  EXPECT_FALSE(f.Edit6.Visible);
  EXPECT_EQ(f.Button11.Enabled, !twoWire);
  EXPECT_EQ(f.Label17.Top, c.speedRowTop);
  // The controls below hang on the speed label's top. For 210 the list is at 206, the button at
  // 245 and its rectangle at 246.
  EXPECT_EQ(f.ComboBox6.Top, c.speedRowTop - 4);
  EXPECT_EQ(f.Button4.Top, c.speedRowTop + 35);
  EXPECT_EQ(f.Rectangle5.Top, f.Button4.Top + 1);
  EXPECT_EQ(f.Rectangle7.Left, f.Button6.Left);
  // Captions are compared with the labels that hold the two wordings, not with fixed text, so
  // these checks do not depend on the language.
  EXPECT_EQ(f.Label4.Text, linear ? f.Label35.Text : f.Label34.Text);
  EXPECT_EQ(f.Label6.Text, linear ? f.Label37.Text : f.Label36.Text);
  EXPECT_EQ(f.Label17.Text, linear ? f.Label39.Text : f.Label38.Text);

  // The status read of the readout.
  EXPECT_TRUE(f.Image14.Visible);
  EXPECT_EQ(f.Image14.Pic, Picture::Ok);
  EXPECT_TRUE(f.Label9.Visible);
  EXPECT_EQ(f.Label9.Text, f.Label12.Text);
  EXPECT_EQ(f.Memo1.Lines, std::vector<std::string>{f.Label12.Text});
  for (Image* icon :
       {&f.Image10, &f.Image11, &f.Image12, &f.Image13, &f.Image17, &f.Image18, &f.Image31}) {
    EXPECT_FALSE(icon->Visible) << icon->Name();
  }

  // Filling the controls wrote nothing back to the encoder.
  for (const auto& e : b.st.trace.entries) {
    // Choosing a list entry can run the control's OnChange, so a readout that filled the lists
    // without a guard would send the values back as writes.
    EXPECT_NE(e.operation, "write") << e.address;
    EXPECT_NE(e.operation, "write-byte") << e.address;
  }
  if (twoWire) {
    EXPECT_TRUE(b.TwoWire().CommandWrites().empty());
  } else {
    EXPECT_TRUE(b.Pulse().CommandWrites().empty());
  }
}

// With Edit2 in micrometres, the linear speeds are 4 * Edit2 * frequency: 4 * 5 at 125 KHz gives
// 2,5 m/s, and 4 * 2 at 833 KHz gives 6,664 m/s. For entries 1 and 2, 100 KHz over 1024 lines is
// 100000 * 60 / 1024, or 5859 rpm.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ConnectEntry,
    testing::Values(
        EntryCase{0, ModelKind::KindRD71, "1024", "", "2250; 4500; 9000", 2, 250},
        EntryCase{1, ModelKind::KindRF71, "1024", "", "5859rpm (100KHz); 12000rpm (204KHz)", 1,
                  210},
        EntryCase{2, ModelKind::KindRF71, "1024", "", "5859rpm (100KHz); 12000rpm (204KHz)", 1,
                  210},
        EntryCase{3, ModelKind::KindTWA83N, "5,0000", "1000",
                  "2,5000 m/s (125 KHz); 5,0000 m/s (250 KHz); 10,0000 m/s (500 KHz)", 0, 170},
        EntryCase{4, ModelKind::KindTWA83UB, "5,0000", "1000",
                  "2,5000 m/s (125 KHz); 5,0000 m/s (250 KHz); 10,0000 m/s (500 KHz)", 0, 170},
        EntryCase{5, ModelKind::KindTWA61N, "2,0000", "1000",
                  "1,0000 m/s (125 KHz); 2,0000 m/s (250 KHz); 4,0000 m/s (500 KHz); "
                  "6,6640 m/s (833 KHz); 10,0000 m/s (1250 KHz)",
                  0, 170},
        EntryCase{6, ModelKind::KindTWA61UB, "2,0000", "1000",
                  "1,0000 m/s (125 KHz); 2,0000 m/s (250 KHz); 4,0000 m/s (500 KHz)", 0, 170}),
    [](const testing::TestParamInfo<EntryCase>& param) {
      // GoogleTest allows just letters, digits and underscores in these names, which rules out the
      // catalogue texts.
      return "Entry" + std::to_string(param.param.entry);
    });

// The two failures differ in the kind they leave. With a kit but no answering encoder the kind
// still follows the catalogue choice; without a kit it is KindNone. The page is disabled in both.
TEST(ConnectFailures, SilentEncoderAndMissingKit) {
  for (int entry : {0, 1, 3}) {
    BenchStation b(entry);
    b.bench.ApplyFault(entry == 0 ? "no-encoder" : "silent");
    b.Connect();
    TForm1& f = b.st.form;
    EXPECT_FALSE(b.st.enc.EncoderPresent) << entry;
    EXPECT_EQ(b.st.enc.Kind, KindFromCatalogueIndex(entry));
    EXPECT_EQ(f.Image8.Pic, Picture::Fail);
    EXPECT_TRUE(f.Image8.Visible);
    EXPECT_FALSE(f.Panel1.Enabled);
    EXPECT_FALSE(f.Image9.Enabled);
    EXPECT_FALSE(f.Image28.Enabled);
  }
  BenchStation b(1);
  b.bench.ApplyFault("no-device");
  b.Connect();
  EXPECT_EQ(b.st.enc.Kind, ModelKind::KindNone);
  EXPECT_EQ(b.st.form.Image8.Pic, Picture::Fail);
  EXPECT_FALSE(b.st.form.Panel1.Enabled);
}

TEST(PulseReadout, ResolutionRegisterExtremes) {
  // A register value of 0 stands for 65536. Entry 1 shows a quarter of it, 16384 lines. The linear
  // entries divide their period by it: 5000 / 65536 is 0,0763 and 5000 / 4 is 1250 for entry 3,
  // 2000 / 2000 is 1 for entry 6.
  const struct {
    int entry;
    uint16_t reg8046;
    const char* edit2;
    const char* edit7;
    uint32_t resolution;
  } cases[] = {
      {1, 0, "16384", "", 65536},        {3, 0, "0,0763", "65536", 65536},
      {5, 0, "0,0305", "65536", 65536},  {3, 4, "1250,0000", "4", 4},
      {6, 2000, "1,0000", "2000", 2000},
  };
  for (const auto& c : cases) {
    BenchStation b(c.entry);
    // The register must be set before Connect, since connecting is what reads it into the page.
    b.Pulse().Preset16(reg::kResolution, c.reg8046);
    b.Connect();
    EXPECT_EQ(b.st.form.Edit2.Text, c.edit2) << c.entry << " " << c.reg8046;
    if (*c.edit7 != '\0') {
      EXPECT_EQ(b.st.form.Edit7.Text, c.edit7);
    }
    EXPECT_EQ(b.st.enc.PulseResolution, c.resolution);
  }
}

TEST(PulseReadout, DirectionCodesAndFilterChoice) {
  // Direction depends on the index length and the code together, and linear entries read the same
  // pair the other way round: length 0 with 0x27 gives 1 on entry 1 and 0 on entry 3.
  // CountStandard is 0 where the direction is 1, and 1 in the other rows, the unlisted pair
  // included.
  const struct {
    int entry;
    uint8_t indexLength;
    uint8_t code;
    uint8_t filter;
    int direction;  // ComboBox3 afterwards; -1: as it was
    uint8_t countStandard;
    int speed;
  } cases[] = {
      {1, 0, 0x27, 55, 1, 0, 0},        {1, 1, 0x23, 26, 0, 1, 1}, {1, 1, 0x27, 26, 1, 0, 1},
      {1, 0, 0x23, 26, -1, 1, 1},  // a pair the table does not list
      {3, 0, 0x26, 23, 1, 0, 1},        {3, 1, 0x27, 11, 0, 1, 2}, {4, 1, 0x23, 44, 1, 0, 0},
      {3, 0, 0x27, 3, 0, 1, -1},  // the 1250 kHz filter with a three-entry list: no selection
      {1, 0, 0x26, 0x80 | 26, 0, 1, 1},  // only the low seven bits are read
  };
  for (const auto& c : cases) {
    BenchStation b(c.entry);
    b.Pulse().Preset8(reg::kIndexLength, c.indexLength);
    b.Pulse().Preset8(reg::kDirectionCode, c.code);
    // The filter picks the speed entry. In the last row 0x80 | 26 must act like 26 and choose
    // entry 1.
    b.Pulse().Preset8(reg::kEdgeDistanceFilter, c.filter);
    b.Connect();
    TForm1& f = b.st.form;
    EXPECT_EQ(f.ComboBox4.ItemIndex(), c.indexLength);
    EXPECT_EQ(f.ComboBox3.ItemIndex(), c.direction) << int(c.code);
    EXPECT_EQ(b.st.enc.CountStandard, c.countStandard) << int(c.code);
    EXPECT_EQ(f.ComboBox6.ItemIndex(), c.speed) << int(c.filter);
  }
}

TEST(TwoWireReadout, RegisterValuesToControls) {
  // The resolution is put together from seven bits of 0x0F, seven of 0x10 and the rest from 0x11,
  // plus one, divided by four. For the third row, 63 + 56 * 128 + 2 * 16384 + 1 = 40000, which
  // gives 10000 lines. In 0x0E, bit 0x20 chooses speed 1, 0x40 chooses 2 and neither chooses 0, if
  // the list is long enough; bit 0x10 set means index length 0.
  const struct {
    uint8_t r0F, r10, r11, r0E;
    const char* edit2;
    const char* list;
    int speed;
    int indexLength;
  } cases[] = {
      {0x7F, 0x7F, 0x0F, 0x00, "65536", "686", 0, 1},
      {0x7F, 0x7F, 0x0F, 0x40, "65536", "686", -1, 1},
      {0x3F, 0x38, 0x02, 0x30, "10000", "2250; 4500; 4500", 1, 0},
      {0x1F, 0x1C, 0x01, 0x60, "5000", "2250; 4500; 9000", -1, 1},  // both class bits: none
      {0x02, 0x00, 0x00, 0x40, "0", "2250; 4500; 9000", 2, 1},      // below one line
  };
  for (const auto& c : cases) {
    BenchStation b(0);
    sim::SimTwoWireEncoder& e = b.TwoWire();
    // The encoder holds these registers with parity, so the readout has to drop the top bit before
    // it uses them.
    e.Preset(0x0F, SetParityBit(c.r0F));
    e.Preset(0x10, SetParityBit(c.r10));
    e.Preset(0x11, SetParityBit(c.r11));
    e.Preset(0x0E, SetParityBit(c.r0E));
    e.Preset(0x16, 0x01);
    e.Preset(0x0A, SetParityBit(0x05));
    // This is 0x01 with its parity bit. Without that bit it is the upper part of Edit6 and counts
    // 128.
    e.Preset(0x0B, 0x81);
    b.Connect();
    TForm1& f = b.st.form;
    EXPECT_EQ(f.Edit2.Text, c.edit2);
    EXPECT_EQ(Items(f.ComboBox6), c.list) << c.edit2;
    EXPECT_EQ(f.ComboBox6.ItemIndex(), c.speed) << c.edit2;
    EXPECT_EQ(f.ComboBox4.ItemIndex(), c.indexLength);
    EXPECT_EQ(f.ComboBox5.ItemIndex(), 1);
    EXPECT_EQ(f.Edit6.Text, "133");  // 5 + 128
  }
}

}  // namespace
}  // namespace enc::test
