// Position arithmetic of the live monitor and its start and stop.
#include <gtest/gtest.h>

#include "links/registers.h"
#include "rules/monitor_rules.h"
#include "rules/param_rules.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// Builds the input for the decoder: each bit is XORed with the bit above it. For example 2 becomes
// 2 ^ 1 = 3, which GrayDecode must turn back into 2.
uint32_t GrayEncode(uint32_t x) {
  return x ^ (x >> 1);
}

TEST(GrayDecode, Values) {
  EXPECT_EQ(GrayDecode(3), 2u);
  // A lone bit 17 decodes to ones from bit 17 down to bit 0, because each decoded bit is the XOR
  // of the input bits at and above its place.
  EXPECT_EQ(GrayDecode(0x20000), 0x3FFFFu);
  EXPECT_EQ(GrayDecode(0), 0u);
  // The last two values use bit 31, so a decoder that folded only the low 18 bits would pass with
  // 262143 and fail here.
  for (uint32_t x : {1u, 77u, 3072u, 262143u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GrayDecode(GrayEncode(x)), x) << x;
  }
}

// The shift is the largest one that keeps counts << shift within 262144, and the offset is half of
// what is left over. For 4000 counts, 4000 << 6 = 256000 leaves 6144, so the offset is 3072; one
// shift more would overshoot. Powers of two fill the range exactly and get offset 0.
TEST(SetPositionScale, ShiftAndOffset) {
  const struct {
    uint32_t counts;
    uint32_t shift;
    uint32_t offset;
  } cases[] = {
      {4000, 6, 3072}, {20000, 3, 51072}, {65536, 2, 0},
      {262144, 0, 0},  {4, 16, 0},        {12, 14, 32768},
  };
  for (const auto& c : cases) {
    NoKitStation s(ModelKind::KindRD71);
    SetPositionScale(s.st, c.counts);
    EXPECT_EQ(s.st.monitor.PositionShift, c.shift) << c.counts;
    EXPECT_EQ(s.st.monitor.PositionOffset, c.offset) << c.counts;
  }
  // No resolution: the scale stays as it was (and nothing loops).
  NoKitStation s(ModelKind::KindRD71);
  SetPositionScale(s.st, 4000);
  SetPositionScale(s.st, 0);
  EXPECT_EQ(s.st.monitor.PositionShift, 6u);
  EXPECT_EQ(s.st.monitor.PositionOffset, 3072u);
}

