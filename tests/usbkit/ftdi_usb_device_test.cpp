// The kit's USB device on its own, on a virtual clock: descriptors, vendor requests, the framing
// and pacing of bulk IN data, and its faults.
#include "tests/usbkit/ftdi_usb_device.h"

#include <gtest/gtest.h>

#include <numeric>

namespace enc::usbkit {
namespace {

// Drives an FtdiUsbDevice by direct calls and checks what a USB host would get back. The fixture
// joins two bare MPSSE chips, a virtual clock and a device that logs into a vector. Requests go in
// on endpoint 0 and MPSSE commands on bulk OUT; bulk IN is then polled at chosen moments. Time
// moves when a test advances the clock, so latency and clocking delays can be checked to the
// microsecond. Tests that need answers from the engine first put channel B in MPSSE mode.
constexpr uint8_t kOutB = 0x04, kInB = 0x83, kOutA = 0x02, kInA = 0x81;

// Request type 0x40 is a vendor request to the device, 0xC0 one whose data comes back. The index
// picks the channel: 1 is A, 2 is B.
SetupPacket Vendor(uint8_t request, uint16_t value, uint16_t index, bool in = false,
                   uint16_t length = 0) {
  return SetupPacket{static_cast<uint8_t>(in ? 0xC0 : 0x40), request, value, index, length};
}

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() : a_(clock_), b_(clock_), device_(clock_, a_, b_, KitIdentity{}) {
    device_.log = [this](const std::string& line) { log_.push_back(line); };
  }

  Outcome Request(const SetupPacket& s, std::vector<uint8_t>* in = nullptr) {
    std::vector<uint8_t> answer;
    const Outcome o = device_.Control(s, {}, answer);
    if (in != nullptr) *in = answer;
    return o;
  }
  // ASSERT macros need a function that returns void, and on failure they leave only this helper:
  // the calling test runs on.
  void Send(uint8_t endpoint, std::vector<uint8_t> bytes) {
    size_t taken = 0;
    ASSERT_EQ(device_.BulkOut(endpoint, bytes.data(), bytes.size(), &taken), Outcome::Done);
    ASSERT_EQ(taken, bytes.size());
  }
  // Channel B in MPSSE mode with a 1 ms latency timer, as the kit is set up.
  void SetUpChannelB() {
    // The high byte of 0x0200 is the mode, 2 for MPSSE, and the low byte is the pin mask. Both
    // requests here count as transfers, which the unplug test relies on.
    ASSERT_EQ(Request(Vendor(0x0B, 0x0200, 2)), Outcome::Done);
    ASSERT_EQ(Request(Vendor(0x09, 1, 2)), Outcome::Done);
  }

