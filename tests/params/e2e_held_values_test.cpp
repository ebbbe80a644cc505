// A parameter change ends with the OK tick only when the encoder holds what was written: a register
// that ignores the write, or a read-back that does not answer, ends with the cross, its reason, a
// line in Memo1 and the field showing what the encoder holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/params/bench_station.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// Catalogue entries handed to BenchStation. In the tables below entry 0 goes with the two-wire
// registers and entries 1, 3 and 5 with pulse-link ones, which decides the fault names and
// register accessors a test uses.
constexpr int kRd71 = 0;
constexpr int kRf71 = 1;
constexpr int kTwa83n = 3;
constexpr int kTwa61n = 5;

// Calls no Operate itself, so it has to run inside one, as the act callbacks and the Italian test
// do.
void TypeAndEnter(Edit& edit, const char* text) {
  edit.Text = text;
  PressEnter(edit);
}

// The field of the change, as text: an edit's text or a list's selected position.
std::string Selected(const ComboBox& box) {
  return std::to_string(box.ItemIndex());
}

// The callbacks are captureless lambdas held as plain function pointers and the icon is a pointer
// to member, so the table can be built before a form exists; the test binds them to its own
// station.
struct RefusedCase {
  const char* what;
  int entry;
  uint32_t refused;  // the register that ignores writes
  void (*act)(BenchStation&);
  Image TForm1::*icon;
  const char* reason;
  const char* memo;
  // Null where no field follows the setting, as for the index position; shown is then null too and
  // must not be compared.
  std::string (*field)(const TForm1&);
  const char* shown;  // what the field shows afterwards
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase; without it a failure would print the row as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.what << " refused";
}

