// Parameter changes on the simulated pulse-link encoders: the registers and their non-volatile
// copy afterwards, and the icons the operator sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "links/registers.h"
#include "tests/params/bench_station.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// The register holds the value and the encoder stored it.
void ExpectStored16(BenchStation& b, uint16_t address, uint16_t value) {
  EXPECT_EQ(b.Pulse().Reg16(address), value) << std::hex << address;
  EXPECT_EQ(b.Pulse().Stored16(address), value) << std::hex << address;
}
void ExpectStored8(BenchStation& b, uint16_t address, uint8_t value) {
  EXPECT_EQ(b.Pulse().Reg8(address), value) << std::hex << address;
  EXPECT_EQ(b.Pulse().Stored8(address), value) << std::hex << address;
}

struct ResolutionCase {
  int entry;
  Edit TForm1::*field;
  const char* typed;
  uint16_t reg8046;
  uint32_t resolution;
  const char* edit2;
  int speedEntries;
  uint8_t filter;  // for the last speed entry
};
void PrintTo(const ResolutionCase& c, std::ostream* os) {
  *os << EntryOptionName(c.entry) << (c.field == &TForm1::Edit7 ? " interpolation " : " resolution ")
      << c.typed;
}

class PulseResolutionChange : public testing::TestWithParam<ResolutionCase> {};

