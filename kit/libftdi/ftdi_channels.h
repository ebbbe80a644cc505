// How a chip with several MPSSE channels appears in the device list: each channel as a device of
// its own, named the way the vendor driver names it, so that kits are recognised by the same
// descriptions whichever driver lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enc {

constexpr uint16_t kFtdiVendorId = 0x0403;
// Product ids of the MPSSE-capable chips at their factory settings.
constexpr uint16_t kFtdiProductIds[] = {0x6010, 0x6011, 0x6014};

// Channels of a chip by its product id: 2 (0x6010), 4 (0x6011), 1 (0x6014), 0 for any other.
int FtdiChannelCount(uint16_t productId);

struct FtdiChannelName {
  int channel = 0;  // 0 for channel A
  std::string description;
  std::string serial;
};

// One entry per channel. With several channels the description gets " A", " B", ... and the
// serial number "A", "B", ...; a single channel keeps the chip's names. Both are cut so that they
// fit the list's fields (63 and 15 characters) with the channel letter kept.
std::vector<FtdiChannelName> FtdiChannelNames(const std::string& product, const std::string& serial,
                                              uint16_t productId);

// True when a channel of a chip with this product string would be taken for a kit.
bool NamesAKit(const std::string& product, uint16_t productId);

}  // namespace enc
