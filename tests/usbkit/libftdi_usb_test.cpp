// The libftdi back-end over the real libusb and libftdi1 on the emulated kit. Run under
// encoder-usb-kit --kit-log-env: every transfer the kit saw is in the file ENCODER_USB_KIT_LOG
// names, so the requests are checked as the setup packets that reached the device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "kit/libftdi/libftdi_d2xx.h"

namespace enc {
namespace {

std::vector<std::string> KitLog() {
  std::vector<std::string> lines;
  const char* path = std::getenv("ENCODER_USB_KIT_LOG");
  if (path == nullptr) {
    ADD_FAILURE() << "not run under encoder-usb-kit --kit-log-env";
    return lines;
  }
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines of the kit log from `from` on that start with `prefix`.
std::vector<std::string> Lines(const std::vector<std::string>& log, size_t from,
                               const std::string& prefix) {
  std::vector<std::string> out;
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i].rfind(prefix, 0) == 0) out.push_back(log[i]);
  }
  return out;
}

// Payload sizes of "out EP N ..." / "in EP N ..." lines.
std::vector<size_t> Sizes(const std::vector<std::string>& lines) {
  std::vector<size_t> sizes;
  for (const std::string& line : lines) {
    const size_t first = line.find(' ', line.find(' ') + 1);
    sizes.push_back(std::stoul(line.substr(first + 1)));
  }
  return sizes;
}

