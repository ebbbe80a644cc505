/*
 * Runs ConnectKit against the simulated driver and checks what it leaves behind: the connected
 * flag, the icon Image7, Button2, the device table, the log lines and the driver calls. A connect
 * closes what an earlier one left open, lists the attached devices, opens those with an accepted
 * description and sets the clock for the family chosen in ComboBox1. Faults are armed on the
 * simulator before the call that should meet them. Where a test connects twice, table, log and
 * call record carry over from the first connect unless cleared.
 */
#include "connect/connect_kit.h"

#include <gtest/gtest.h>

#include "kit_fixture.h"

namespace enc::testing {
namespace {

// Each test gets its own station and simulator. The two Expect helpers check flag, icon and button
// together, because ConnectKit has to keep them in step.
struct ConnectFixture : KitFixture, ::testing::Test {
  void ExpectKitFailed() {
    EXPECT_FALSE(st.kit.KitConnected);
    EXPECT_TRUE(st.form.Image7.Visible);
    EXPECT_EQ(st.form.Image7.Pic, Picture::Fail);
    EXPECT_FALSE(st.form.Button2.Enabled);
  }
  void ExpectKitConnected() {
    EXPECT_TRUE(st.kit.KitConnected);
    EXPECT_TRUE(st.form.Image7.Visible);
    EXPECT_EQ(st.form.Image7.Pic, Picture::Ok);
    EXPECT_TRUE(st.form.Button2.Enabled);
  }
  static std::vector<sim::SimDeviceSpec> Kits(size_t n) {
    std::vector<sim::SimDeviceSpec> v;
    // The kits share one accepted description; the serial numbers SIM0B, SIM1B and so on tell them
    // apart.
    for (size_t i = 0; i < n; ++i) v.push_back({"BOX_RD/RF71 B", "SIM" + std::to_string(i) + "B"});
    return v;
  }
};

TEST(AcceptedKit, DescriptionStems) {
  // The description must begin with a complete stem. Case is ignored and more text may follow, but
  // a leading blank or a stem cut short, such as "BOX_RD/RF71 US", is refused. Null is refused
  // like an empty text.
  const std::pair<const char*, bool> cases[] = {
      {"BOX_RD/RF71 B", true},
      {"box_rd/rf71 b and more", true},
      {"BOX_RD/RF71 A", false},
      {"BOX_RD/RF71 ", false},
      {"BOX_RD/RF71 USB", true},
      {"BOX_RD/RF71 US", false},
      {"WTR71_PROG_TOOL B", true},
      {"wtr71_prog_tool a", false},
      {"WTR71-PROG-TOOL SV", true},
      {"WTR71-PROG-TOOL S", false},
      {"ZN4H A", true},
      {"zn4h a", true},
      {"ZN4H B", false},
      {" ZN4H A", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& [text, accepted] : cases) {
    EXPECT_EQ(IsAcceptedKit(text), accepted) << (text ? text : "null");
  }
}

TEST_F(ConnectFixture, KitAttachedConnectsWithThePulseLinkClock) {
  ConnectKit(st);
  ExpectKitConnected();
  EXPECT_EQ(st.kit.ClockDivisor, 936u);
  EXPECT_TRUE(st.kit.DeviceTable[0].open);
  EXPECT_EQ(sim.OpenHandles(), 1);
  EXPECT_TRUE(sim.Chip().Pins().CalibrationLine());  // driven high after the connection
  EXPECT_EQ(sim.Chip().Pins().highDirection, 0xFF);
  // The entry was never opened: there is nothing to close, so the driver is not asked and a
  // start-up that went well logs nothing.
  EXPECT_TRUE(Log().empty()) << Log().front();
  // Handle 0 is what an unopened entry holds, so this call in the record would mean that such an
  // entry had reached the driver.
  EXPECT_EQ(std::count(sim.CallLog().begin(), sim.CallLog().end(), "Close(0)"), 0);
}

TEST_F(ConnectFixture, FamilyIndexChoosesTheClock) {
  // Only the first family uses divisor 299; the other four share 936.
  const std::pair<int, uint32_t> cases[] = {{0, 299}, {1, 936}, {2, 936}, {3, 936}, {4, 936}};
  for (const auto& [family, divisor] : cases) {
    st.form.ComboBox1.SetItemIndex(family);
    ConnectKit(st);
    ExpectKitConnected();
    // ClockDivisor is the station's own record and Divisor() is what reached the chip. They must
    // agree, because the lengths of the bus sequences are computed from the record.
    EXPECT_EQ(st.kit.ClockDivisor, divisor) << family;
    EXPECT_EQ(sim.Chip().Divisor(), divisor) << family;
    EXPECT_EQ(sim.OpenHandles(), 1) << family;  // the previous connection was closed
  }
}

TEST_F(ConnectFixture, NoFamilyOpensAndClosesTheKit) {
  // Index -1 means no family, so there is no divisor to choose. The connect fails and must leave
  // neither an open handle nor a handle in the table.
  st.form.ComboBox1.SetItemIndex(-1);
  ConnectKit(st);
  ExpectKitFailed();
  EXPECT_EQ(sim.OpenHandles(), 0);
  EXPECT_EQ(st.kit.DeviceTable[0].handle, 0u);
  EXPECT_EQ(st.kit.ClockDivisor, 0u);
}

TEST_F(ConnectFixture, NoDeviceAttachedLogsNothing) {
  sim.SetDevices({});
  ConnectKit(st);
  ExpectKitFailed();
  EXPECT_TRUE(Log().empty());
  // The record is compared as a whole: with no device found, the details are not asked for and
  // nothing is opened or closed.
  const std::vector<std::string> calls{"CreateDeviceInfoList()"};
  EXPECT_EQ(sim.CallLog(), calls);
}

TEST_F(ConnectFixture, OtherDevicesAreNotTouched) {
  // One description is quite foreign, the other misses an accepted stem by its last letter alone.
  sim.SetDevices({{"USB Serial Converter A", "FT0001A"}, {"BOX_RD/RF71 A", "FT0002A"}});
  ConnectKit(st);
  ExpectKitFailed();
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(sim.CallCount(), 2u);  // only the two list calls
}

TEST_F(ConnectFixture, FailuresLeaveTheKitDisconnected) {
  // The log column is the complete expected log. When the chip never echoes, the text starts with
  // "No error" although the connect fails: the status is good, but the awaited answer is missing.
  struct Case {
    const char* name;
    void (*arm)(sim::SimKitFaults&);
    std::vector<std::string> log;
  } cases[] = {
      {"open refused",
       [](sim::SimKitFaults& f) { f.openRefused = true; },
       {"Error: device not opened using FT_OpenEx"}},
      {"set-up fails",
       [](sim::SimKitFaults& f) { f.callStatus["SetBitMode"] = FT_IO_ERROR; },
       {"Error: I/O error using RF71_SPI_Initial"}},
      {"chip never echoes",
       [](sim::SimKitFaults& f) { f.neverEcho = true; },
       {"No error using synchronization MPSSE with command '0xAA'"}},
      {"list fails",
       [](sim::SimKitFaults& f) { f.callStatus["CreateDeviceInfoList"] = FT_OTHER_ERROR; },
       {"Error: other error using FT_CreateDeviceInfoList"}},
      {"details fail",
       [](sim::SimKitFaults& f) { f.callStatus["GetDeviceInfoList"] = FT_INSUFFICIENT_RESOURCES; },
       {"Error: insufficient resources using FT_GetDeviceInfoList"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own station, since faults and log lines would otherwise carry over to
    // the next one.
    KitFixture fx;
    c.arm(fx.sim.Faults());
    // Button2 starts disabled, so without this line the check below would pass even if ConnectKit
    // never touched it.
    fx.st.form.Button2.Enabled = true;
    ConnectKit(fx.st);
    EXPECT_FALSE(fx.st.kit.KitConnected);
    EXPECT_EQ(fx.st.form.Image7.Pic, Picture::Fail);
    EXPECT_TRUE(fx.st.form.Image7.Visible);
    EXPECT_FALSE(fx.st.form.Button2.Enabled);
    EXPECT_FALSE(fx.st.kit.DeviceTable[0].open);
    EXPECT_EQ(fx.Log(), c.log);
  }
}

TEST_F(ConnectFixture, OtherInterfaceTypeCallsNoDriver) {
  // The list holds a single entry, so clearing the selection is the way to get another interface
  // type. The failure is shown although no driver call was made.
  st.form.ComboBox2.SetItemIndex(-1);
  st.form.Button2.Enabled = true;
  ConnectKit(st);
  EXPECT_EQ(sim.CallCount(), 0u);
  EXPECT_EQ(st.form.Image7.Pic, Picture::Fail);
  EXPECT_TRUE(st.form.Image7.Visible);
  EXPECT_FALSE(st.kit.KitConnected);
}

TEST_F(ConnectFixture, ConnectHidesTheEncoderSide) {
  // All three are shown first, so the checks pass only if ConnectKit hides them. It does so even
  // when the connect succeeds.
  st.form.Image8.Visible = true;
  st.form.Panel1.Visible = true;
  st.form.Panel2.Visible = true;
  ConnectKit(st);
  EXPECT_FALSE(st.form.Image8.Visible);
  EXPECT_FALSE(st.form.Panel1.Visible);
  EXPECT_FALSE(st.form.Panel2.Visible);
}

TEST_F(ConnectFixture, ReconnectNeverPassesAClosedHandle) {
  ConnectKit(st);
  // Kept now, because the second connect writes a new handle into the same table entry.
  const FtHandle first = st.kit.DeviceTable[0].handle;
  ASSERT_NE(first, 0u);
  sim.ClearCallLog();
  ConnectKit(st);
  ExpectKitConnected();
  const std::string closeFirst = "Close(" + std::to_string(first) + ")";
  EXPECT_EQ(std::count(sim.CallLog().begin(), sim.CallLog().end(), closeFirst), 1);
  EXPECT_EQ(std::count(sim.CallLog().begin(), sim.CallLog().end(), "Close(0)"), 0);
  EXPECT_EQ(sim.OpenHandles(), 1);
  EXPECT_TRUE(Log().empty()) << Log().front();
}

// Only handles that were really open reach the driver's close, and its refusal is still told.
TEST_F(ConnectFixture, AFailedCloseOfAnOpenKitIsStillLogged) {
  ConnectKit(st);
  ExpectKitConnected();
  sim.Faults().callStatus["Close"] = FT_IO_ERROR;
  ConnectKit(st);
  ASSERT_FALSE(Log().empty());
  // The old connection is closed before anything else, so its error is the first line; what the
  // rest of the connect logs is left open.
  EXPECT_EQ(Log().front(), "Error: I/O error using FT_Close");
}

TEST_F(ConnectFixture, ClosingAnEntryThatHoldsNoHandleAsksNoDriver) {
  ASSERT_EQ(st.kit.DeviceTable[3].handle, 0u);
  // An old error is planted to show that closing an empty entry still resets the status to FT_OK.
  st.kit.LastStatus = FT_IO_ERROR;
  EXPECT_TRUE(KitClose(st.kit, 3));
  EXPECT_EQ(st.kit.LastStatus, FT_OK);
  EXPECT_EQ(sim.CallCount(), 0u);
  EXPECT_TRUE(Log().empty());
  // An index outside the table is still a fault of the caller.
  EXPECT_FALSE(KitClose(st.kit, 10));
  const std::vector<std::string> expected{"Error: invalid HANDLE using FT_Close"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(ConnectFixture, SeveralKitsAreAllOpenedAndTheLastIsUsed) {
  auto devices = Kits(3);
  // The foreign device takes index 1. Table entries follow the driver's list and not a count of
  // kits, so the kits land at 0, 2 and 3.
  devices.insert(devices.begin() + 1, {"Other device", "OTHER1"});
  sim.SetDevices(devices);
  ConnectKit(st);
  ExpectKitConnected();
  EXPECT_EQ(st.kit.CurrentDevice, 3);
  EXPECT_EQ(sim.OpenHandles(), 3);
  EXPECT_TRUE(st.kit.DeviceTable[0].open);
  EXPECT_FALSE(st.kit.DeviceTable[1].open);
  // Only the kit in use gets its calibration line driven high; the others are merely open.
  EXPECT_TRUE(sim.Chip(3).Pins().CalibrationLine());
  EXPECT_FALSE(sim.Chip(0).Pins().CalibrationLine());

  KitCloseAll(st.kit);
  EXPECT_EQ(sim.OpenHandles(), 0);
  for (const DeviceEntry& e : st.kit.DeviceTable) {
    EXPECT_FALSE(e.open);
    EXPECT_EQ(e.handle, 0u);
  }
}

TEST_F(ConnectFixture, ReconnectWithSeveralKitsLeavesNoHandleBehind) {
  sim.SetDevices(Kits(2));
  ConnectKit(st);
  ConnectKit(st);
  ExpectKitConnected();
  EXPECT_EQ(st.kit.CurrentDevice, 1);
  // Had the second connect closed only the current kit, three handles would be open here, and four
  // had it closed none.
  EXPECT_EQ(sim.OpenHandles(), 2);
  KitCloseAll(st.kit);
  EXPECT_EQ(sim.OpenHandles(), 0);
}

TEST_F(ConnectFixture, MoreDevicesThanTheTablesHoldAreSkippedWithOneLine) {
  for (size_t n : {size_t{12}, size_t{25}}) {
    SCOPED_TRACE(n);
    KitFixture fx;
    fx.sim.SetDevices(Kits(n));
    ConnectKit(fx.st);
    EXPECT_TRUE(fx.st.kit.KitConnected);
    // Entries 0 to 9 are filled and the last one opened is used, hence index 9 and ten open
    // handles.
    EXPECT_EQ(fx.st.kit.CurrentDevice, 9);
    EXPECT_EQ(fx.sim.OpenHandles(), 10);
    const std::string line = std::to_string(n) +
                             " devices attached: only the first 10 were checked, the others were "
                             "skipped";
    // One line covers all skipped devices, be it 2 of 12 or 15 of 25.
    EXPECT_EQ(std::count(fx.Log().begin(), fx.Log().end(), line), 1);
    KitCloseAll(fx.st.kit);
    EXPECT_EQ(fx.sim.OpenHandles(), 0);
  }
}

TEST_F(ConnectFixture, CloseAllKeepsTheFlagOfAKitThatWouldNotClose) {
  ConnectKit(st);
  st.form.Memo3.ClearLines();
  sim.Faults().callStatus["Close"] = FT_IO_ERROR;
  KitCloseAll(st.kit);
  // The entry must stay marked as open after a refused close. The later KitCloseAll, with the
  // fault lifted, finds the handle by it; with the flag cleared the handle would stay open for
  // good.
  EXPECT_TRUE(st.kit.DeviceTable[0].open);
  EXPECT_EQ(st.kit.LastStatus, FT_IO_ERROR);
  const std::vector<std::string> expected{"Error: I/O error using FT_Close"};
  EXPECT_EQ(Log(), expected);
  sim.Faults().callStatus.clear();
  KitCloseAll(st.kit);
  EXPECT_FALSE(st.kit.DeviceTable[0].open);
  EXPECT_EQ(sim.OpenHandles(), 0);
}

TEST_F(ConnectFixture, UnpluggedKitFailsTheNextConnect) {
  ConnectKit(st);
  ExpectKitConnected();
  // Set to the number of calls made so far, so the kit is gone from the next driver call on.
  sim.Faults().unplugAfterCalls = static_cast<int64_t>(sim.CallCount());
  st.form.Memo3.ClearLines();
  ConnectKit(st);
  ExpectKitFailed();
  ASSERT_FALSE(Log().empty());
  // The last line is checked, since closing the lost handle may log an error before the listing
  // fails.
  EXPECT_EQ(Log().back(), "Error: device not found using FT_CreateDeviceInfoList");
}

TEST_F(ConnectFixture, Button1RunsConnectKit) {
  // The fixture attaches no handlers, so without this the click would not reach ConnectKit.
  WireKitHandlers(st);
  st.form.Button1.Click();
  ExpectKitConnected();
}

}  // namespace
}  // namespace enc::testing