  VirtualClock clock_;
  sim::MpsseChip a_;
  sim::MpsseChip b_;
  FtdiUsbDevice device_;
  std::vector<std::string> log_;
};

TEST_F(DeviceTest, DescriptorsNameADualChannelHighSpeedChipWithTheKitsStrings) {
  const std::vector<uint8_t> d = device_.DeviceDescriptor();
  ASSERT_EQ(d.size(), 18u);
  // Two-byte descriptor fields have their low byte first.
  EXPECT_EQ(d[8] | (d[9] << 8), 0x0403);
  EXPECT_EQ(d[10] | (d[11] << 8), 0x6010);
  EXPECT_EQ(d[12] | (d[13] << 8), 0x0700);
  const std::vector<uint8_t> config = device_.ConfigDescriptor();
  EXPECT_EQ(config[4], 2) << "two interfaces, one per channel";
  EXPECT_EQ(device_.SysfsDescriptors().size(), d.size() + config.size());
  std::vector<uint8_t> product;
  // Value 0x0302 asks for descriptor type 3 (string), index 2. The answer is two header bytes and
  // UTF-16 text, so 11 characters make 2 + 22 = 24 bytes with the first character at offset 2.
  ASSERT_EQ(Request(SetupPacket{0x80, 0x06, 0x0302, 0x0409, 255}, &product), Outcome::Done);
  ASSERT_EQ(product.size(), 2 + 2 * std::string("BOX_RD/RF71").size());
  EXPECT_EQ(product[2], 'B');
  EXPECT_EQ(Request(SetupPacket{0x80, 0x06, 0x0307, 0x0409, 255}), Outcome::Stall);
  std::vector<uint8_t> shortened;
  ASSERT_EQ(Request(SetupPacket{0x80, 0x06, 0x0100, 0, 8}, &shortened), Outcome::Done);
  EXPECT_EQ(shortened.size(), 8u) << "no more than the request's length";
}

TEST_F(DeviceTest, VendorRequestsAnswerPerChannelAndUnknownOnesStall) {
  struct Case {
    SetupPacket setup;
    Outcome outcome;
    std::vector<uint8_t> answer;
  };
  // The cases run in order on one device: the second reads back the 5 ms that the first set on
  // channel A, so they cannot be reordered freely.
  const Case cases[] = {
      {Vendor(0x09, 5, 1), Outcome::Done, {}},
      {Vendor(0x0A, 0, 1, true, 1), Outcome::Done, {5}},
      {Vendor(0x0A, 0, 2, true, 1), Outcome::Done, {16}},  // channel B keeps its own
      {Vendor(0x05, 0, 2, true, 2), Outcome::Done, {0x32, 0x60}},
      {Vendor(0x90, 0, 1, true, 2), Outcome::Done, {0xFF, 0xFF}},
      {Vendor(0x02, 0, 2), Outcome::Done, {}},
      {Vendor(0x03, 0x4138, 2), Outcome::Done, {}},
      {Vendor(0x06, 0, 2), Outcome::Done, {}},
      {Vendor(0x07, 0, 2), Outcome::Done, {}},
      {Vendor(0x91, 0, 1), Outcome::Stall, {}},       // no EEPROM writes
      {Vendor(0x0B, 0x0200, 3), Outcome::Stall, {}},  // no channel C
      {Vendor(0x42, 0, 1), Outcome::Stall, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> answer;
    EXPECT_EQ(Request(c.setup, &answer), c.outcome) << int(c.setup.request);
    EXPECT_EQ(answer, c.answer) << int(c.setup.request);
  }
  EXPECT_EQ(log_.front(), "setup 40 09 0005 0001 0000");
}

TEST_F(DeviceTest, EchoComesBackWithTheStatusBytesOnceTheLatencyTimerRunsOut) {
  SetUpChannelB();
  // 0xAA is no MPSSE command, so the engine answers 0xFA followed by the offending byte.
  Send(kOutB, {0xAA});
  std::vector<uint8_t> in;
  int64_t retry = 0;
  // Less than a packet waits for the latency timer (1 ms after the last packet).
  clock_.AdvanceToUs(1000);
  ASSERT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Done);
  EXPECT_EQ(in, (std::vector<uint8_t>{0x32, 0x60, 0xFA, 0xAA}));
  ASSERT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Pending);
  EXPECT_EQ(retry, 2000);
  clock_.AdvanceToUs(2000);
  ASSERT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Done);
  EXPECT_EQ(in, (std::vector<uint8_t>{0x32, 0x60})) << "an empty poll: the status alone";
  EXPECT_EQ(device_.LatencyMs(1), 1);
}

TEST_F(DeviceTest, ClockedInBytesGoOnlyAfterTheEngineClockedThemAndInFullPackets) {
  SetUpChannelB();
  clock_.AdvanceToUs(5000);
  // Divisor 599 at 60 MHz: 20 us per bit, 160 us per byte; 1500 bytes take 240 ms.
  const uint16_t n = 1500 - 1;
  // 0x8A turns the divide-by-five off and 0x86 loads 0x0257 = 599, giving 60 MHz / (2 * 600) = 50
  // kHz. 0x20 clocks bytes in, with the count sent minus one: 1499 is 0x05DB, so DB then 05.
  Send(kOutB, {0x8A, 0x86, 0x57, 0x02, 0x20, static_cast<uint8_t>(n & 0xFF),
               static_cast<uint8_t>(n >> 8)});
  std::vector<uint8_t> in;
  int64_t retry = 0;
  clock_.AdvanceToUs(6000);
  ASSERT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Done);
  // Six bytes' worth of time has passed since the command, yet none can be read: its bytes are
  // released together when it has finished.
  EXPECT_EQ(in.size(), 2u) << "nothing clocked in yet";
  clock_.AdvanceToUs(5000 + 241000);
  ASSERT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Done);
  ASSERT_EQ(in.size(), 1500u + 3 * 2) << "three packets of 512, 512 and 482 bytes";
  for (size_t at : {size_t{0}, size_t{512}, size_t{1024}}) {
    EXPECT_EQ(in[at], 0x32) << at;
    EXPECT_EQ(in[at + 1], 0x60) << at;
  }
  // A transfer with room for one packet takes 510 bytes at most.
  Send(kOutB, {0x20, 0xE7, 0x03});  // 1000 bytes
  // At 160 us per byte the 1000 bytes take 160 ms, so after 200 ms all are ready. One packet
  // carries 510 of them and leaves 490.
  clock_.AdvanceToUs(5000 + 241000 + 200000);
  ASSERT_EQ(device_.BulkIn(kInB, 512, in, &retry), Outcome::Done);
  EXPECT_EQ(in.size(), 512u);
  ASSERT_EQ(device_.BulkIn(kInB, 512, in, &retry), Outcome::Pending)
      << "the rest is less than a packet: it waits for the latency timer";
  clock_.AdvanceToUs(retry);
  ASSERT_EQ(device_.BulkIn(kInB, 512, in, &retry), Outcome::Done);
  EXPECT_EQ(in.size(), 490u + 2);
}

