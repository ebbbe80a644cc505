/*
 * Builds the bytes a dual-channel chip puts on the bus, and works out chip and channel from the
 * names a driver lists. The functions keep no state. Multi-byte fields go out low byte first, as
 * USB requires, and the endpoint functions serve both the configuration descriptor and the
 * callers, so the two agree.
 */
#include "kit/capture/ftdi_usb.h"

#include <algorithm>
#include <cctype>

namespace enc::capture {

namespace {

constexpr uint8_t kVendorOut = 0x40;

uint8_t Lo(uint16_t v) {
  return static_cast<uint8_t>(v & 0xFF);
}
uint8_t Hi(uint16_t v) {
  return static_cast<uint8_t>(v >> 8);
}

// Interface numbers count from 0 while Channel values count from 1, so both are passed. The last
// byte of the interface descriptor names string 2, the product string of DeviceDescriptor.
void AppendInterface(std::vector<uint8_t>& out, uint8_t number, Channel channel) {
  out.insert(out.end(), {9, 0x04, number, 0, 2, 0xFF, 0xFF, 0xFF, 2});
  for (uint8_t endpoint : {InEndpoint(channel), OutEndpoint(channel)}) {
    out.insert(out.end(),
               {7, 0x05, endpoint, 0x02, Lo(kHighSpeedPacketSize), Hi(kHighSpeedPacketSize), 0});
  }
}

// The cast matters for bytes above 0x7F: toupper is undefined for a negative char.
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

std::array<uint8_t, 18> DeviceDescriptor() {
  std::array<uint8_t, 18> d{18, 0x01};
  const auto put16 = [&d](size_t at, uint16_t v) {
    d[at] = Lo(v);
    d[at + 1] = Hi(v);
  };
  put16(2, 0x0200);  // USB 2.0; class, subclass and protocol 0: each interface tells its own
  d[7] = 64;         // control packet size
  put16(8, kFtdiVendor);
  put16(10, kDualHsProduct);
  put16(12, kDualHsRelease);
  d[14] = 1;  // manufacturer, product and serial number strings
  d[15] = 2;
  d[16] = 3;
  d[17] = 1;  // configurations
  return d;
}

std::vector<uint8_t> ConfigurationDescriptor() {
  std::vector<uint8_t> out{9, 0x02, 0, 0, 2, 1, 0, 0x80, 50};  // bus powered, 100 mA
  AppendInterface(out, 0, Channel::A);
  AppendInterface(out, 1, Channel::B);
  // The total length is known only once both interfaces are in: 9 + 2 * (9 + 7 + 7) = 55.
  out[2] = Lo(static_cast<uint16_t>(out.size()));
  out[3] = Hi(static_cast<uint16_t>(out.size()));
  return out;
}

std::vector<uint8_t> LanguageList() {
  return {4, 0x03, 0x09, 0x04};
}

std::vector<uint8_t> StringDescriptor(std::string_view text) {
  // 126 characters give 2 + 252 = 254; one more would make 256, which wraps to 0 in the length
  // byte. Each char becomes one UTF-16 unit by adding a zero byte, which is right for ASCII text.
  text = text.substr(0, 126);  // the descriptor's length is one byte
  std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 0x03};
  for (char c : text) {
    d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
  }
  return d;
}

std::array<uint8_t, 8> SetupPacket(uint8_t requestType, uint8_t request, uint16_t value,
                                   uint16_t index, uint16_t length) {
  return {requestType, request, Lo(value), Hi(value), Lo(index), Hi(index), Lo(length), Hi(length)};
}

// The length is 0, so no data stage follows. Request 0x09 with value 16 on channel B gives 40 09
// 10 00 02 00 00 00.
std::array<uint8_t, 8> VendorRequest(uint8_t request, uint16_t value, Channel channel) {
  return SetupPacket(kVendorOut, request, value, static_cast<uint16_t>(channel), 0);
}

uint8_t OutEndpoint(Channel channel) {
  return channel == Channel::B ? 0x04 : 0x02;
}

uint8_t InEndpoint(Channel channel) {
  return channel == Channel::B ? 0x83 : 0x81;
}

std::vector<uint8_t> InPackets(std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  size_t done = 0;
  // The test comes last so that an empty payload still yields its two status bytes. A payload of
  // 511 bytes gives a full packet of 512 and a second of 3.
  do {
    const size_t chunk = std::min(kPacketPayload, payload.size() - done);
    out.push_back(kModemStatus);
    out.push_back(kLineStatus);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(done),
               payload.begin() + static_cast<std::ptrdiff_t>(done + chunk));
    done += chunk;
  } while (done < payload.size());
  return out;
}

Channel ChannelOf(std::string_view serial, std::string_view description) {
  // The space is required so that a description merely ending in the letter, such as "DATA", is
  // not taken for a channel. The size test keeps size() - 2 from wrapping.
  if (description.size() >= 2 && description[description.size() - 2] == ' ') {
    const char letter = Upper(description.back());
    if (letter == 'A') return Channel::A;
    if (letter == 'B') return Channel::B;
  }
  if (serial.size() >= 2) {
    if (Upper(serial.back()) == 'B') return Channel::B;
  }
  return Channel::A;
}

// Both channels of a chip give the same result, "X1A" and "X1B" both "X1", so it can serve as the
// chip's key. A serial of one character is kept whole.
std::string ChipSerial(std::string_view serial) {
  if (serial.size() >= 2) {
    const char letter = Upper(serial.back());
    if (letter == 'A' || letter == 'B') serial.remove_suffix(1);
  }
  return std::string(serial);
}

std::string ChipProduct(std::string_view description) {
  if (description.size() >= 2 && description[description.size() - 2] == ' ') {
    const char letter = Upper(description.back());
    if (letter == 'A' || letter == 'B') description.remove_suffix(2);
  }
  return std::string(description);
}

}  // namespace enc::capture
