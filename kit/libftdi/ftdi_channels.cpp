/*
 * Turns one chip's product string, serial number and product id into a name for each of its
 * channels, then tests those names against the accepted kit descriptions. FtdiChannelCount drives
 * the rest, so an id it does not know gives no names and no kit.
 */
#include "kit/libftdi/ftdi_channels.h"

#include "kit/kit_link.h"

namespace enc {

namespace {
constexpr size_t kDescriptionRoom = 63;  // the list's 64-character field, with its end mark
constexpr size_t kSerialRoom = 15;       // the list's 16-character field, with its end mark
}  // namespace

int FtdiChannelCount(uint16_t productId) {
  switch (productId) {
    case 0x6010:
      return 2;
    case 0x6011:
      return 4;
    case 0x6014:
      return 1;
    default:
      return 0;
  }
}

std::vector<FtdiChannelName> FtdiChannelNames(const std::string& product, const std::string& serial,
                                              uint16_t productId) {
  std::vector<FtdiChannelName> names;
  const int channels = FtdiChannelCount(productId);
  for (int channel = 0; channel < channels; ++channel) {
    FtdiChannelName name;
    name.channel = channel;
    if (channels == 1) {
      name.description = product.substr(0, kDescriptionRoom);
      name.serial = serial.substr(0, kSerialRoom);
    } else {
      // The cut leaves room for the suffix: 61 characters plus " B" make 63, and 14 plus "B" make
      // 15. A serial FT12 on 0x6011 becomes FT12A to FT12D.
      const char letter = static_cast<char>('A' + channel);
      name.description = product.substr(0, kDescriptionRoom - 2) + ' ' + letter;
      name.serial = serial.substr(0, kSerialRoom - 1) + letter;
    }
    names.push_back(std::move(name));
  }
  return names;
}

bool NamesAKit(const std::string& product, uint16_t productId) {
  for (const FtdiChannelName& name : FtdiChannelNames(product, "", productId)) {
    if (IsAcceptedKit(name.description.c_str())) return true;
  }
  return false;
}

}  // namespace enc
