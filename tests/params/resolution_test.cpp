// Resolution and interpolation as the operator types them: limits, the texts shown back, the
// register value sent, and what a bad number does. The kit here has nothing attached, so every
// write fails after it was attempted; the link trace shows what went out.
#include <gtest/gtest.h>

#include <ostream>

#include "links/registers.h"
#include "rules/numbers.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// A row gives the text typed and what must follow in both fields, in the attempted write and in
// PulseResolution. The last two numbers differ only where the count reaches 65536, which a 16-bit
// register holds as 0.
struct TypedCase {
  ModelKind kind;
  const char* typed;
  const char* edit2;      // Edit2 afterwards
  const char* edit7;      // Edit7 afterwards ("" when not a linear kind)
  uint32_t register8046;  // value of the resolution write
  uint32_t resolution;    // PulseResolution
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypedCase; without it a failing row prints as raw bytes.
void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << KindOptionName(c.kind) << " resolution typed " << c.typed;
}

class TypedResolution : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedResolution, LimitsShowsAndWrites) {
  const TypedCase& c = GetParam();
  NoKitStation s(c.kind);
  TForm1& f = s.st.form;
  // Typed characters are added to the text already there, so the field is emptied first.
  f.Edit2.Text = "";
  Type(f.Edit2, c.typed);
  PressEnter(f.Edit2);
  EXPECT_EQ(f.Edit2.Text, c.edit2);
  if (*c.edit7 != '\0') {
    EXPECT_EQ(f.Edit7.Text, c.edit7);
  }
  const auto writes = TraceOf(s.st, "write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].command, reg::kWrite16);
  EXPECT_EQ(writes[0].address, reg::kResolution);
  EXPECT_EQ(writes[0].data, c.register8046);
  // The new value is kept in PulseResolution even though the write failed.
  EXPECT_EQ(s.st.enc.PulseResolution, c.resolution);
  // The write failed: the cross shows and nothing else went out but the status read.
  EXPECT_TRUE(f.Image10.Visible);
  EXPECT_EQ(f.Image10.Pic, Picture::Fail);
  EXPECT_TRUE(s.st.errors.empty());
}

// For KindRF71 the count is four times the typed value: 1024 gives 4096, and 16384 gives 65536,
// sent as 0. The linear kinds divide 5000 (TWA83) or 2000 (TWA61) by the typed value and drop the
// fraction, so 3 gives 1666. The low end is a case of its own: 5000 / 0,0763 would be 65530, yet
// the row expects 65536. Digits too many for a 64-bit integer must end at the upper limit, not in
// an error.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedResolution,
    testing::Values(TypedCase{ModelKind::KindRF71, "1024", "1024", "", 4096, 4096},
                    TypedCase{ModelKind::KindRF71, "16384", "16384", "", 0, 65536},
                    TypedCase{ModelKind::KindRF71, "20000", "16384", "", 0, 65536},
                    TypedCase{ModelKind::KindRF71, "99999999999999999999999", "16384", "", 0,
                              65536},
                    TypedCase{ModelKind::KindRF71, "0", "1", "", 4, 4},
                    TypedCase{ModelKind::KindRF71, "-3", "1", "", 4, 4},
                    TypedCase{ModelKind::KindTWA83N, "1", "1,0000", "5000", 5000, 5000},
                    TypedCase{ModelKind::KindTWA83UB, "3", "3,0000", "1666", 1666, 1666},
                    TypedCase{ModelKind::KindTWA83N, "1250", "1250,0000", "4", 4, 4},
                    TypedCase{ModelKind::KindTWA83N, "2000", "1250,0000", "4", 4, 4},
                    TypedCase{ModelKind::KindTWA83N, "0.05", "0,0763", "65536", 0, 65536},
                    TypedCase{ModelKind::KindTWA83N, "0,0763", "0,0763", "65536", 0, 65536},
                    TypedCase{ModelKind::KindTWA61N, "1", "1,0000", "2000", 2000, 2000},
                    TypedCase{ModelKind::KindTWA61UB, "600", "500,0000", "4", 4, 4},
                    TypedCase{ModelKind::KindTWA61N, "0,01", "0,03052", "65536", 0, 65536}),
    [](const testing::TestParamInfo<TypedCase>& param) {
      return std::string(ModelKindName(param.param.kind)) + "_" + std::to_string(param.index);
    });