TEST_F(DeviceTest, ResetAndPurgeEmptyWhatTheChipHoldsForTheHost) {
  SetUpChannelB();
  // Two bad commands give two answers of two bytes each, hence four bytes in the queue.
  Send(kOutB, {0xAA, 0xAB});
  EXPECT_EQ(b_.ReceiveQueue().size(), 4u);
  ASSERT_EQ(Request(Vendor(0x00, 1, 2)), Outcome::Done);
  EXPECT_EQ(b_.ReceiveQueue().size(), 4u) << "purging the chip's receive buffer keeps its answers";
  ASSERT_EQ(Request(Vendor(0x00, 2, 2)), Outcome::Done);
  EXPECT_TRUE(b_.ReceiveQueue().empty());
  ASSERT_EQ(Request(Vendor(0x00, 0, 2)), Outcome::Done);
  EXPECT_FALSE(b_.MpsseMode()) << "a reset leaves MPSSE mode";
  EXPECT_TRUE(a_.ReceiveQueue().empty());
}

TEST_F(DeviceTest, FaultsStallUnplugAndCutTransfers) {
  SetUpChannelB();
  std::vector<uint8_t> in;
  int64_t retry = 0;
  size_t taken = 0;
  const uint8_t echo[] = {0xAA};
  device_.Faults().stallOut = true;
  EXPECT_EQ(device_.BulkOut(kOutB, echo, 1, &taken), Outcome::Stall);
  device_.Faults().stallOut = false;
  device_.Faults().stallIn = true;
  EXPECT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Stall);
  device_.Faults().stallIn = false;
  device_.Faults().mute = true;
  // The mute checks use channel A, so nothing of theirs can turn up in the channel B read below.
  EXPECT_EQ(device_.BulkOut(kOutA, echo, 1, &taken), Outcome::Pending);
  EXPECT_EQ(device_.BulkIn(kInA, 4096, in, &retry), Outcome::Pending);
  device_.Faults().mute = false;

  device_.Faults().shortBy = 1;
  Send(kOutB, {0xAA});
  clock_.AdvanceToUs(10000);
  ASSERT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Done);
  // The cut comes off the end, so the status bytes stay. A single echo here also shows that the
  // stalled OUT above never reached the chip.
  EXPECT_EQ(in, (std::vector<uint8_t>{0x32, 0x60, 0xFA})) << "the transfer lost its last byte";
  device_.Faults().shortBy = 0;

  device_.Faults().unplugAfter = 4;  // counted so far: 2 set-up requests, 1 OUT, 1 IN with data
  // The limit is held against the transfers counted since the device was made, not since the fault
  // was set, so the very next request fails.
  EXPECT_EQ(Request(Vendor(0x09, 1, 2)), Outcome::Gone);
  EXPECT_TRUE(device_.Unplugged());
  EXPECT_EQ(device_.BulkOut(kOutB, echo, 1, &taken), Outcome::Gone);
  EXPECT_EQ(device_.BulkIn(kInB, 4096, in, &retry), Outcome::Gone);
}

}  // namespace
}  // namespace enc::usbkit