TEST_P(PulseResolutionChange, WrittenStoredAndConfirmed) {
  const ResolutionCase& c = GetParam();
  BenchStation b(c.entry);
  b.Connect();
  TForm1& f = b.st.form;
  Edit& field = f.*c.field;
  b.Operate([&] {
    field.Text = c.typed;
    PressEnter(field);
  });
  ExpectStored16(b, reg::kResolution, c.reg8046);
  EXPECT_EQ(b.st.enc.PulseResolution, c.resolution);
  EXPECT_EQ(f.Edit2.Text, c.edit2);
  EXPECT_TRUE(f.Image10.Visible);
  EXPECT_EQ(f.Image10.Pic, Picture::Ok);
  // The speed list follows the resolution, its last entry chosen and written.
  EXPECT_EQ(f.ComboBox6.Count(), c.speedEntries);
  EXPECT_EQ(f.ComboBox6.ItemIndex(), c.speedEntries - 1);
  ExpectStored8(b, reg::kEdgeDistanceFilter, c.filter);
  // The status was read at the end.
  EXPECT_TRUE(f.Image14.Visible);
  EXPECT_EQ(f.Image14.Pic, Picture::Ok);
  // Reading back shows the same as the change did.
  b.Operate([&] { f.Button2.Click(); });
  EXPECT_EQ(f.Edit2.Text, c.edit2);
  EXPECT_EQ(f.ComboBox6.ItemIndex(), c.speedEntries - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PulseResolutionChange,
    testing::Values(ResolutionCase{1, &TForm1::Edit2, "2048", 8192, 8192, "2048", 3, 12},
                    ResolutionCase{2, &TForm1::Edit2, "1024", 4096, 4096, "1024", 2, 26},
                    ResolutionCase{1, &TForm1::Edit2, "16384", 0, 65536, "16384", 3, 10},
                    ResolutionCase{1, &TForm1::Edit2, "500", 2000, 2000, "500", 1, 55},
                    ResolutionCase{1, &TForm1::Edit2, "100", 400, 400, "100", 1, 127},
                    ResolutionCase{3, &TForm1::Edit2, "2,5", 2000, 2000, "2,5000", 4, 6},
                    ResolutionCase{4, &TForm1::Edit2, "2,5", 2000, 2000, "2,5000", 3, 11},
                    ResolutionCase{5, &TForm1::Edit2, "0,5", 4000, 4000, "0,5000", 5, 3},
                    ResolutionCase{6, &TForm1::Edit2, "600", 4, 4, "500,0000", 1, 48},
                    ResolutionCase{3, &TForm1::Edit7, "5000", 5000, 5000, "1,0000", 5, 3},
                    ResolutionCase{5, &TForm1::Edit7, "3000", 3000, 3000, "0,6667", 5, 3},
                    ResolutionCase{4, &TForm1::Edit7, "70000", 0, 65536, "0,0763", 3, 11}),
    [](const testing::TestParamInfo<ResolutionCase>& param) {
      return "Entry" + std::to_string(param.param.entry) + "_" + std::to_string(param.index);
    });

TEST(PulseSpeedLimit, ChosenEntryWritesItsFilter) {
  const struct {
    int entry;
    int index;
    uint8_t filter;
  } cases[] = {{1, 0, 55}, {1, 1, 26}, {3, 1, 23}, {3, 2, 11}, {5, 3, 6}, {5, 4, 3}, {5, 0, 48}};
  for (const auto& c : cases) {
    BenchStation b(c.entry);
    b.Connect();
    TForm1& f = b.st.form;
    b.Operate([&] { f.ComboBox6.SetItemIndex(-1); });  // so that the entry is a change
    b.Operate([&] { f.ComboBox6.SetItemIndex(c.index); });
    ExpectStored8(b, reg::kEdgeDistanceFilter, c.filter);
    EXPECT_TRUE(f.Image18.Visible);
    EXPECT_EQ(f.Image18.Pic, Picture::Ok);
    EXPECT_EQ(f.Image14.Pic, Picture::Ok);  // and the status read ran
  }
}

TEST(PulseDirection, CodesFollowTheIndexLength) {
  const struct {
    int entry;
    int indexLength;  // ComboBox4 choice made first
    int direction;    // ComboBox3 choice
    uint8_t code;
    uint8_t countStandard;
  } cases[] = {
      {1, 0, 1, 0x27, 0}, {1, 1, 0, 0x23, 1}, {1, 1, 1, 0x27, 0}, {2, 0, 0, 0x26, 1},
      {3, 0, 1, 0x26, 0}, {4, 1, 1, 0x23, 0}, {5, 1, 0, 0x27, 1}, {6, 0, 0, 0x27, 1},
  };
  for (const auto& c : cases) {
    BenchStation b(c.entry);
    b.Connect();
    TForm1& f = b.st.form;
    // Choose the other direction first so that the wanted one is a change.
    b.Operate([&] { f.ComboBox3.SetItemIndex(1 - c.direction); });
    b.Operate([&] { f.ComboBox4.SetItemIndex(1 - c.indexLength); });
    b.Operate([&] { f.ComboBox4.SetItemIndex(c.indexLength); });
    // Changing the index length rewrote the direction code too: both icons show.
    EXPECT_TRUE(f.Image11.Visible);
    EXPECT_TRUE(f.Image12.Visible);
    EXPECT_EQ(f.Image12.Pic, Picture::Ok);
    b.Operate([&] { f.ComboBox3.SetItemIndex(c.direction); });
    ExpectStored8(b, reg::kIndexLength, static_cast<uint8_t>(c.indexLength));
    ExpectStored8(b, reg::kDirectionCode, c.code);
    EXPECT_EQ(f.Image11.Pic, Picture::Ok);
    EXPECT_EQ(b.st.enc.CountStandard, c.countStandard);
    b.Operate([&] { f.Button2.Click(); });
    EXPECT_EQ(f.ComboBox3.ItemIndex(), c.direction);
    EXPECT_EQ(f.ComboBox4.ItemIndex(), c.indexLength);
  }
}

TEST(PulseDirection, NoDirectionChosenWritesNoCode) {
  // A code the readout cannot show leaves ComboBox3 without a choice; an index length change then
  // stores the index length but writes no direction the operator did not pick.
  BenchStation b(1);
  b.Pulse().Preset8(reg::kDirectionCode, 0x23);
  b.Connect();
  TForm1& f = b.st.form;
  ASSERT_EQ(f.ComboBox3.ItemIndex(), -1);
  b.Operate([&] { f.ComboBox4.SetItemIndex(1); });
  ExpectStored8(b, reg::kIndexLength, 1);
  ExpectStored8(b, reg::kDirectionCode, 0x23);
  EXPECT_EQ(f.Image12.Pic, Picture::Ok);
  EXPECT_EQ(f.Image11.Pic, Picture::Fail);
  EXPECT_EQ(f.Image11.Hint.en, "Count direction: nothing is chosen");
  EXPECT_TRUE(f.Image14.Visible);
}

TEST(PulseIndexPosition, CurrentPlaceBecomesTheIndex) {
  const struct {
    uint16_t resolution;
    uint32_t position;
    uint16_t offset;
  } cases[] = {{4096, 5000, 3616}, {4000, 0xFFFFFFFFu, 16379}, {0, 0x12345678u, 0x5678 / 4}};
  for (const auto& c : cases) {
    BenchStation b(1);
    b.Pulse().Preset16(reg::kResolution, c.resolution);
    b.Connect();
    b.Pulse().SetReg16(reg::kPositionLow, static_cast<uint16_t>(c.position & 0xFFFF));
    b.Pulse().SetReg16(reg::kPositionHigh, static_cast<uint16_t>(c.position >> 16));
    TForm1& f = b.st.form;
    b.Operate([&] { f.Button3.Click(); });
    ExpectStored16(b, reg::kIndexPosition, c.offset);
    EXPECT_TRUE(f.Image13.Visible);
    EXPECT_EQ(f.Image13.Pic, Picture::Ok);
    EXPECT_TRUE(f.Image14.Visible);
  }
}

TEST(PulseIndexPosition, LinearKindsOnlyRunTheFrame) {
  BenchStation b(3);
  b.Connect();
  b.Operate([&] { b.st.form.Button3.Click(); });
  EXPECT_TRUE(b.Since("write").empty());
  EXPECT_EQ(b.st.form.Image13.Pic, Picture::Fail);
  EXPECT_EQ(b.st.form.Image13.Hint.en, "Index position is not offered for this family");
}

// Faults: the icon ends with the cross and the cause of the step that failed (the status read that
// follows does not replace it), the status read still runs, nothing else breaks.
TEST(PulseFaults, IconShowsTheCrossAndTheStatusIsStillRead) {
  const struct {
    const char* fault;
    void (*act)(TForm1&);
    Image TForm1::*icon;
  } cases[] = {
      {"busy",
       [](TForm1& f) {
         f.Edit2.Text = "2048";
         PressEnter(f.Edit2);
       },
       &TForm1::Image10},
      {"busy", [](TForm1& f) { f.ComboBox6.SetItemIndex(0); }, &TForm1::Image18},
      {"busy", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }, &TForm1::Image11},
      {"busy", [](TForm1& f) { f.ComboBox4.SetItemIndex(1); }, &TForm1::Image12},
      {"busy", [](TForm1& f) { f.Button3.Click(); }, &TForm1::Image13},
      {"silent-after=3", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }, &TForm1::Image11},
      {"silent-after=0", [](TForm1& f) { f.Button3.Click(); }, &TForm1::Image13},
  };
  for (const auto& c : cases) {
    BenchStation b(1);
    b.Connect();
    ASSERT_TRUE(b.bench.ApplyFault(c.fault));
    TForm1& f = b.st.form;
    b.Operate([&] { c.act(f); });
    const Image& icon = f.*c.icon;
    EXPECT_TRUE(icon.Visible) << c.fault;
    EXPECT_EQ(icon.Pic, Picture::Fail) << c.fault;
    EXPECT_EQ(icon.Hint.en, std::string(c.fault) == "busy"
                                ? "the encoder's command register stayed busy"
                                : "the encoder did not answer")
        << c.fault << " " << icon.Name();
    EXPECT_TRUE(f.Image14.Visible) << c.fault;
    // A busy encoder still answers the status read; a silent one does not.
    EXPECT_EQ(f.Image14.Pic, std::string(c.fault) == "busy" ? Picture::Ok : Picture::Fail);
    // Nothing was stored.
    const auto& commands = b.Pulse().CommandWrites();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), reg::kCommandSave), 0) << c.fault;
  }
}

TEST(PulseFaults, UnpluggedKitIsLoggedAndTheCrossShows) {
  BenchStation b(3);
  b.Connect();
  b.bench.ApplyFault("unplug-after=2");
  TForm1& f = b.st.form;
  b.Operate([&] {
    f.Edit2.Text = "1";
    PressEnter(f.Edit2);
  });
  EXPECT_EQ(f.Image10.Pic, Picture::Fail);
  EXPECT_EQ(f.Image10.Hint.en.rfind("the kit driver failed", 0), 0u) << f.Image10.Hint.en;
  EXPECT_EQ(f.Image14.Pic, Picture::Fail);
  EXPECT_FALSE(f.Memo3.Lines.empty());
  EXPECT_NE(f.Memo3.Lines.back().find(" using "), std::string::npos);
}

}  // namespace
}  // namespace enc::test