// Rf71 writes four times the typed value: 500 gives 2000, and the held 4096 reads as 1024. For
// twa83n the field times the register is 5000: 2,5 gives 2000 and a held 1000 shows 5.0000; for
// twa61n the product is 2000. Hysteresis puts bits 0 to 6 in 0x0A with parity in bit 7, so a held
// 0x84 is 4. With 200, 0x0A takes 0x48, which is 72, while the refused 0x0B would have carried the
// remaining 128.
const RefusedCase kRefused[] = {
    {"rf71 resolution", kRf71, reg::kResolution,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit2, "500"); }, &TForm1::Image10,
     "register 0x8046 refused the write (written 2000, holds 4096)",
     "Resolution: written 500, encoder holds 1024", [](const TForm1& f) { return f.Edit2.Text; },
     "1024"},
    {"rf71 direction", kRf71, reg::kDirectionCode,
     [](BenchStation& b) { b.st.form.ComboBox3.SetItemIndex(1); }, &TForm1::Image11,
     "register 0x8052 refused the write (written 0x27, holds 0x26)",
     "Count direction: written Inverted, encoder holds Standard",
     [](const TForm1& f) { return Selected(f.ComboBox3); }, "0"},
    {"rf71 index length", kRf71, reg::kIndexLength,
     [](BenchStation& b) { b.st.form.ComboBox4.SetItemIndex(1); }, &TForm1::Image12,
     "register 0x8054 refused the write (written 1, holds 0)",
     "Index length: written 180°el, encoder holds 90°el",
     [](const TForm1& f) { return Selected(f.ComboBox4); }, "0"},
    {"rf71 index position", kRf71, reg::kIndexPosition,
     [](BenchStation& b) {
       // A resolution of 4096 counts and a position of 5000: the index goes to 3616.
       b.Pulse().SetReg16(reg::kPositionLow, 5000);
       // 5000 is 904 past 4096, and 904 times 4 gives 3616. The position has to be in the register
       // before the click, which turns it into the index position.
       b.st.form.Button3.Click();
     },
     &TForm1::Image13, "register 0x804E refused the write (written 3616, holds 0)",
     "Index position: written 3616, encoder holds 0", nullptr, nullptr},
    {"rf71 speed", kRf71, reg::kEdgeDistanceFilter,
     [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(0); }, &TForm1::Image18,
     "register 0x8055 refused the write (written 55, holds 26)",
     "Speed filter: written 5859rpm (100KHz), encoder holds 12000rpm (204KHz)",
     [](const TForm1& f) { return Selected(f.ComboBox6); }, "1"},
    {"twa83n resolution", kTwa83n, reg::kResolution,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit2, "2,5"); }, &TForm1::Image10,
     "register 0x8046 refused the write (written 2000, holds 1000)",
     "Interpolation: written 2000, encoder holds 1000",
     [](const TForm1& f) { return f.Edit2.Text + " " + f.Edit7.Text; }, "5.0000 1000"},
    {"twa83n interpolation", kTwa83n, reg::kResolution,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit7, "5000"); }, &TForm1::Image10,
     "register 0x8046 refused the write (written 5000, holds 1000)",
     "Interpolation: written 5000, encoder holds 1000",
     [](const TForm1& f) { return f.Edit2.Text + " " + f.Edit7.Text; }, "5.0000 1000"},
    {"twa83n direction", kTwa83n, reg::kDirectionCode,
     [](BenchStation& b) { b.st.form.ComboBox3.SetItemIndex(1); }, &TForm1::Image11,
     "register 0x8052 refused the write (written 0x26, holds 0x27)",
     "Count direction: written Inverted, encoder holds Standard",
     [](const TForm1& f) { return Selected(f.ComboBox3); }, "0"},
    {"twa83n index length", kTwa83n, reg::kIndexLength,
     [](BenchStation& b) { b.st.form.ComboBox4.SetItemIndex(1); }, &TForm1::Image12,
     "register 0x8054 refused the write (written 1, holds 0)",
     "Index length: written 180°el, encoder holds 90°el",
     [](const TForm1& f) { return Selected(f.ComboBox4); }, "0"},
    {"twa83n speed", kTwa83n, reg::kEdgeDistanceFilter,
     [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(2); }, &TForm1::Image18,
     "register 0x8055 refused the write (written 11, holds 48)",
     "Speed filter: written 10,0000 m/s (500 KHz), encoder holds 2,5000 m/s (125 KHz)",
     [](const TForm1& f) { return Selected(f.ComboBox6); }, "0"},
    {"twa61n resolution", kTwa61n, reg::kResolution,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit2, "1"); }, &TForm1::Image10,
     "register 0x8046 refused the write (written 2000, holds 1000)",
     "Interpolation: written 2000, encoder holds 1000",
     [](const TForm1& f) { return f.Edit2.Text + " " + f.Edit7.Text; }, "2.0000 1000"},
    {"rd71 resolution", kRd71, reg::kTwResolutionLow,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit2, "2000"); }, &TForm1::Image10,
     "register 0x0F refused the write (written 0x3F, holds 0xFF)",
     "Resolution: written 2000, encoder holds 2016", [](const TForm1& f) { return f.Edit2.Text; },
     "2016"},
    {"rd71 direction", kRd71, reg::kTwDirection,
     [](BenchStation& b) { b.st.form.ComboBox3.SetItemIndex(1); }, &TForm1::Image11,
     "register 0x07 refused the write (written 0x00, holds 0xA0)",
     "Count direction: written Inverted, encoder holds Standard",
     [](const TForm1& f) { return Selected(f.ComboBox3); }, "0"},
    {"rd71 index length", kRd71, reg::kTwSpeedClass,
     [](BenchStation& b) { b.st.form.ComboBox4.SetItemIndex(1); }, &TForm1::Image12,
     "register 0x0E refused the write (written 0xC0, holds 0x50)",
     "Index length: written 180°el, encoder holds 90°el",
     [](const TForm1& f) { return Selected(f.ComboBox4); }, "0"},
    {"rd71 output", kRd71, reg::kTwOutputCircuit,
     [](BenchStation& b) { b.st.form.ComboBox5.SetItemIndex(1); }, &TForm1::Image17,
     "register 0x16 refused the write (written 0x01, holds 0x00)",
     "Output circuit: written 5-30V (PP/LD), encoder holds 5V (Line driver)",
     [](const TForm1& f) { return Selected(f.ComboBox5); }, "0"},
    {"rd71 speed", kRd71, reg::kTwSpeedClass,
     [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(1); }, &TForm1::Image18,
     "register 0x0E refused the write (written 0x30, holds 0x50)",
     "Speed class: written 4500, encoder holds 9000",
     [](const TForm1& f) { return Selected(f.ComboBox6); }, "2"},
    {"rd71 hysteresis", kRd71, reg::kTwHysteresisLow,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit6, "9"); }, &TForm1::Image31,
     "register 0x0A refused the write (written 0x09, holds 0x84)",
     "Hysteresis: written 9, encoder holds 4", [](const TForm1& f) { return f.Edit6.Text; }, "4"},
    // Bit 7 of 200 goes to bit 0 of 0x0B, which keeps its 0.
    {"rd71 hysteresis high bit", kRd71, reg::kTwHysteresisHigh,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit6, "200"); }, &TForm1::Image31,
     "register 0x0B refused the write (written 0x81, holds 0x00)",
     "Hysteresis: written 200, encoder holds 72", [](const TForm1& f) { return f.Edit6.Text; },
     "72"},
};

