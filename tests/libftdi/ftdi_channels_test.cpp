// Each channel of a chip is listed under the names the vendor driver gives it, so the kit's
// description ("BOX_RD/RF71 B" is channel B) reads the same through either driver.
#include "kit/libftdi/ftdi_channels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace enc {
namespace {

using Names = std::vector<std::pair<std::string, std::string>>;  // description, serial

Names Listed(const std::string& product, const std::string& serial, uint16_t productId) {
  Names names;
  int expectedChannel = 0;
  for (const FtdiChannelName& name : FtdiChannelNames(product, serial, productId)) {
    EXPECT_EQ(name.channel, expectedChannel++);
    names.emplace_back(name.description, name.serial);
  }
  return names;
}

struct ChannelCase {
  const char* chip;
  std::string product;
  std::string serial;
  uint16_t productId;
  Names expected;
};
void PrintTo(const ChannelCase& c, std::ostream* os) {
  *os << c.chip;
}

class ChannelNames : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelNames, AsTheVendorDriverListsThem) {
  const ChannelCase& c = GetParam();
  EXPECT_EQ(Listed(c.product, c.serial, c.productId), c.expected);
}

const std::string kLongProduct(70, 'P');
const std::string kLongSerial = "S123456789ABCDEFGH";

INSTANTIATE_TEST_SUITE_P(
    Chips, ChannelNames,
    ::testing::Values(
        ChannelCase{"Dual",
                    "BOX_RD/RF71",
                    "FT5X2K",
                    0x6010,
                    {{"BOX_RD/RF71 A", "FT5X2KA"}, {"BOX_RD/RF71 B", "FT5X2KB"}}},
        ChannelCase{"Quad",
                    "ZN4H",
                    "Q1",
                    0x6011,
                    {{"ZN4H A", "Q1A"}, {"ZN4H B", "Q1B"}, {"ZN4H C", "Q1C"}, {"ZN4H D", "Q1D"}}},
        ChannelCase{
            "Single", "WTR71-PROG-TOOL SV", "W0001", 0x6014, {{"WTR71-PROG-TOOL SV", "W0001"}}},
        ChannelCase{"NotMpsse", "USB Serial", "A1", 0x6001, {}},
        ChannelCase{"BlankSerial",
                    "BOX_RD/RF71",
                    "",
                    0x6010,
                    {{"BOX_RD/RF71 A", "A"}, {"BOX_RD/RF71 B", "B"}}},
        // Cut to the list's fields with the channel letter kept.
        ChannelCase{"LongNames",
                    kLongProduct,
                    kLongSerial,
                    0x6010,
                    {{std::string(61, 'P') + " A", "S123456789ABCDA"},
                     {std::string(61, 'P') + " B", "S123456789ABCDB"}}},
        ChannelCase{"LongSingle",
                    kLongProduct,
                    kLongSerial,
                    0x6014,
                    {{std::string(63, 'P'), "S123456789ABCDE"}}}),
    [](const ::testing::TestParamInfo<ChannelCase>& chip) { return chip.param.chip; });

}  // namespace
}  // namespace enc

namespace enc {
namespace {

// A device closed to us by the udev rule is looked at by its product string only: a kit there
// means the rule is missing, anything else is another FTDI device and none of our business.
TEST(NamesAKit, TellsKitsFromOtherFtdiDevices) {
  struct Case {
    const char* product;
    uint16_t productId;
    bool kit;
  };
  const Case cases[] = {
      {"BOX_RD/RF71", 0x6010, true},     // channel B of the dual chip is the kit
      {"WTR71_PROG_TOOL", 0x6010, true},
      {"BOX_RD/RF71 USB", 0x6014, true},  // single channel: the name as it is
      {"Dual RS232-HS", 0x6010, false},
      {"FT232H Single HS USB-UART/FIFO IC", 0x6014, false},
      {"", 0x6010, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesAKit(c.product, c.productId), c.kit) << c.product;
  }
}

}  // namespace
}  // namespace enc
