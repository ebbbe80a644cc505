// The file format byte by byte, and the FTDI chip's side of the USB: descriptors, packets, names.
#include "kit/capture/usbmon_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/capture/ftdi_usb.h"
#include "tests/capture/capture_reader.h"

namespace enc::capture {
namespace {

using Bytes = std::vector<uint8_t>;

// The 24 bytes hold the magic number low byte first, version 2.4, two zero fields, a snap length
// of 0x40000 and the link type.
TEST(UsbmonFormat, FileHeaderIsClassicPcapWithMicrosecondsOfLinkType220) {
  EXPECT_EQ(PcapFileHeader(), (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 2,    0,    4,    0,   0, 0, 0, 0, 0,
                                     0,    0,    0,    0x00, 0x00, 0x04, 0x00, 220, 0, 0, 0}));
}

// The values are chosen to expose a wrong width or byte order: the id has eight different bytes,
// and bus 0x0102 must come out as 02 01. The URB length stays at the 18 bytes asked for, while 3
// are captured, giving record lengths of 64 + 3 = 67.
TEST(UsbmonFormat, RecordLaysOutTheMemoryMappedHeader) {
  const Bytes data{0xAA, 0xBB, 0xCC};
  UrbRecord r;
  r.id = 0x1122334455667788;
  r.event = 'S';
  r.transfer = kTransferControl;
  r.endpoint = 0x80;
  r.device = 5;
  r.bus = 0x0102;
  r.hasSetup = true;
  r.setup = {0x80, 6, 0, 1, 0, 0, 18, 0};
  // Splits into 3 seconds and 123 microseconds, written twice: with 32-bit seconds in the pcap
  // header and 64-bit seconds in the usbmon one.
  r.timeUs = 3'000'123;
  r.status = kUrbInProgress;
  r.length = 18;
  r.data = data;
  r.dataFlag = '<';
  r.transferFlags = kUrbDirIn;
  Bytes out;
  AppendRecord(out, r);

  const Bytes expected{
      3,    0,    0,    0,    123,  0,    0,    0,    67,   0,    0, 0, 67,
      0,    0,    0,                                   // pcap record: time, lengths
      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // URB id
      'S',  2,    0x80, 5,    0x02, 0x01, 0,    '<',   // event, transfer, endpoint, device, bus,
                                                       // flags
      3,    0,    0,    0,    0,    0,    0,    0,    123,  0,    0, 0,  // seconds (64 bit),
                                                                         // microseconds
      0x8D, 0xFF, 0xFF, 0xFF,                                            // status -115
      18,   0,    0,    0,    3,    0,    0,    0,  // URB length, captured length
      0x80, 6,    0,    1,    0,    0,    18,   0,  // setup packet
      0,    0,    0,    0,    0,    0,    0,    0,    0x00, 0x02, 0, 0, 0,
      0,    0,    0,  // interval, start frame, flags, ISO
      0xAA, 0xBB, 0xCC};
  EXPECT_EQ(out, expected);
}

// The 64 header bytes count against the snap length, so data of exactly that length is 64 bytes
// too long. The URB length must still report the full size.
TEST(UsbmonFormat, NoSetupIsMarkedAndDataBeyondTheSnapLengthIsLeftOut) {
  const Bytes data(kSnapLength, 0x5A);
  UrbRecord r;
  r.length = static_cast<uint32_t>(data.size());
  r.data = data;
  Bytes out = PcapFileHeader();
  AppendRecord(out, r);
  const test::UsbCapture c = test::ReadUsbCapture(out);
  // Both checks stop the test on failure, since events[0] below would not exist.
  ASSERT_EQ(c.error, "");
  ASSERT_EQ(c.events.size(), 1u);
  EXPECT_FALSE(c.events[0].hasSetup);
  EXPECT_EQ(c.events[0].length, kSnapLength);
  EXPECT_EQ(c.events[0].data.size(), kSnapLength - kUsbmonHeaderSize);
  EXPECT_LE(out.size() - kPcapFileHeaderSize - kPcapRecordHeaderSize, size_t{kSnapLength});
}

// Each packet holds up to 510 payload bytes behind two status bytes. A payload of 511 therefore
// takes 512 + 3 = 515 bytes, and 1500 splits into 510, 510 and 480, giving 1506. An empty payload
// still yields one packet of status bytes alone.
TEST(FtdiUsb, InPacketsStartEvery512BytesWithTheStatusBytes) {
  struct Case {
    size_t payload;
    size_t total;
  };
  for (const Case c : {Case{0, 2}, Case{1, 3}, Case{510, 512}, Case{511, 515}, Case{1020, 1024},
                       Case{1500, 1506}}) {
    Bytes payload(c.payload);
    // The pattern does not line up with the packets: 510 % 251 is 8, so the second packet starts
    // with 8 rather than 0, and a lost or swapped packet shows.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i % 251);
    const Bytes packets = InPackets(payload);
    ASSERT_EQ(packets.size(), c.total) << c.payload;
    Bytes carried;
    for (size_t at = 0; at < packets.size(); at += kHighSpeedPacketSize) {
      EXPECT_EQ(packets[at], kModemStatus) << c.payload << " at " << at;
      EXPECT_EQ(packets[at + 1], kLineStatus) << c.payload << " at " << at;
      // The last packet may be short: with a total of 515 it runs from 512 to 515 and carries one
      // payload byte.
      const size_t end = std::min(packets.size(), at + kHighSpeedPacketSize);
      carried.insert(carried.end(), packets.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     packets.begin() + static_cast<std::ptrdiff_t>(end));
    }
    EXPECT_EQ(carried, payload) << c.payload;
  }
}

// A closing A or B in either case names the channel, and the chip serial is the serial without
// that letter, so both channels of a chip share it. "K1" has no such letter, so the description
// decides and the serial stays whole. With no letter in either name, the channel is A.
TEST(FtdiUsb, ChannelAndChipComeFromTheNames) {
  struct Case {
    const char* serial;
    const char* description;
    Channel channel;
    const char* chip;
  };
  const Case cases[] = {
      {"SIM00001B", "BOX_RD/RF71 B", Channel::B, "SIM00001"},
      {"FT4XJ2KLA", "Dual RS232-HS A", Channel::A, "FT4XJ2KL"},
      {"FT4XJ2KLB", "", Channel::B, "FT4XJ2KL"},
      {"FT4XJ2KLa", "", Channel::A, "FT4XJ2KL"},
      {"K1", "ZN4H b", Channel::B, "K1"},
      // "USB" ends in B but names no channel; the serial tells.
      {"SIM00002A", "BOX_RD/RF71 USB", Channel::A, "SIM00002"},
      {"12345678", "", Channel::A, "12345678"},
      {"", "", Channel::A, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChannelOf(c.serial, c.description), c.channel) << c.serial << " / " << c.description;
    EXPECT_EQ(ChipSerial(c.serial), c.chip) << c.serial;
  }
}

TEST(FtdiUsb, DescriptorsShowADualChannelHighSpeedChip) {
  const auto d = DeviceDescriptor();
  EXPECT_EQ(d[0], 18);
  EXPECT_EQ(d[1], 1);
  // USB stores two-byte fields low byte first. Bytes 2 and 3 give the USB version, 8 and 9 the
  // vendor, 10 and 11 the product, and 12 and 13 the device release.
  EXPECT_EQ(d[2] | (d[3] << 8), 0x0200);
  EXPECT_EQ(d[7], 64);
  EXPECT_EQ(d[8] | (d[9] << 8), 0x0403);
  EXPECT_EQ(d[10] | (d[11] << 8), 0x6010);
  EXPECT_EQ(d[12] | (d[13] << 8), 0x0700);
  EXPECT_EQ(d[17], 1);

  // Walk the configuration as a host does: each descriptor by its own length.
  const Bytes c = ConfigurationDescriptor();
  ASSERT_GE(c.size(), 9u);
  // The total length covers the configuration descriptor and all that follow it, so it must equal
  // the whole buffer.
  EXPECT_EQ(size_t(c[2] | (c[3] << 8)), c.size());
  EXPECT_EQ(c[4], 2);  // interfaces
  std::vector<std::vector<uint8_t>> endpoints;
  for (size_t at = c[0]; at < c.size(); at += c[at]) {
    // A zero length would keep the walk on the same descriptor for ever.
    ASSERT_GT(c[at], 0);
    // Type 4 is an interface descriptor; it opens a new list for the endpoints that follow it.
    if (c[at + 1] == 4) {
      EXPECT_EQ(c[at + 5], 0xFF);  // vendor-specific class
      endpoints.emplace_back();
    }
    // Type 5 is an endpoint descriptor. It belongs to the latest interface, so one must have come
    // before it.
    if (c[at + 1] == 5) {
      ASSERT_FALSE(endpoints.empty());
      EXPECT_EQ(c[at + 3], 2);  // bulk
      EXPECT_EQ(c[at + 4] | (c[at + 5] << 8), 512);
      endpoints.back().push_back(c[at + 2]);
    }
  }
  // The top bit of an address marks the IN direction, so each interface has one IN and one OUT
  // endpoint. The helpers below must give the same addresses as the descriptors.
  EXPECT_EQ(endpoints, (std::vector<std::vector<uint8_t>>{{0x81, 0x02}, {0x83, 0x04}}));
  EXPECT_EQ(InEndpoint(Channel::A), 0x81);
  EXPECT_EQ(OutEndpoint(Channel::B), 0x04);
}

}  // namespace
}  // namespace enc::capture
