// The libftdi1 back-end on a machine with no kit attached (and perhaps no USB access at all):
// nothing is found, nothing hangs, and the window shows the failure picture.
#include "kit/libftdi/libftdi_d2xx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/connect_kit.h"
#include "form/station.h"
#include "kit/clock.h"

namespace enc {
namespace {

// Lists the devices before each test and keeps the status, because a machine without USB access
// may fail the listing while one with an empty bus succeeds.
class LibftdiWithoutKit : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.AttachLog([this](const std::string& line) { lines_.push_back(line); });
    uint32_t count = 0;
    listStatus_ = driver_.CreateDeviceInfoList(&count);
    // A skip in SetUp also keeps the test body from running, so the tests never act on a device
    // that is really attached.
    if (count != 0) GTEST_SKIP() << count << " FTDI devices are attached here";
    // Only a failed listing may say something; an empty bus is silent.
    if (listStatus_ == FT_OK) {
      EXPECT_TRUE(lines_.empty());
    } else {
      ASSERT_FALSE(lines_.empty());
      // rfind with position 0 looks only at the start of the line, so this tests for the prefix.
      EXPECT_EQ(lines_.front().rfind("libftdi1: ", 0), 0u) << lines_.front();
    }
  }

  LibftdiD2xx driver_;
  std::vector<std::string> lines_;
  FtStatus listStatus_ = FT_OK;
};

// The marker 'x' and the count of 20 tell the two outcomes apart: the count must be overwritten
// with 0, while the caller's entry must stay as it was.
TEST_F(LibftdiWithoutKit, ListsNoDeviceAndFillsNothing) {
  std::vector<FtDeviceListInfoNode> list(2);
  list[0].Description[0] = 'x';
  uint32_t count = 20;
  driver_.GetDeviceInfoList(list.data(), &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list[0].Description[0], 'x');
}

TEST_F(LibftdiWithoutKit, OpeningByAnyOtherWayOrAnAbsentSerialFails) {
  // A value other than 0, to show that a failed open clears the caller's handle.
  FtHandle handle = 77;
  EXPECT_EQ(driver_.OpenEx("BOXSERIALB", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, 0u);
  // 2 asks for an open by description. It is refused as a bad parameter, not as a device that was
  // not found, even though the text has the form of a real description.
  EXPECT_EQ(driver_.OpenEx("BOX_RD/RF71 B", 2, &handle), FT_INVALID_PARAMETER);
  EXPECT_EQ(driver_.OpenEx(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_INVALID_PARAMETER);
}

// No handle has been given out, so 0, 1 and a large number must all be refused. The calls that
// report a count must also set it to 0; n goes back to 99 before each of them, so an earlier zero
// cannot pass for a new one.
TEST_F(LibftdiWithoutKit, EveryCallOnAHandleItNeverGaveIsRefused) {
  for (FtHandle handle : {FtHandle{0}, FtHandle{1}, FtHandle{12345}}) {
    uint8_t bytes[4] = {0xAA, 0, 0, 0};
    uint32_t n = 99;
    EXPECT_EQ(driver_.Close(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.ResetDevice(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.GetQueueStatus(handle, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(driver_.Read(handle, bytes, 4, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(driver_.Write(handle, bytes, 1, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(driver_.Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.SetUSBParameters(handle, 16384, 16384), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.SetChars(handle, 0, 0, 0, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.SetTimeouts(handle, 300, 300), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.SetLatencyTimer(handle, 1), FT_INVALID_HANDLE);
    EXPECT_EQ(driver_.SetBitMode(handle, 0, 2), FT_INVALID_HANDLE);
  }
}

TEST_F(LibftdiWithoutKit, ConnectKitShowsTheFailurePicture) {
  VirtualClock clock;
  Station st(clock, driver_);
  // Attached before ConnectKit runs, so that what the driver says during the connection reaches
  // the station's log.
  driver_.AttachLog([&st](const std::string& line) { st.Log(line); });

  ConnectKit(st);

  EXPECT_FALSE(st.kit.KitConnected);
  EXPECT_EQ(st.form.Image7.Pic, Picture::Fail);
  EXPECT_TRUE(st.form.Image7.Visible);
  EXPECT_FALSE(st.form.Button2.Enabled);
  EXPECT_EQ(st.kit.DeviceCount, 0u);
  // The log has to be empty only if the listing in SetUp succeeded, as a failed listing may add
  // lines of its own.
  if (listStatus_ == FT_OK) {
    EXPECT_TRUE(st.form.Memo3.Lines.empty());
  }
}

}  // namespace
}  // namespace enc