class RefusedWrite : public testing::TestWithParam<RefusedCase> {};

// The station connects without a fault, so the failure comes from the change alone. The checks
// then follow the refusal from the icon to the log, the field and the encoder's stored registers.
TEST_P(RefusedWrite, CrossReasonLogLineAndTheValueHeld) {
  const RefusedCase& c = GetParam();
  BenchStation b(c.entry);
  b.Connect();
  // Set before the change because the memo text and the number format follow it: twa83n shows
  // 5.0000 here, where the pulse tests, which leave the language alone, expect a decimal comma.
  b.st.lang.Lang = "EN";
  const auto stored =
      b.bench.IsTwoWire() ? b.TwoWire().StoredRegisters() : b.Pulse().StoredRegisters();
  // The address goes in as a decimal number here and as 0x8046 in the Italian test; ApplyFault
  // takes both.
  ASSERT_TRUE(b.bench.ApplyFault("refuse-write=" + std::to_string(c.refused)));
  b.Operate([&] { c.act(b); });
  const TForm1& f = b.st.form;
  const Image& icon = f.*c.icon;
  EXPECT_TRUE(icon.Visible);
  EXPECT_EQ(icon.Pic, Picture::Fail);
  EXPECT_EQ(icon.Hint.en, c.reason);
  EXPECT_FALSE(icon.Hint.it.empty());
  EXPECT_EQ(b.st.FailedIcon, icon.Name());
  // Calling back() on an empty list is undefined, so this has to stop the test.
  ASSERT_FALSE(f.Memo1.Lines.empty());
  EXPECT_EQ(f.Memo1.Lines.back(), c.memo);
  if (c.field != nullptr) {
    EXPECT_EQ(c.field(f), c.shown);
  }
  // The refused register still holds, and stored, what it did before.
  const auto after =
      b.bench.IsTwoWire() ? b.TwoWire().StoredRegisters() : b.Pulse().StoredRegisters();
  const auto key = static_cast<uint16_t>(c.refused);
  // A register with no stored entry counts as 0 on both sides, so never stored and stored as 0
  // compare equal.
  EXPECT_EQ(after.count(key) != 0 ? after.at(key) : 0, stored.count(key) != 0 ? stored.at(key) : 0);
}

