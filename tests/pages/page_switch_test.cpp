/*
 * Switches between the parameter, diagnostics and service pages and checks what each switch shows,
 * hides and reads again. The readout tests connect a simulated encoder, change one of its
 * registers directly and expect the new value in the field after the page change. Other tests call
 * the page functions on an unconnected station and check visibility, window width, stacking and
 * timers. The last test joins both: it opens and closes the service page by its buttons and
 * expects a new readout.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "rules/model_kind.h"
#include "tests/pages/page_fixture.h"

namespace enc {
namespace {

// A station through the window's own creation, with the encoder of the entry connected.
struct Connected : test::PageBench {
  // The handlers must be wired before the form is created and clicked, since the connection is
  // started by an event.
  explicit Connected(int entry, bool service = false) : test::PageBench(entry) {
    WireAllHandlers(st);
    FormCreate(st, StartOptions{service});
    // If creation has already left the selector on this entry, Button2 starts the connection;
    // otherwise the change of the index does.
    if (st.form.ComboBox1.ItemIndex() == entry) {
      st.form.Button2.Click();
    } else {
      st.form.ComboBox1.SetItemIndex(entry);
    }
  }
};

struct ReadoutCase {
  const char* name;
  // Works on the simulated encoder and not on the station, so the window cannot learn of the
  // change except by reading.
  int entry;
  // Changes the encoder behind the tool's back; the page must show the new value after a switch.
  std::function<void(sim::SimBench&)> change;
  const char* field;
  const char* shown;
};
void PrintTo(const ReadoutCase& c, std::ostream* os) {
  *os << c.name << " " << kCatalogueOptionNames[c.entry] << " " << c.field << " " << c.shown;
}

// The rotary field shows lines, so 4096 counts appear as 4096 / 4 = 1024. The linear field uses a
// decimal comma with four places, and the two-wire value 21 appears unchanged.
const ReadoutCase kReadoutCases[] = {
    {"rotary", 1, [](sim::SimBench& b) { b.Pulse()->Preset16(0x8046, 4096); }, "Edit2", "1024"},
    {"linear", 3, [](sim::SimBench& b) { b.Pulse()->Preset16(0x8046, 4); }, "Edit2", "1250,0000"},
    {"two-wire", 0, [](sim::SimBench& b) { b.TwoWire()->Preset(0x0A, 21); }, "Edit6", "21"},
};

class PageSwitchReadout : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(PageSwitchReadout, DiagnosticsSwitchReadsTheParametersAgain) {
  const ReadoutCase& c = GetParam();
  Connected b(c.entry);
  TForm1& f = b.st.form;
  // The first readout must have succeeded, otherwise the later expectations would say nothing
  // about a repeated one.
  ASSERT_TRUE(f.Panel1.Visible);
  ASSERT_EQ(f.Image8.Pic, Picture::Ok);

  c.change(b.bench);
  // Shown by hand to prove that the switch hides it.
  f.Image10.Visible = true;
  f.Button6.Click();
  EXPECT_FALSE(f.Panel1.Visible);
  EXPECT_TRUE(f.Panel2.Visible);
  EXPECT_FALSE(f.Image10.Visible);
  EXPECT_EQ(f.Find(c.field)->Text, c.shown);

  // Overwrites the value just read, so the way back to the parameter page has to read the encoder
  // again to restore it.
  f.Find(c.field)->Text = "0";
  f.Button7.Click();
  EXPECT_TRUE(f.Panel1.Visible);
  EXPECT_FALSE(f.Panel2.Visible);
  EXPECT_EQ(f.Find(c.field)->Text, c.shown);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PageSwitchReadout, ::testing::ValuesIn(kReadoutCases),
                         [](const auto& param) {
                           std::string n = param.param.name;
                           for (char& ch : n) {
                             // GoogleTest does not allow a hyphen in a parameter name, so
                             // "two-wire" becomes "two_wire".
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

TEST(PageSwitch, WithoutEncoderOnlySwitches) {
  test::PageBench b;
  WireAllHandlers(b.st);
  ApplyLayout(b.st);
  TForm1& f = b.st.form;
  ASSERT_EQ(b.st.enc.Kind, ModelKind::KindNone);
  // Both counters are taken just before the switches and compared after them: without a connected
  // kind, changing pages must cause neither a frame nor a driver call.
  const uint64_t frames = b.bench.Pulse()->FramesSeen();
  const uint64_t driverCalls = b.bench.Kit().CallCount();
  f.Image12.Visible = true;

  // The layout has hidden both pages, so the first call must show the diagnostics page and the
  // second the parameter page.
  ToggleDiagnosticsPage(b.st);
  EXPECT_FALSE(f.Panel1.Visible);
  EXPECT_TRUE(f.Panel2.Visible);
  EXPECT_FALSE(f.Image12.Visible);
  ToggleDiagnosticsPage(b.st);
  EXPECT_TRUE(f.Panel1.Visible);
  EXPECT_FALSE(f.Panel2.Visible);

  EXPECT_EQ(b.bench.Pulse()->FramesSeen(), frames);
  EXPECT_EQ(b.bench.Kit().CallCount(), driverCalls);
}

class ServicePage : public ::testing::Test {
 protected:
  // Only the layout is applied; the tests call the page functions directly and need no handlers.
  ServicePage() { ApplyLayout(b.st); }
  test::PageBench b;
  TForm1& f = b.st.form;
  Image* channels[7] = {&f.Image16, &f.Image19, &f.Image20, &f.Image21,
                        &f.Image22, &f.Image23, &f.Image24};
};

// Marks of an earlier session are set first: a visible Panel4, the result images and both session
// flags. Opening must clear these while the parameter page stays visible beside the service page.
TEST_F(ServicePage, OpensBesideTheParameterPageInTheWideWindow) {
  b.st.ServiceMode = true;
  f.Panel1.Visible = true;
  f.Panel4.Visible = true;
  f.Image26.Visible = true;
  for (Image* ch : channels) ch->Visible = true;
  b.st.service.SerialEntered = true;
  b.st.service.CalibrationFinished = true;

  ShowServicePage(b.st);
  EXPECT_EQ(f.Form1.Width, 1200);
  EXPECT_EQ(f.Form1.Height, 600);
  EXPECT_TRUE(f.Panel3.Visible);
  EXPECT_TRUE(f.Panel1.Visible);
  EXPECT_FALSE(f.Panel4.Visible);
  EXPECT_FALSE(f.Image26.Visible);
  for (Image* ch : channels) EXPECT_FALSE(ch->Visible) << ch->Name();
  EXPECT_FALSE(b.st.service.SerialEntered);
  EXPECT_FALSE(b.st.service.CalibrationFinished);
  for (const Control* c : f.Controls()) {
    // Only direct children of the form are compared, because stacking order matters among controls
    // with the same parent.
    if (c != &f.Panel3 && c->Parent() == &f.Form1) {
      EXPECT_GT(f.Panel3.ZOrder, c->ZOrder) << c->Name();
    }
  }
}

// Without the mode set, the call must leave the window at 600 and the page hidden.
TEST_F(ServicePage, StaysClosedWithoutServiceMode) {
  ShowServicePage(b.st);
  EXPECT_FALSE(f.Panel3.Visible);
  EXPECT_FALSE(f.Panel4.Showing());
  EXPECT_EQ(f.Form1.Width, 600);
}

TEST_F(ServicePage, ClosingNarrowsTheWindowAndLeavesRunsGoing) {
  b.st.ServiceMode = true;
  ShowServicePage(b.st);
  // Hidden by hand, so that closing has to bring the parameter page back.
  f.Panel1.Visible = false;
  f.Image18.Visible = true;
  f.Timer2.SetEnabled(true);
  f.Timer3.SetEnabled(true);

  CloseServicePage(b.st);
  EXPECT_EQ(f.Form1.Width, 600);
  EXPECT_EQ(f.Form1.Height, 600);
  EXPECT_FALSE(f.Panel3.Visible);
  EXPECT_TRUE(f.Panel1.Visible);
  EXPECT_FALSE(f.Image18.Visible);
  // Closing the page only hides it; runs driven by these two timers must continue.
  EXPECT_TRUE(f.Timer2.IsEnabled());
  EXPECT_TRUE(f.Timer3.IsEnabled());
}

TEST(ServicePageFlow, ButtonsOpenAndCloseItAndClosingReadsAgain) {
  // The service option is given at creation, and the assertions below require the service button
  // to be visible and enabled as a result.
  Connected b(1, /*service=*/true);
  TForm1& f = b.st.form;
  ASSERT_TRUE(f.Button11.Visible);
  ASSERT_TRUE(f.Button11.Enabled);
  f.Button11.Click();
  ASSERT_TRUE(f.Panel3.Visible);
  EXPECT_EQ(f.Form1.Width, 1200);

  // Changed while the service page is open, so the 2000 / 4 = 500 lines shown afterwards can only
  // come from a read made on closing.
  b.bench.Pulse()->Preset16(0x8046, 2000);
  f.Button15.Click();
  EXPECT_FALSE(f.Panel3.Visible);
  EXPECT_EQ(f.Form1.Width, 600);
  EXPECT_EQ(f.Edit2.Text, "500");
}

}  // namespace
}  // namespace enc
