// What a dual-channel high-speed FTDI chip shows on the USB: its descriptors, the vendor requests
// of FTDI's protocol, the endpoints of its two channels and the framing of the data it sends.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace enc::capture {

constexpr uint16_t kFtdiVendor = 0x0403;
constexpr uint16_t kDualHsProduct = 0x6010;
constexpr uint16_t kDualHsRelease = 0x0700;

// The channel a handle drives; the value is the interface index FTDI's requests carry in wIndex.
enum class Channel : uint8_t { A = 1, B = 2 };

// Vendor requests (bmRequestType 0x40, host to device).
constexpr uint8_t kRequestReset = 0x00;
constexpr uint8_t kRequestSetFlowCtrl = 0x02;
constexpr uint8_t kRequestSetBaudRate = 0x03;
constexpr uint8_t kRequestSetEventChar = 0x06;
constexpr uint8_t kRequestSetErrorChar = 0x07;
constexpr uint8_t kRequestSetLatencyTimer = 0x09;
constexpr uint8_t kRequestSetBitMode = 0x0B;
// Values of the reset request. The purge values name the chip's buffers: 1 empties what the host
// sent and the chip has not clocked out yet, 2 what the chip holds for the host.
constexpr uint16_t kResetSio = 0;
constexpr uint16_t kPurgeChipReceive = 1;
constexpr uint16_t kPurgeChipTransmit = 2;
// 9600 baud on a high-speed chip: 120 MHz / 10 / 9600 = 1250 in wValue, the divide-by-ten flag
// (bit 17 of the divisor) in the high byte of wIndex, the channel in its low byte.
constexpr uint16_t kBaud9600Value = 0x04E2;
constexpr uint16_t kBaud9600IndexHigh = 0x0200;

// Every bulk IN packet of a high-speed chip: 512 bytes at most, the first two the modem and line
// status (idle: CTS and DSR on, 512-byte packets; transmitter empty).
constexpr size_t kHighSpeedPacketSize = 512;
constexpr size_t kPacketPayload = kHighSpeedPacketSize - 2;
constexpr uint8_t kModemStatus = 0x32;
constexpr uint8_t kLineStatus = 0x60;

std::array<uint8_t, 18> DeviceDescriptor();
// Configuration 1: one vendor-specific interface per channel, each with a bulk IN and a bulk OUT
// endpoint of 512 bytes.
std::vector<uint8_t> ConfigurationDescriptor();

// String descriptors: index 0 lists the languages (US English only), the others carry text.
std::vector<uint8_t> LanguageList();
std::vector<uint8_t> StringDescriptor(std::string_view text);

std::array<uint8_t, 8> SetupPacket(uint8_t requestType, uint8_t request, uint16_t value,
                                   uint16_t index, uint16_t length);
std::array<uint8_t, 8> VendorRequest(uint8_t request, uint16_t value, Channel channel);

uint8_t OutEndpoint(Channel channel);  // 0x02 (A), 0x04 (B)
uint8_t InEndpoint(Channel channel);   // 0x81 (A), 0x83 (B)

// The bytes of bulk IN packets carrying payload: the two status bytes before every 510 payload
// bytes. No payload still gives one packet, the status alone.
std::vector<uint8_t> InPackets(std::span<const uint8_t> payload);

// The channel of a device by its names: a description ending in " A" or " B" tells it, else a
// serial number ending in "A" or "B"; anything else is channel A.
Channel ChannelOf(std::string_view serial, std::string_view description);
// The serial number of the chip a channel belongs to: the channel's serial without its letter.
std::string ChipSerial(std::string_view serial);
// The chip's product string, from a channel's description: without " A" or " B" at its end.
std::string ChipProduct(std::string_view description);

}  // namespace enc::capture