// The reverse direction: Edit7 is limited to 4 through 65536 and Edit2 becomes 5000 or 2000
// divided by it. A number past the top shows the limit's own text, 0,03052, while 65536 typed
// exactly is in range and shows the quotient 2000 / 65536 to four decimals, 0,0305.
TEST(TypedInterpolation, LimitsShowTheKindsTexts) {
  const struct {
    ModelKind kind;
    const char* typed;
    const char* edit7;
    const char* edit2;
    uint32_t register8046;
  } cases[] = {
      {ModelKind::KindTWA83N, "3", "4", "1250,0000", 4},
      {ModelKind::KindTWA83N, "70000", "65536", "0,0763", 0},
      {ModelKind::KindTWA83UB, "5000", "5000", "1,0000", 5000},
      {ModelKind::KindTWA61N, "3", "4", "500,0000", 4},
      {ModelKind::KindTWA61UB, "70000", "65536", "0,03052", 0},
      {ModelKind::KindTWA61N, "65536", "65536", "0,0305", 0},
  };
  for (const auto& c : cases) {
    NoKitStation s(c.kind);
    TForm1& f = s.st.form;
    f.Edit7.Text = "";
    Type(f.Edit7, c.typed);
    f.Edit7.Exit();
    EXPECT_EQ(f.Edit7.Text, c.edit7) << c.typed;
    EXPECT_EQ(f.Edit2.Text, c.edit2) << c.typed;
    const auto writes = TraceOf(s.st, "write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, c.register8046) << c.typed;
  }
}

// For a kind without interpolation the handler must stop before the link: not even a failed
// attempt may be traced, and the cross carries the reason as its hint.
TEST(TypedInterpolation, OnlyTheLinearKindsWork) {
  for (ModelKind kind : {ModelKind::KindRF71, ModelKind::KindRD71, ModelKind::KindNone}) {
    NoKitStation s(kind);
    s.st.form.Edit7.Text = "1000";
    s.st.form.Edit7.Exit();
    EXPECT_TRUE(s.st.trace.entries.empty()) << ModelKindName(kind);
    EXPECT_EQ(s.st.form.Image10.Pic, Picture::Fail);
    EXPECT_TRUE(s.st.form.Image10.Visible);
    EXPECT_EQ(s.st.form.Image10.Hint.en, kind == ModelKind::KindNone
                                             ? "no encoder is connected"
                                             : "Interpolation is not offered for this family");
  }
}

// The filter works per key press. From the eight characters "1a2.,-3 " only 1, 2 and 3 reach
// Edit7, so there the full stop is dropped, not turned into a comma as in Edit2.
TEST(KeyHandlers, FullStopBecomesCommaAndEdit7TakesDigitsOnly) {
  NoKitStation s(ModelKind::KindTWA83N);
  TForm1& f = s.st.form;
  f.Edit2.Text = "";
  Type(f.Edit2, "2.5");
  EXPECT_EQ(f.Edit2.Text, "2,5");
  f.Edit7.Text = "";
  Type(f.Edit7, "1a2.,-3 ");
  EXPECT_EQ(f.Edit7.Text, "123");
  // Typing alone writes nothing.
  EXPECT_TRUE(s.st.trace.entries.empty());
}

// Both fields clear the icons, even Edit7, whose number KindRF71 does not use, so no earlier
// result stands beside text that is being changed.
TEST(KeyHandlers, AKeyOtherThanEnterHidesEveryIconAndWritesNothing) {
  NoKitStation s(ModelKind::KindRF71);
  TForm1& f = s.st.form;
  for (Edit* edit : {&f.Edit2, &f.Edit7}) {
    for (Image* icon : {&f.Image10, &f.Image11, &f.Image12, &f.Image13, &f.Image14, &f.Image17,
                        &f.Image18, &f.Image31}) {
      icon->Visible = true;
    }
    Type(*edit, "5");
    for (Image* icon : {&f.Image10, &f.Image11, &f.Image12, &f.Image13, &f.Image14, &f.Image17,
                        &f.Image18, &f.Image31}) {
      EXPECT_FALSE(icon->Visible) << edit->Name() << " " << icon->Name();
    }
  }
  EXPECT_TRUE(s.st.trace.entries.empty());
}

// Setting an index from code can run the same handlers as the operator's input. While ReadoutBusy
// is set, the commit paths tried here have to return without a link call or an icon change.
TEST(KeyHandlers, NothingHappensWhileAReadoutFillsTheControls) {
  NoKitStation s(ModelKind::KindRF71);
  TForm1& f = s.st.form;
  s.st.enc.ReadoutBusy = true;
  // A lit icon and an untouched Image10 are the witnesses: a handler that ran would hide the first
  // or put a picture in the second.
  f.Image11.Visible = true;
  f.Edit2.Text = "1024";
  PressEnter(f.Edit2);
  f.Edit2.Exit();
  PressEnter(f.Edit7);
  f.Edit7.Exit();
  f.ComboBox3.SetItemIndex(1);
  f.ComboBox4.SetItemIndex(1);
  f.Edit6.Exit();
  f.Button3.Click();
  EXPECT_TRUE(f.Image11.Visible);
  EXPECT_EQ(f.Image10.Pic, Picture::None);
  EXPECT_TRUE(s.st.trace.entries.empty());
  // The typed full stop still becomes a comma.
  Type(f.Edit2, ".");
  EXPECT_EQ(f.Edit2.Text, "1024,");
}

TEST(ConversionError, NamesTheFieldAndWritesNothing) {
  const struct {
    ModelKind kind;
    // A pointer to member lets the table name a field before any form exists; f.*c.field picks it
    // out of each row's own station.
    Edit TForm1::*field;
    const char* text;
  } cases[] = {
      {ModelKind::KindRF71, &TForm1::Edit2, "12a"},
      {ModelKind::KindRF71, &TForm1::Edit2, "10,5"},  // whole numbers only
      {ModelKind::KindRD71, &TForm1::Edit2, ""},
      {ModelKind::KindTWA83N, &TForm1::Edit2, "1,2,3"},
      {ModelKind::KindTWA61UB, &TForm1::Edit7, ""},
  };
  for (const auto& c : cases) {
    NoKitStation s(c.kind);
    TForm1& f = s.st.form;
    s.st.form.Timer1.SetEnabled(true);  // a running monitor
    Edit& field = f.*c.field;
    field.Text = c.text;
    PressEnter(field);
    ASSERT_EQ(s.st.errors.size(), 1u) << c.text;
    // Named by the caption beside the field, as the operator reads it.
    EXPECT_EQ(s.st.errors[0].rfind(FieldCaption(s.st, field) + ": ", 0), 0u) << s.st.errors[0];
    EXPECT_EQ(s.st.errors[0].find(field.Name()), std::string::npos) << s.st.errors[0];
    EXPECT_NE(s.st.errors[0].find(std::string("'") + c.text + "'"), std::string::npos)
        << s.st.errors[0];
    // Only the monitor's stop command (two-wire kind) went out.
    for (const auto& e : s.st.trace.entries) {
      EXPECT_TRUE(e.operation == "write-stop" && e.address == reg::kTwCommand) << e.operation;
    }
    EXPECT_FALSE(f.Image10.Visible);
    EXPECT_FALSE(f.Timer1.IsEnabled());
  }
}

// The language code matches in two spellings only, all capitals or all small: "En" fits neither
// and leaves the label as it was, just like "de".
TEST(InterpolationCaption, FollowsTheLanguageTest) {
  const struct {
    const char* lang;
    const char* caption;
  } cases[] = {{"IT", "interpolazione: "}, {"it", "interpolazione: "}, {"EN", "interpolation: "},
               {"en", "interpolation: "},  {"En", "unchanged"},        {"de", "unchanged"}};
  for (const auto& c : cases) {
    NoKitStation s(ModelKind::KindTWA83N);
    s.st.lang.Lang = c.lang;
    s.st.form.Label33.Text = "unchanged";
    s.st.form.Edit2.Text = "1";
    PressEnter(s.st.form.Edit2);
    EXPECT_EQ(s.st.form.Label33.Text, c.caption) << c.lang;
  }
}

// The list is built from the limited number, not from the typed one: 0 is raised to 1, which
// leaves the three classes at their full speed, and 100000 is lowered to 65536, which leaves one
// entry of 686.
TEST(TwoWireResolution, ListFollowsTheLimitedResolution) {
  // The bus is down, so only the list rebuild at the end runs: it follows the value Edit2 shows.
  const struct {
    const char* typed;
    const char* edit2;
    const char* list;
  } cases[] = {{"0", "1", "2250;4500;9000"},
               {"-7", "1", "2250;4500;9000"},
               {"100000", "65536", "686"},
               {"20000", "20000", "2250;2250"}};
  for (const auto& c : cases) {
    NoKitStation s(ModelKind::KindRD71);
    TForm1& f = s.st.form;
    f.Edit2.Text = c.typed;
    PressEnter(f.Edit2);
    EXPECT_EQ(f.Edit2.Text, c.edit2);
    std::string list;
    for (const auto& item : f.ComboBox6.Items()) list += (list.empty() ? "" : ";") + item;
    EXPECT_EQ(list, c.list) << c.typed;
    EXPECT_EQ(f.Image10.Pic, Picture::Fail);
    EXPECT_TRUE(TraceOf(s.st, "write-byte").empty());
  }
}

// The limits the command-line tool checks a value against are the ones the fields clamp to: a value
// far beyond either end comes back as that end.
TEST(FieldLimits, AreWhereTheFieldsClamp) {
  const struct {
    ModelKind kind;
    Edit TForm1::*field;
    double lowest;
    double highest;
  } cases[] = {
      {ModelKind::KindRF71, &TForm1::Edit2, 1, 16384},
      {ModelKind::KindRD71, &TForm1::Edit2, 1, 65536},
      {ModelKind::KindTWA83N, &TForm1::Edit2, 0.0763, 1250},
      {ModelKind::KindTWA83UB, &TForm1::Edit7, 4, 65536},
      {ModelKind::KindTWA61N, &TForm1::Edit2, 0.03052, 500},
      {ModelKind::KindTWA61UB, &TForm1::Edit7, 4, 65536},
      {ModelKind::KindRD71, &TForm1::Edit6, 0, 252},
  };
  for (const auto& c : cases) {
    for (const char* typed : {"-99999999", "99999999"}) {
      NoKitStation s(c.kind);
      Edit& field = s.st.form.*c.field;
      const auto limits = LimitsOf(s.st, field);
      ASSERT_TRUE(limits.has_value()) << ModelKindName(c.kind) << " " << field.Name();
      EXPECT_EQ(limits->lowest, c.lowest);
      EXPECT_EQ(limits->highest, c.highest);
      field.Text = typed;
      PressEnter(field);
      double shown = 0;
      ASSERT_TRUE(TryParseDecimal(field.Text, shown)) << field.Text;
      // Exact comparison of doubles works because the text and the limit are the same decimal:
      // 0,03052 parses to 0.03052, while a text rounded to 0,0305 would fail.
      EXPECT_EQ(shown, typed[0] == '-' ? limits->lowest : limits->highest)
          << ModelKindName(c.kind) << " " << field.Name() << " " << typed;
    }
  }
}

// An empty optional is the answer for a field the kind does not use. Edit6 has limits for KindRD71
// above but none for KindRF71 or KindTWA83N, so the kind decides, not the field alone.
TEST(FieldLimits, NoneWhereTheFieldTakesNoNumber) {
  const struct {
    ModelKind kind;
    Edit TForm1::*field;
  } cases[] = {
      {ModelKind::KindNone, &TForm1::Edit2},   {ModelKind::KindRF71, &TForm1::Edit7},
      {ModelKind::KindRD71, &TForm1::Edit7},   {ModelKind::KindRF71, &TForm1::Edit6},
      {ModelKind::KindTWA83N, &TForm1::Edit6}, {ModelKind::KindRF71, &TForm1::Edit1},
  };
  for (const auto& c : cases) {
    NoKitStation s(c.kind);
    EXPECT_FALSE(LimitsOf(s.st, s.st.form.*c.field).has_value())
        << ModelKindName(c.kind) << " " << (s.st.form.*c.field).Name();
  }
}

}  // namespace
}  // namespace enc::test
