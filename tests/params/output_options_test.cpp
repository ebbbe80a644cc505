// Count direction codes, index position arithmetic and the hysteresis field.
#include <gtest/gtest.h>

#include "links/registers.h"
#include "rules/param_rules.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// The index length matters only for one of the two directions: RF71 has 0x26 or 0x23 for the
// standard one and 0x27 for the other, and the linear kinds have these swapped. A length of 0x55
// expects the same code as length 1, so an unusual register value still yields a code.
TEST(DirectionCode, ByKindIndexLengthAndChoice) {
  const struct {
    ModelKind kind;
    uint32_t indexLength;
    bool standard;
    uint8_t code;
  } cases[] = {
      {ModelKind::KindRF71, 0, true, 0x26},    {ModelKind::KindRF71, 1, true, 0x23},
      {ModelKind::KindRF71, 0, false, 0x27},   {ModelKind::KindRF71, 1, false, 0x27},
      {ModelKind::KindTWA83N, 0, true, 0x27},  {ModelKind::KindTWA83UB, 1, true, 0x27},
      {ModelKind::KindTWA61N, 0, false, 0x26}, {ModelKind::KindTWA61UB, 1, false, 0x23},
      {ModelKind::KindRF71, 0x55, true, 0x23}, {ModelKind::KindTWA83N, 0x55, false, 0x23},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectionCodeFor(c.kind, c.indexLength, c.standard), c.code)
        << ModelKindName(c.kind) << " " << c.indexLength << " " << c.standard;
  }
}

// The offset is the remainder of the position within one revolution, scaled to 16384 steps and
// rounded down. With 4096 counts, 5000 leaves 904, and 904 * 16384 / 4096 = 3616. With 4000
// counts, -1 stands for count 3999, which gives 16379.9 and so 16379.
TEST(IndexPosition, OffsetWithinTheRevolution) {
  const struct {
    uint32_t resolution;
    uint32_t raw;
    uint32_t corrected;
    uint16_t offset;
  } cases[] = {
      {4096, 5000, 5000, 3616},
      {4000, 0xFFFFFFFFu, 0xFFFFFFFFu - 3296, 16379},  // -1: 3296 = 2^32 mod 4000
      {65536, 0xFFFFFFFFu, 0xFFFFFFFFu, 16383},
      {1000, 0xFFFFFFFFu, 0xFFFFFFFFu - 296, 16367},
      {4096, 0, 0, 0},
      {4096, 4095, 4095, 16380},
  };
  for (const auto& c : cases) {
    // The correction has to come first. A negative position wraps at 2^32, which 4000 does not
    // divide, so the raw value would leave 3295 instead of 3999. For 65536 the remainder of 2^32
    // is 0 and nothing changes.
    const uint32_t p = SignCorrected(c.raw, c.resolution);
    EXPECT_EQ(p, c.corrected) << c.resolution << " " << c.raw;
    EXPECT_EQ(IndexOffset(p, c.resolution), c.offset) << c.resolution << " " << c.raw;
  }
  // No resolution known yet: no correction, and no offset is formed from it.
  EXPECT_EQ(SignCorrected(0xFFFFFFFFu, 0), 0xFFFFFFFFu);
  EXPECT_EQ(IndexOffset(1234, 0), 0);
}

TEST(Hysteresis, FieldIsLimitedBeforeAnythingIsWritten) {
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"300", "252"}, {"252", "252"}, {"128", "128"}, {"-5", "0"}, {"0", "0"}};
  for (const auto& c : cases) {
    // A new station for each case starts with the cross hidden, so a cross seen below comes from
    // this case.
    NoKitStation s(ModelKind::KindRD71);
    TForm1& f = s.st.form;
    f.Edit6.Text = c.typed;
    PressEnter(f.Edit6);
    EXPECT_EQ(f.Edit6.Text, c.shown);
    // The bus is down: the first step fails and the cross shows.
    EXPECT_TRUE(f.Image31.Visible);
    EXPECT_EQ(f.Image31.Pic, Picture::Fail);
  }
}

// Typing without Enter starts no change. Leaving the field does, but text that is no number ends
// in an error before any traffic or icon, and the field keeps what was typed.
TEST(Hysteresis, OtherKeysAndBadNumbers) {
  NoKitStation s(ModelKind::KindRD71);
  TForm1& f = s.st.form;
  f.Edit6.Text = "";
  Type(f.Edit6, "12");
  EXPECT_TRUE(s.st.trace.entries.empty());
  EXPECT_FALSE(f.Image31.Visible);
  f.Edit6.Text = "1x";
  f.Edit6.Exit();
  ASSERT_EQ(s.st.errors.size(), 1u);
  // rfind from position 0 is a prefix test, so the rest of the message may change freely.
  EXPECT_EQ(s.st.errors[0].rfind("Hysteresis: '1x' ", 0), 0u) << s.st.errors[0];
  EXPECT_EQ(f.Edit6.Text, "1x");
  EXPECT_TRUE(s.st.trace.entries.empty());
  EXPECT_FALSE(f.Image31.Visible);
}

