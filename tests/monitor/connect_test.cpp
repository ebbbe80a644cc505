// Connecting without an open kit.
#include <gtest/gtest.h>

#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

TEST(ConnectWithoutKit, NoKindCrossAndDisabledPage) {
  for (int entry = 0; entry < 5; ++entry) {
    NoKitStation s;
    TForm1& f = s.st.form;
    f.ComboBox1.OnChange = nullptr;  // only the Connect button here
    f.ComboBox1.SetItemIndex(entry);
    f.Panel2.Visible = true;
    f.Image12.Visible = true;
    f.Image14.Visible = true;
    f.Button2.Click();
    EXPECT_EQ(s.st.enc.Kind, ModelKind::KindNone);
    EXPECT_FALSE(s.st.enc.EncoderPresent);
    EXPECT_TRUE(f.Image8.Visible);
    EXPECT_EQ(f.Image8.Pic, Picture::Fail);
    EXPECT_TRUE(f.Panel1.Visible);
    EXPECT_FALSE(f.Panel1.Enabled);
    EXPECT_FALSE(f.Image9.Enabled);
    EXPECT_FALSE(f.Image28.Enabled);
    EXPECT_FALSE(f.Panel2.Visible);
    EXPECT_FALSE(f.Image12.Visible);
    EXPECT_TRUE(f.Image14.Visible);  // the status icon keeps its last result
    EXPECT_TRUE(s.st.trace.entries.empty());
  }
}

}  // namespace
}  // namespace enc::test
