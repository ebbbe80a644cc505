// The flag lists of the diagnostics page, from given status words and bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/registers.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// Closes a list even when no flag is raised. The middle line is the text of Label13, which the
// list tests set to this word beforehand.
const std::vector<std::string> kFooter = {"   ", "advice", "   "};

// Takes its argument by value, so the expected lines in the case table are not changed by the
// append.
std::vector<std::string> WithFooter(std::vector<std::string> lines) {
  lines.insert(lines.end(), kFooter.begin(), kFooter.end());
  return lines;
}

// Status flags come before error flags, each group from the lowest bit up. Status bits 0 to 7 and
// 11 have a line, as do error bits 0 to 8; the cases 0xF700 and 0xFE00 set just the remaining bits
// and must list nothing but the footer.
TEST(PulseStatusList, FlagLinesInTableOrder) {
  const struct {
    uint16_t status;
    uint16_t errors;
    std::vector<std::string> lines;
  } cases[] = {
      {0x0800, 0, {"SP_11 - xtal"}},
      {0x0001, 0x0100, {"SP_0 - adcof", "EE_8 - mode"}},
      {0x0100, 0x0200, {}},  // neither listed nor counted
      {0x00FF,
       0,
       {"SP_0 - adcof", "SP_1 - adcuf", "SP_2 - adapt", "SP_3 - vtop", "SP_4 - ospeed",
        "SP_5 - fatal", "SP_6 - lag", "SP_7 - ab"}},
      {0xF700, 0xFE00, {}},
      {0,
       0x01FF,
       {"EE_0 - timeout", "EE_1 - stuck", "EE_2 - id", "EE_3 - cfg", "EE_4 - par0", "EE_5 - par1",
        "EE_6 - base", "EE_7 - lut", "EE_8 - mode"}},
  };
  for (const auto& c : cases) {
    // A new station for each case starts with an empty memo, so lines of the previous case cannot
    // mix in.
    NoKitStation s(ModelKind::KindRF71);
    s.st.form.Label13.Text = "advice";
    s.st.handshake.PulseStatus = c.status;
    s.st.handshake.PulseErrors = c.errors;
    ListPulseStatusBits(s.st);
    EXPECT_EQ(s.st.form.Memo1.Lines, WithFooter(c.lines)) << c.status << " " << c.errors;
    EXPECT_TRUE(s.st.form.Memo1.ScrolledToEnd);
  }
}

// Bit 0 of the first byte is listed when it is clear, the other flags when they are set. So 0x00
// yields a line and 0x01 yields none, while 0x07 lists bits 1 and 2 only. Bit 3 has no line in
// either status byte, as 0x09 and 0x08 show.
TEST(TwoWireStatusList, FlagLinesInTableOrder) {
  // This is the micro sign U+00B5; the Greek letter mu looks the same but would not compare equal.
  const std::string mu = "\u00B5";
  const struct {
    uint8_t r12, r17, r18;
    std::vector<std::string> lines;
  } cases[] = {
      {0x01, 0, 0, {}},
      {0x09, 0, 0, {}},
      {0x00, 0, 0, {"ic_st_0 - posok"}},
      {0x07, 0, 0, {"ic_st_1 - errs", "ic_st_2 - errp"}},
      {0x01, 0x05, 0, {mu + "C_err_0 - SPI", mu + "C_err_2 - I2C add"}},
      {0x01,
       0x80,
       0x0F,
       {mu + "C_err_7 - POSOK timeout", mu + "C_st_0 - busy", mu + "C_st_1 - error",
        mu + "C_st_2 - ic_err_pin"}},
      {0x01, 0, 0x08, {}},
  };
  for (const auto& c : cases) {
    NoKitStation s(ModelKind::KindRD71);
    s.st.form.Label13.Text = "advice";
    s.st.twoWire.TwoWireImage[reg::kTwStatus] = c.r12;
    s.st.twoWire.TwoWireImage[reg::kTwErrors] = c.r17;
    s.st.twoWire.TwoWireImage[reg::kTwStatusErrors] = c.r18;
    ListTwoWireStatusBits(s.st);
    EXPECT_EQ(s.st.form.Memo1.Lines, WithFooter(c.lines)) << int(c.r12);
  }
}

// The leftovers of an earlier read are set up first, so each expectation proves that the failing
// read changed or kept something. The memo ends up empty, without even the footer, and Label9 is
// hidden but keeps its text.
TEST(StatusRead, FailedReadShowsTheCrossAndNoWord) {
  for (ModelKind kind : {ModelKind::KindRF71, ModelKind::KindTWA61UB, ModelKind::KindRD71}) {
    NoKitStation s(kind);
    TForm1& f = s.st.form;
    f.Label9.Visible = true;
    f.Label9.Text = "previous";
    f.Memo1.Add("old");
    f.Image10.Visible = true;
    f.Button8.Click();
    EXPECT_EQ(f.Image14.Pic, Picture::Fail);
    EXPECT_TRUE(f.Image14.Visible);
    EXPECT_FALSE(f.Image10.Visible);
    EXPECT_TRUE(f.Memo1.Lines.empty());
    // No summary word of an earlier read stays beside the cross, on either link.
    EXPECT_FALSE(f.Label9.Visible) << ModelKindName(kind);
    EXPECT_EQ(f.Label9.Text, "previous");
    EXPECT_FALSE(f.Image14.Hint.Empty()) << ModelKindName(kind);
  }
}

}  // namespace
}  // namespace enc::test