TEST(LibftdiOnUsb, ListsBothChannelsWithTheirSerialsAndProductStrings) {
  LibftdiD2xx driver;
  uint32_t count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  FtDeviceListInfoNode list[4];
  count = 4;
  ASSERT_EQ(driver.GetDeviceInfoList(list, &count), FT_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(list[0].Description, "BOX_RD/RF71 A");
  EXPECT_STREQ(list[0].SerialNumber, "SIM00001A");
  EXPECT_STREQ(list[1].Description, "BOX_RD/RF71 B");
  EXPECT_STREQ(list[1].SerialNumber, "SIM00001B");
  EXPECT_EQ(list[1].ID, 0x04036010u);
  EXPECT_EQ(list[1].LocId, 0x0102u) << "bus 1, device 2";
  EXPECT_TRUE(driver.Problem().Empty()) << driver.Problem().en;
  // The names were read as string descriptors.
  const std::vector<std::string> setups = Lines(KitLog(), 0, "setup 80 06 03");
  EXPECT_GE(setups.size(), 2u);
}

struct ChannelCase {
  const char* serial;
  const char* index;  // wIndex of its vendor requests
  const char* out;    // its bulk OUT endpoint
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
  *os << c.serial;
}

class LibftdiChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(LibftdiChannel, OpenAndSetUpReachTheChannelsInterfaceAsLibftdiSendsThem) {
  const ChannelCase& c = GetParam();
  LibftdiD2xx driver;
  uint32_t count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  const size_t before = KitLog().size();
  FtHandle h = 0;
  ASSERT_EQ(driver.OpenEx(c.serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  ASSERT_EQ(driver.ResetDevice(h), FT_OK);
  ASSERT_EQ(driver.SetUSBParameters(h, 65536, 65536), FT_OK);
  ASSERT_EQ(driver.SetChars(h, 0, 0, 0, 0), FT_OK);
  ASSERT_EQ(driver.SetTimeouts(h, 1000, 1000), FT_OK);
  ASSERT_EQ(driver.SetLatencyTimer(h, 1), FT_OK);
  ASSERT_EQ(driver.SetBitMode(h, 0, FT_BITMODE_RESET), FT_OK);
  ASSERT_EQ(driver.SetBitMode(h, 0, FT_BITMODE_MPSSE), FT_OK);
  ASSERT_EQ(driver.Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  const std::string i = c.index;
  // libftdi1 1.5 at open: a reset and 9600 baud; then each call's own request. No flow control
  // request: libftdi sends none unless asked.
  const std::vector<std::string> want = {
      "setup 40 00 0000 " + i + " 0000",              // open: reset
      "setup 40 03 04e2 02" + i.substr(2) + " 0000",  // open: 9600 baud, a high-speed divisor
      "setup 40 00 0000 " + i + " 0000",              // ResetDevice
      "setup 40 06 0000 " + i + " 0000",              // SetChars: event character off
      "setup 40 07 0000 " + i + " 0000",              // and error character off
      "setup 40 09 0001 " + i + " 0000",              // latency timer 1 ms
      "setup 40 0b 0000 " + i + " 0000",              // bit mode reset
      "setup 40 0b 0200 " + i + " 0000",              // MPSSE
      "setup 40 00 0001 " + i + " 0000",              // purge: what the host sent
      "setup 40 00 0002 " + i + " 0000",              // and what the chip holds for the host
  };
  EXPECT_EQ(Lines(KitLog(), before, "setup 40"), want);
  // Purging what is to be read empties the chip's transmit buffer, nothing else.
  const size_t purged = KitLog().size();
  ASSERT_EQ(driver.Purge(h, FT_PURGE_RX), FT_OK);
  EXPECT_EQ(Lines(KitLog(), purged, "setup 40"),
            std::vector<std::string>{"setup 40 00 0002 " + i + " 0000"});

  // The MPSSE engine behind the channel answers.
  uint32_t written = 0;
  const uint8_t echo[] = {0xAA};
  ASSERT_EQ(driver.Write(h, echo, 1, &written), FT_OK);
  uint8_t answer[2] = {};
  uint32_t got = 0;
  ASSERT_EQ(driver.Read(h, answer, 2, &got), FT_OK);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(answer[0], 0xFA);
  EXPECT_EQ(answer[1], 0xAA);
  EXPECT_EQ(Lines(KitLog(), before, std::string("out ") + c.out).size(), 1u);
  EXPECT_EQ(driver.Close(h), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(Channels, LibftdiChannel,
                         ::testing::Values(ChannelCase{"SIM00001A", "0001", "02"},
                                           ChannelCase{"SIM00001B", "0002", "04"}),
                         [](const auto& p) { return std::string(1, p.param.serial[8]); });

TEST(LibftdiOnUsb, WritesAreSplitAtTheChunkSizeAndReadsStripTheStatusOfEveryPacket) {
  LibftdiD2xx driver;
  uint32_t count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  FtHandle h = 0;
  // Channel A: no encoder on its pins, so data-in stays high.
  ASSERT_EQ(driver.OpenEx("SIM00001A", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  ASSERT_EQ(driver.SetBitMode(h, 0, FT_BITMODE_MPSSE), FT_OK);
  ASSERT_EQ(driver.SetLatencyTimer(h, 1), FT_OK);
  ASSERT_EQ(driver.SetTimeouts(h, 5000, 5000), FT_OK);
  ASSERT_EQ(driver.SetUSBParameters(h, 4096, 1024), FT_OK);
  const size_t before = KitLog().size();

  std::vector<uint8_t> pins;
  for (int k = 0; k < 1000; ++k) pins.insert(pins.end(), {0x80, 0x00, 0x00});
  uint32_t written = 0;
  ASSERT_EQ(driver.Write(h, pins.data(), static_cast<uint32_t>(pins.size()), &written), FT_OK);
  EXPECT_EQ(written, pins.size());
  EXPECT_EQ(Sizes(Lines(KitLog(), before, "out 02")), (std::vector<size_t>{1024, 1024, 952}));

  constexpr uint32_t kIn = 3000;
  const uint8_t clockIn[] = {0x20, (kIn - 1) & 0xFF, (kIn - 1) >> 8};
  ASSERT_EQ(driver.Write(h, clockIn, sizeof clockIn, &written), FT_OK);
  std::vector<uint8_t> in(kIn + 10, 0);
  uint32_t got = 0;
  ASSERT_EQ(driver.Read(h, in.data(), kIn, &got), FT_OK);
  ASSERT_EQ(got, kIn);
  in.resize(got);
  EXPECT_EQ(std::count(in.begin(), in.end(), 0xFF), static_cast<long>(kIn))
      << "no status byte got into the data";
  const std::vector<size_t> inSizes = Sizes(Lines(KitLog(), before, "in 81"));
  EXPECT_EQ(std::accumulate(inSizes.begin(), inSizes.end(), size_t{0}), kIn);
  EXPECT_GT(*std::max_element(inSizes.begin(), inSizes.end()), 510u)
      << "transfers of several packets";
  EXPECT_EQ(driver.Close(h), FT_OK);
}

}  // namespace
}  // namespace enc