// With no encoder kind (no kit was open at the connection) every change shows its cross, says why,
// and sends nothing.
TEST(NoKind, EveryChangeEndsWithTheCrossAndNoTraffic) {
  const struct {
    const char* what;
    void (*act)(TForm1&);
    // A pointer to member, because each case builds its own form and the icon can only be picked
    // once that form exists.
    Image TForm1::*icon;
  } cases[] = {
      {"resolution", [](TForm1& f) { PressEnter(f.Edit2); }, &TForm1::Image10},
      {"interpolation", [](TForm1& f) { f.Edit7.Exit(); }, &TForm1::Image10},
      {"direction", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }, &TForm1::Image11},
      {"index length", [](TForm1& f) { f.ComboBox4.SetItemIndex(0); }, &TForm1::Image12},
      {"index position", [](TForm1& f) { f.Button3.Click(); }, &TForm1::Image13},
      {"output circuit", [](TForm1& f) { f.ComboBox5.SetItemIndex(1); }, &TForm1::Image17},
      {"speed",
       [](TForm1& f) {
         // The item is added first so that index 0 names an entry; the profile of no family has no
         // speed table to fill the list from.
         f.ComboBox6.AddItem("x");
         f.ComboBox6.SetItemIndex(0);
       },
       &TForm1::Image18},
      {"hysteresis", [](TForm1& f) { f.Edit6.Exit(); }, &TForm1::Image31},
      {"status", [](TForm1& f) { f.Button4.Click(); }, &TForm1::Image14},
  };
  for (const auto& c : cases) {
    NoKitStation s;
    s.st.form.Edit2.Text = "not a number";  // never read without a kind
    c.act(s.st.form);
    const Image& icon = s.st.form.*c.icon;
    EXPECT_TRUE(icon.Visible) << c.what;
    EXPECT_EQ(icon.Pic, Picture::Fail) << c.what;
    EXPECT_TRUE(s.st.trace.entries.empty()) << c.what;
    EXPECT_TRUE(s.st.errors.empty()) << c.what;
    EXPECT_FALSE(icon.Hint.Empty()) << c.what;
    // The status icon must give some reason too, but its wording is left open.
    if (&icon != &s.st.form.Image14) {
      EXPECT_EQ(icon.Hint.en, "no encoder is connected") << c.what;
    }
  }
}

TEST(ChangeFrame, IndexPositionShowsItsCrossForTheWholeOperation) {
  NoKitStation s(ModelKind::KindRD71);
  TForm1& f = s.st.form;
  bool seenDuring = false;
  bool remembered = false;
  ParameterChangeFrame(s.st, f.Image13, remembered, [&] {
    seenDuring = f.Image13.Visible && f.Image13.Pic == Picture::Fail;
    return true;
  });
  EXPECT_TRUE(seenDuring);
  // The contrast to Image13: another icon stays hidden until the body returns. seenDuring is still
  // true from the first frame, so false proves that this body ran.
  ParameterChangeFrame(s.st, f.Image11, remembered, [&] {
    seenDuring = f.Image11.Visible;
    return true;
  });
  EXPECT_FALSE(seenDuring);
  EXPECT_TRUE(f.Image11.Visible);
}

TEST(ChangeFrame, StopsARunningMonitorAndStartsItAgain) {
  NoKitStation s(ModelKind::KindRF71);
  TForm1& f = s.st.form;
  StartPositionMonitor(s.st);
  ASSERT_TRUE(f.Timer1.IsEnabled());
  // Starts as true so that the check fails if the body is never run.
  bool runningDuring = true;
  ParameterChangeFrame(s.st, f.Image12, s.st.remembered.indexLength, [&] {
    runningDuring = f.Timer1.IsEnabled();
    return true;
  });
  EXPECT_FALSE(runningDuring);
  EXPECT_TRUE(f.Timer1.IsEnabled());
  EXPECT_FALSE(f.Image9.Enabled);
  EXPECT_TRUE(f.Image28.Enabled);
  // The second frame below passes the same flag, so it has to be clear again by then.
  EXPECT_FALSE(s.st.remembered.indexLength);
  // A monitor that was off stays off.
  StopPositionMonitor(s.st);
  ParameterChangeFrame(s.st, f.Image12, s.st.remembered.indexLength, [] { return true; });
  EXPECT_FALSE(f.Timer1.IsEnabled());
}

}  // namespace
}  // namespace enc::test