// GoogleTest accepts only letters, digits and underscores here, so "rf71 index length" becomes
// rf71_index_length. Names must be unique within the suite, so a new row needs its own what text.
INSTANTIATE_TEST_SUITE_P(Table, RefusedWrite, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& param) {
                           std::string name = param.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// Can share the name RefusedWrite with the fixture because the table runs as Table/RefusedWrite, a
// separate suite. The table checks the Italian hint only for presence.
TEST(RefusedWrite, ItalianLogLineAndReason) {
  BenchStation b(kRf71);
  b.Connect();
  b.st.lang.Lang = "IT";
  ASSERT_TRUE(b.bench.ApplyFault("refuse-write=0x8046"));
  b.Operate([&] { TypeAndEnter(b.st.form.Edit2, "500"); });
  const TForm1& f = b.st.form;
  EXPECT_EQ(f.Image10.Hint.it,
            "il registro 0x8046 ha rifiutato la scrittura (scritto 2000, contiene 4096)");
  ASSERT_FALSE(f.Memo1.Lines.empty());
  EXPECT_EQ(f.Memo1.Lines.back(), "Risoluzione: scritto 500, l'encoder contiene 1024");
}

// The read-back does not answer: the encoder goes silent (pulse link) or the kit is unplugged
// (two-wire bus) right after the change stored its value.
struct ReadBackCase {
  const char* what;
  int entry;
  void (*act)(BenchStation&);
  Image TForm1::*icon;
  uint16_t address;  // the register the change writes and reads back
  bool wide;         // a 16-bit pulse-link register
  uint16_t value;    // what the change stores there
  // Counted from the start of the change. On the two-wire bus each command is followed by a 0, so
  // direction takes 2 writes and resolution 4: store all (4), 0, store (1), 0.
  size_t commands;   // command register writes of the change up to its read-back
  // The address as the hint prints it; the trailing underscore is there because register is a
  // reserved word.
  const char* register_;
  std::string (*field)(const TForm1&);
  const char* shown;  // what the field shows afterwards: nothing
};
void PrintTo(const ReadBackCase& c, std::ostream* os) {
  *os << c.what << " not read back";
}

// The two-wire values up to 0x0F include a parity bit 7. Resolution 2000 is sent as 4 times 2000
// less 1, 7999, whose low seven bits are 0x3F, already an even count of ones. Index length clears
// 0x10 from 0x50, and the single one left in 0x40 brings in bit 7: 0xC0. Speed entry 1 puts 0x20
// beside the kept 0x10, giving 0x30.
const ReadBackCase kReadBack[] = {
    {"rf71 resolution", kRf71, [](BenchStation& b) { TypeAndEnter(b.st.form.Edit2, "500"); },
     &TForm1::Image10, reg::kResolution, true, 2000, 5, "0x8046",
     [](const TForm1& f) { return f.Edit2.Text; }, ""},
    {"rf71 direction", kRf71, [](BenchStation& b) { b.st.form.ComboBox3.SetItemIndex(1); },
     &TForm1::Image11, reg::kDirectionCode, false, 0x27, 2, "0x8052",
     [](const TForm1& f) { return Selected(f.ComboBox3); }, "-1"},
    {"rf71 index length", kRf71, [](BenchStation& b) { b.st.form.ComboBox4.SetItemIndex(1); },
     &TForm1::Image12, reg::kIndexLength, false, 1, 2, "0x8054",
     [](const TForm1& f) { return Selected(f.ComboBox4); }, "-1"},
    {"rf71 index position", kRf71,
     [](BenchStation& b) {
       b.Pulse().SetReg16(reg::kPositionLow, 5000);
       b.st.form.Button3.Click();
     },
     &TForm1::Image13, reg::kIndexPosition, true, 3616, 3, "0x804E", nullptr, nullptr},
    {"rf71 speed", kRf71, [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(0); },
     &TForm1::Image18, reg::kEdgeDistanceFilter, false, 55, 2, "0x8055",
     [](const TForm1& f) { return Selected(f.ComboBox6); }, "-1"},
    {"twa83n interpolation", kTwa83n,
     [](BenchStation& b) { TypeAndEnter(b.st.form.Edit7, "5000"); }, &TForm1::Image10,
     reg::kResolution, true, 5000, 5, "0x8046",
     [](const TForm1& f) { return f.Edit2.Text + f.Edit7.Text; }, ""},
    {"twa83n direction", kTwa83n, [](BenchStation& b) { b.st.form.ComboBox3.SetItemIndex(1); },
     &TForm1::Image11, reg::kDirectionCode, false, 0x26, 2, "0x8052",
     [](const TForm1& f) { return Selected(f.ComboBox3); }, "-1"},
    {"rd71 resolution", kRd71, [](BenchStation& b) { TypeAndEnter(b.st.form.Edit2, "2000"); },
     &TForm1::Image10, reg::kTwResolutionLow, false, 0x3F, 4, "0x0F",
     [](const TForm1& f) { return f.Edit2.Text; }, ""},
    {"rd71 direction", kRd71, [](BenchStation& b) { b.st.form.ComboBox3.SetItemIndex(1); },
     &TForm1::Image11, reg::kTwDirection, false, 0x00, 2, "0x07",
     [](const TForm1& f) { return Selected(f.ComboBox3); }, "-1"},
    {"rd71 index length", kRd71, [](BenchStation& b) { b.st.form.ComboBox4.SetItemIndex(1); },
     &TForm1::Image12, reg::kTwSpeedClass, false, 0xC0, 2, "0x0E",
     [](const TForm1& f) { return Selected(f.ComboBox4); }, "-1"},
    {"rd71 output", kRd71, [](BenchStation& b) { b.st.form.ComboBox5.SetItemIndex(1); },
     &TForm1::Image17, reg::kTwOutputCircuit, false, 0x01, 2, "0x16",
     [](const TForm1& f) { return Selected(f.ComboBox5); }, "-1"},
    {"rd71 speed", kRd71, [](BenchStation& b) { b.st.form.ComboBox6.SetItemIndex(1); },
     &TForm1::Image18, reg::kTwSpeedClass, false, 0x30, 2, "0x0E",
     [](const TForm1& f) { return Selected(f.ComboBox6); }, "-1"},
    {"rd71 hysteresis", kRd71, [](BenchStation& b) { TypeAndEnter(b.st.form.Edit6, "9"); },
     &TForm1::Image31, reg::kTwHysteresisLow, false, 0x09, 2, "0x0A",
     [](const TForm1& f) { return f.Edit6.Text; }, ""},
};

class ReadBackFails : public testing::TestWithParam<ReadBackCase> {};

// Runs the change with the fault striking after `n` more frames (pulse link) or driver calls
// (two-wire); true when the encoder then stored the value and its handshake went through.
bool RunWithFaultAfter(BenchStation& b, const ReadBackCase& c, int64_t n) {
  // Connecting first keeps the fault count free of the connection's own traffic: n counts from the
  // change onwards.
  b.Connect();
  b.st.lang.Lang = "EN";
  const bool twoWire = b.bench.IsTwoWire();
  // Bound by reference to the encoder's live list, so its size after the change can be set against
  // the size before.
  const auto& commands = twoWire ? b.TwoWire().CommandWrites() : b.Pulse().CommandWrites();
  const size_t before = commands.size();
  EXPECT_TRUE(
      b.bench.ApplyFault((twoWire ? "unplug-after=" : "silent-after=") + std::to_string(n)));
  b.Operate([&] { c.act(b); });
  // Fewer writes mean the fault cut the command sequence short. A stored value alone would not be
  // enough, since the handshake could still fail after the store and before the read-back.
  if (commands.size() < before + c.commands) return false;
  if (twoWire) {
    // The pulse that stores ends with 0.
    return commands.back() == 0 && b.TwoWire().Stored(static_cast<uint8_t>(c.address)) == c.value;
  }
  return c.wide ? b.Pulse().Stored16(c.address) == c.value
                : b.Pulse().Stored8(c.address) == c.value;
}

TEST_P(ReadBackFails, CrossWithTheReasonWhenTheValueCannotBeReadBack) {
  const ReadBackCase& c = GetParam();
  // The first point at which the fault no longer keeps the value from being stored: the read
  // back is the first step it hits.
  int64_t lo = 0;
  // Assumed to lie beyond the last step of the change; if it did not, the ASSERT on the final run
  // would stop the test.
  int64_t hi = 100000;
  // Binary search: below lo the fault is known to come too early, and hi is taken to be late
  // enough. It holds only if a later fault never does worse than an earlier one. When 50000 works,
  // 25000 is tried next; when it does not, lo becomes 50001. At most 17 probes are needed.
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    // A fresh station for each probe, since the fault, the stored value and the command list of
    // one run would carry over into the next.
    BenchStation probe(c.entry);
    if (RunWithFaultAfter(probe, c, mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  BenchStation b(c.entry);
  ASSERT_TRUE(RunWithFaultAfter(b, c, lo));
  const TForm1& f = b.st.form;
  const Image& icon = f.*c.icon;
  EXPECT_TRUE(icon.Visible);
  EXPECT_EQ(icon.Pic, Picture::Fail);
  const std::string prefix =
      std::string("register ") + c.register_ + " could not be read back after the write (";
  // Only the start is compared, because the table does not give the cause in the brackets. On a
  // shorter hint substr returns what there is and does not throw.
  EXPECT_EQ(icon.Hint.en.substr(0, prefix.size()), prefix) << icon.Hint.en;
  // One character more than the prefix would be just a closing bracket, so this asks for a cause
  // inside.
  EXPECT_GT(icon.Hint.en.size(), prefix.size() + 1);
  ASSERT_FALSE(f.Memo1.Lines.empty());
  const std::string& line = f.Memo1.Lines.back();
  EXPECT_NE(line.find("the encoder's value could not be read back"), std::string::npos) << line;
  if (c.field != nullptr) {
    EXPECT_EQ(c.field(f), c.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadBackFails, testing::ValuesIn(kReadBack),
                         [](const testing::TestParamInfo<ReadBackCase>& param) {
                           std::string name = param.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace enc::test
