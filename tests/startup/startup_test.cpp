/*
 * Runs the program's start-up against a simulated kit on a virtual clock, then checks what the
 * form shows and what state the kit is left in. Handlers are wired before the form is created,
 * because start-up itself connects the kit through ComboBox1's change handler. Some tests take
 * Start, whose constructor does the whole sequence. The others build clock, kit and station by
 * hand, to change the devices, to stop between layout and kit search, or to vary the encoder.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "form/snapshot.h"
#include "form/station.h"
#include "kit/kit_link.h"
#include "sim/sim_encoders.h"

namespace enc {
namespace {

// A station on a virtual clock with the simulated kit and an RF71 encoder attached.
struct Start {
  explicit Start(bool service = false, int entry = 1)
      : bench(clock, entry), st(clock, bench.Kit()) {
    WireAllHandlers(st);
    // Both flags start out true so that a test can tell whether start-up cleared them; false from
    // the outset would prove nothing.
    st.service.SerialEntered = true;
    st.service.CalibrationFinished = true;
    FormCreate(st, StartOptions{service});
  }
  sim::SimKit& Kit() { return bench.Kit(); }
  long ConnectKitRuns() {
    // Every ConnectKit that gets past the interface check lists the devices once.
    const auto& calls = Kit().CallLog();
    return std::count(calls.begin(), calls.end(), "CreateDeviceInfoList()");
  }
  // The order of these members matters: they are constructed top to bottom, the bench takes the
  // clock, and the station takes both the clock and the bench's kit.
  VirtualClock clock;
  sim::SimBench bench;
  Station st;
};

TEST(StartUp, WithAKitAttachedTheKitIsConnected) {
  Start s;
  const TForm1& f = s.st.form;
  EXPECT_EQ(s.ConnectKitRuns(), 3);  // twice through ComboBox1's change handler, once at the end
  EXPECT_TRUE(s.st.kit.KitConnected);
  EXPECT_EQ(s.st.kit.ClockDivisor, 936u);
  // Three connects leave one handle open, so a repeated connect must not add to the handles of the
  // one before.
  EXPECT_EQ(s.Kit().OpenHandles(), 1);
  EXPECT_TRUE(s.Kit().Chip().Pins().CalibrationLine());
  EXPECT_TRUE(f.Image7.Visible);
  EXPECT_EQ(f.Image7.Pic, Picture::Ok);
  EXPECT_TRUE(f.Button2.Enabled);
  // The encoder is not shown yet: the operator connects it with Button2.
  EXPECT_FALSE(f.Image8.Visible);
  EXPECT_FALSE(f.Panel1.Visible);
  EXPECT_FALSE(f.Panel2.Visible);
}

TEST(StartUp, ListsAndSwitches) {
  Start s;
  const TForm1& f = s.st.form;
  const std::vector<std::string> families{"RD71, RD71X, GHD71", "RF71, RF71X, GHF71", "RF42, GHF42",
                                          "TWA83-N", "TWA83-UB, TWA83-U"};
  EXPECT_EQ(f.ComboBox1.Items(), families);
  // Index 1 is the second family, RF71, which matches the encoder that Start attaches by default.
  EXPECT_EQ(f.ComboBox1.ItemIndex(), 1);
  const std::vector<std::string> kits{"BOX RD/RF71"};
  EXPECT_EQ(f.ComboBox2.Items(), kits);
  EXPECT_EQ(f.ComboBox2.ItemIndex(), 0);
  EXPECT_EQ(f.Form1.Text, f.Label18.Text);
  EXPECT_FALSE(s.st.ServiceMode);
  EXPECT_FALSE(s.st.LightTheme);
  EXPECT_EQ(s.st.kit.CurrentDevice, 0);
  EXPECT_EQ(s.st.kit.HighPinValue, 0x04);
  EXPECT_EQ(s.st.kit.HighPinDirection, 0xFF);
}

TEST(StartUp, ServiceSwitchShowsTheServiceControls) {
  // Each pass builds a fresh Start, so nothing shown in one mode can carry over into the other.
  for (bool service : {false, true}) {
    SCOPED_TRACE(service);
    Start s(service);
    const TForm1& f = s.st.form;
    EXPECT_EQ(s.st.ServiceMode, service);
    for (const Control* c : std::initializer_list<const Control*>{&f.Button11, &f.Rectangle16,
                                                                  &f.Label28, &f.Label29}) {
      EXPECT_EQ(c->Visible, service) << c->Name();
    }
    EXPECT_FALSE(f.Panel3.Visible);
    if (service) {
      EXPECT_EQ(std::make_pair(f.Panel4.Left, f.Panel4.Top), std::make_pair(140, 90));
      EXPECT_EQ(std::make_pair(f.Panel7.Left, f.Panel7.Top), std::make_pair(230, 90));
      // Each rectangle has to cover its panel exactly: same size, with its corner at the panel's
      // own origin.
      for (const auto& [rect, panel] :
           {std::make_pair(&f.Rectangle18, &f.Panel4), std::make_pair(&f.Rectangle20, &f.Panel7)}) {
        EXPECT_EQ(rect->Left, 0);
        EXPECT_EQ(rect->Top, 0);
        EXPECT_EQ(rect->Width, panel->Width);
        EXPECT_EQ(rect->Height, panel->Height);
      }
      // Start set both to true before FormCreate, so false here means that start-up in service
      // mode reset them.
      EXPECT_FALSE(s.st.service.SerialEntered);
      EXPECT_FALSE(s.st.service.CalibrationFinished);
    }
  }
}

// The start-up layout is what a window shows first: it touches no kit and takes no time, and of
// what the operator sees the kit search after it changes only what tells the search's result (the
// encoder's page, hidden, is filled and emptied again on the way).
TEST(StartUp, LayoutTouchesNoKitAndTheSearchChangesOnlyItsResult) {
  struct Case {
    bool service;
    bool kitAttached;
    std::vector<std::string> changed;
  };
  // With a kit the picture leaves Picture::Arrow and Button2 becomes enabled. Without one only the
  // picture changes, as Button2 stays disabled.
  const Case cases[] = {
      {false, true, {"Image7", "Button2"}},
      {true, true, {"Image7", "Button2"}},
      {false, false, {"Image7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.service) + " " + std::to_string(c.kitAttached));
    VirtualClock clock;
    sim::SimBench bench(clock, 1);
    // The fault has to be in place before the search runs, as the search is what finds the kit
    // missing.
    if (!c.kitAttached) bench.ApplyFault("no-device");
    Station st(clock, bench.Kit());
    WireAllHandlers(st);
    StartUpLayout(st, StartOptions{c.service});
    EXPECT_EQ(bench.Kit().CallCount(), 0u);
    EXPECT_EQ(clock.NowUs(), 0);
    EXPECT_TRUE(st.form.Image7.Visible);
    EXPECT_EQ(st.form.Image7.Pic, Picture::Arrow);
    EXPECT_EQ(st.form.Button11.Visible, c.service);
    // What the operator sees: the controls showing, with every parent, before or after.
    const auto showing = [&st] {
      std::set<std::string> names;
      for (const Control* control : st.form.Controls()) {
        if (control->Showing()) names.insert(control->Name());
      }
      return names;
    };
    const std::set<std::string> shownBefore = showing();
    const nlohmann::ordered_json before = ControlsSnapshot(st.form);
    StartUpKitSearch(st);
    const std::set<std::string> shownAfter = showing();
    const nlohmann::ordered_json after = ControlsSnapshot(st.form);
    std::vector<std::string> changed;
    // The names are gathered in the order of the snapshot, and the vectors are compared in order,
    // so the expected lists must name Image7 before Button2.
    for (const auto& [name, state] : after.items()) {
      // Taking both sets means that a control which appears or vanishes during the search counts
      // too, while one hidden at both ends is ignored.
      const bool seen = shownBefore.count(name) > 0 || shownAfter.count(name) > 0;
      // The snapshot is const, so looking up a missing name is not allowed: both snapshots must
      // hold the same controls.
      if (seen && before[name] != state) changed.push_back(name);
    }
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(st.kit.KitConnected, c.kitAttached);
  }
}

TEST(StartUp, WithoutAKitTheWindowStillOpens) {
  VirtualClock clock;
  sim::SimKit kit(clock);
  kit.SetDevices({});
  Station st(clock, kit);
  WireAllHandlers(st);
  FormCreate(st, StartOptions{});
  EXPECT_FALSE(st.kit.KitConnected);
  EXPECT_TRUE(st.form.Image7.Visible);
  EXPECT_EQ(st.form.Image7.Pic, Picture::Fail);
  EXPECT_FALSE(st.form.Button2.Enabled);
  EXPECT_EQ(st.form.ComboBox1.Count(), 5);
  // The divisor is still 0 because no connect got as far as setting it; with a kit attached the
  // first test finds 936.
  EXPECT_EQ(st.kit.ClockDivisor, 0u);
}

TEST(StartUp, DestroyClosesEveryOpenKit) {
  VirtualClock clock;
  sim::SimKit kit(clock);
  kit.SetDevices({{"BOX_RD/RF71 B", "SIM1B"}, {"ZN4H A", "SIM2A"}});
  Station st(clock, kit);
  WireAllHandlers(st);
  FormCreate(st, StartOptions{});
  // This stops the test unless both devices were opened; otherwise the zero after FormDestroy
  // could hold without anything having been closed.
  ASSERT_EQ(kit.OpenHandles(), 2);
  FormDestroy(st);
  EXPECT_EQ(kit.OpenHandles(), 0);
  for (const DeviceEntry& e : st.kit.DeviceTable) EXPECT_FALSE(e.open);
}

TEST(StartUp, Button1ReconnectsTheKit) {
  Start s;
  // Start-up has already logged three device listings. Without clearing them the count below would
  // be 4 instead of the single run made by the click.
  s.Kit().ClearCallLog();
  s.st.form.Button1.Click();
  EXPECT_EQ(s.ConnectKitRuns(), 1);
  EXPECT_TRUE(s.st.kit.KitConnected);
  EXPECT_EQ(s.Kit().OpenHandles(), 1);
}

TEST(StartUp, TheOperatorThenConnectsTheEncoder) {
  // The same number picks the encoder on the bench and the family in ComboBox1, so the two agree
  // in each pass.
  for (int entry : {0, 1}) {
    SCOPED_TRACE(entry);
    VirtualClock clock;
    sim::SimBench bench(clock, entry);
    Station st(clock, bench.Kit());
    WireAllHandlers(st);
    FormCreate(st, StartOptions{});
    // The family is chosen before the click, so that Button2 connects with the right entry. For
    // entry 1 this is already the selection after start-up.
    st.form.ComboBox1.SetItemIndex(entry);
    st.form.Button2.Click();
    EXPECT_TRUE(st.form.Image8.Visible);
    EXPECT_EQ(st.form.Image8.Pic, Picture::Ok);
    EXPECT_TRUE(st.form.Panel1.Visible);
  }
}

}  // namespace
}  // namespace enc