// The position is (decoded angle - offset) >> shift in unsigned arithmetic. Angle 262143 gives
// 259071 >> 6 = 4047. Angle 0 lies below the offset, so the subtraction wraps to 0xFFFFF400 before
// the shift.
TEST(TwoWirePosition, ScaledAngle) {
  // 1000 lines: shift 6, offset 3072.
  const struct {
    uint32_t angle;
    uint32_t position;
  } cases[] = {{3072, 0}, {262143, 4047}, {3072 + 64 * 4, 4}, {0, 0xFFFFF400u >> 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(TwoWirePosition(GrayEncode(c.angle), 6, 3072), c.position) << c.angle;
  }
  // Edit1 shows lines (position / 4): 262143 shows 1011; a wrapped angle is far beyond 262200.
  EXPECT_EQ(TwoWirePosition(GrayEncode(262143), 6, 3072) >> 2, 1011u);
  EXPECT_GE(TwoWirePosition(GrayEncode(0), 6, 3072), 262200u);
}

// With standard false the count is mirrored as resolution - 1 - p: 5 of 1000 becomes 994. The
// rotary kind then divides by 4 and drops the remainder, giving 248, while the linear kind shows
// 994 itself.
TEST(PulsePosition, SignCorrectionRemainderAndDirection) {
  const struct {
    uint32_t raw;
    uint32_t resolution;
    bool standard;
    uint32_t rotary;  // KindRF71 shows lines
    uint32_t linear;  // the linear kinds show counts
  } cases[] = {
      {0xFFFFFFFFu, 65536, true, 16383, 65535},
      {0xFFFFFFFFu, 1000, true, 249, 999},
      {0, 1000, false, 249, 999},
      {1000, 1000, false, 249, 999},
      {5, 1000, true, 1, 5},
      {5, 1000, false, 248, 994},
      {0x0001A3F0u, 4096, true, (0x0001A3F0u % 4096) / 4, 0x0001A3F0u % 4096},
  };
  for (const auto& c : cases) {
    // The correction has to come before the remainder because 2^32 is no multiple of 1000:
    // 0xFFFFFFFF % 1000 would be 295, but a raw value of -1 must land on 999.
    uint32_t p = SignCorrected(c.raw, c.resolution) % c.resolution;
    EXPECT_EQ(ShownPulsePosition(ModelKind::KindRF71, c.standard, p, c.resolution), c.rotary)
        << c.raw << " " << c.resolution;
    EXPECT_EQ(ShownPulsePosition(ModelKind::KindTWA61N, c.standard, p, c.resolution), c.linear)
        << c.raw << " " << c.resolution;
  }
  // The high and low 16-bit words are printed apart, each padded to four hex digits, so leading
  // zeros stay.
  EXPECT_EQ(PositionWordsText(0x0001A3F0u), "0x0001   A3F0");
  EXPECT_EQ(PositionWordsText(0xFFFFFFFFu), "0xFFFF   FFFF");
}

// On a pulse kind, start and stop only switch the timer and swap which of the two images is
// enabled; neither click adds a trace entry.
TEST(Monitor, StartAndStopOnAPulseKind) {
  NoKitStation s(ModelKind::KindTWA83N);
  TForm1& f = s.st.form;
  f.Image9.Click();
  EXPECT_TRUE(f.Timer1.IsEnabled());
  EXPECT_FALSE(f.Image9.Enabled);
  EXPECT_TRUE(f.Image28.Enabled);
  f.Image28.Click();
  EXPECT_FALSE(f.Timer1.IsEnabled());
  EXPECT_TRUE(f.Image9.Enabled);
  EXPECT_FALSE(f.Image28.Enabled);
  EXPECT_TRUE(s.st.trace.entries.empty());
}

TEST(Monitor, FailedReadsShowQuestionMarksAndTheTimerGoesOn) {
  NoKitStation s(ModelKind::KindRF71);
  TForm1& f = s.st.form;
  // Marker texts make a label that was left alone distinguishable from one that was cleared or
  // rewritten.
  f.Label28.Text = "kept28";
  f.Label29.Text = "kept29";
  f.Image9.Click();
  s.st.dispatcher.RunFor(1000);
  EXPECT_EQ(f.Edit1.Text, "? ? ?");
  EXPECT_EQ(f.Label28.Text, "kept28");
  EXPECT_EQ(f.Label29.Text, "kept29");
  // Several ticks must have passed, which shows that a failed read does not end the polling after
  // the first one.
  EXPECT_GE(f.Timer1.Ticks, 4u);
  EXPECT_TRUE(f.Timer1.IsEnabled());
}

// The two-wire kind has to send a position command before it can poll, so its start can fail,
// unlike that of the pulse kinds.
TEST(Monitor, TwoWireStartThatFailsStaysOffAndStopWhileOffSendsNothing) {
  NoKitStation s(ModelKind::KindRD71);
  TForm1& f = s.st.form;
  f.Image9.Enabled = true;
  f.Image28.Enabled = false;
  f.Image9.Click();
  EXPECT_FALSE(f.Timer1.IsEnabled());
  EXPECT_TRUE(f.Image9.Enabled);
  EXPECT_FALSE(f.Image28.Enabled);
  const auto starts = TraceOf(s.st, "write-stop");
  // Exactly one entry means that the failed command is not repeated.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].address, reg::kTwCommand);
  EXPECT_EQ(starts[0].data, reg::kTwCommandPosition);
  s.st.trace.entries.clear();
  // Enabled by hand, so that the false expected below can only come from the stop handler.
  f.Image28.Enabled = true;
  f.Image28.Click();
  EXPECT_TRUE(s.st.trace.entries.empty());
  EXPECT_TRUE(f.Image9.Enabled);
  EXPECT_FALSE(f.Image28.Enabled);
}

TEST(Monitor, NoKindDoesNothing) {
  NoKitStation s;
  s.st.form.Image9.Click();
  EXPECT_FALSE(s.st.form.Timer1.IsEnabled());
  // The timer is forced on to reach the tick handler too, which must leave the field and the trace
  // alone while no kind is set.
  s.st.form.Timer1.SetEnabled(true);
  s.st.dispatcher.RunFor(400);
  EXPECT_EQ(s.st.form.Edit1.Text, "0");
  EXPECT_TRUE(s.st.trace.entries.empty());
}

}  // namespace
}  // namespace enc::test
