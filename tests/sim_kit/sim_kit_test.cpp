#include "sim/sim_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace enc::sim {
namespace {

struct SimKitFixture : ::testing::Test {
  VirtualClock clock;
  SimKit kit{clock};

  FtHandle Open(const char* serial = "SIM00001B") {
    FtHandle h = 0;
    EXPECT_EQ(kit.OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    return h;
  }
  FtStatus Write(FtHandle h, std::vector<uint8_t> bytes, uint32_t* written = nullptr) {
    uint32_t w = 0;
    const FtStatus st = kit.Write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &w);
    if (written != nullptr) *written = w;
    return st;
  }
};

TEST_F(SimKitFixture, ListsConfiguredDevices) {
  kit.SetDevices({{"BOX_RD/RF71 B", "SIM00001B"},
                  {"Some other device with a long description that is cut", "0123456789ABCDEFGH"}});
  uint32_t count = 0;
  ASSERT_EQ(kit.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 2u);
  FtDeviceListInfoNode nodes[2];
  uint32_t room = 2;
  ASSERT_EQ(kit.GetDeviceInfoList(nodes, &room), FT_OK);
  EXPECT_STREQ(nodes[0].Description, "BOX_RD/RF71 B");
  EXPECT_STREQ(nodes[0].SerialNumber, "SIM00001B");
  EXPECT_STREQ(nodes[1].SerialNumber, "0123456789ABCDE");  // 15 characters and the terminator

  // Less room than devices: only the room is filled, the count says how many there are.
  FtDeviceListInfoNode one[1];
  room = 1;
  ASSERT_EQ(kit.GetDeviceInfoList(one, &room), FT_OK);
  EXPECT_EQ(room, 2u);

  kit.SetDevices({});
  ASSERT_EQ(kit.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(SimKitFixture, OpenBySerialAndCloseOnce) {
  FtHandle h = 0;
  EXPECT_EQ(kit.OpenEx("NOSUCH", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
  h = Open();
  EXPECT_NE(h, 0u);
  EXPECT_EQ(kit.OpenHandles(), 1);
  FtHandle again = 0;
  EXPECT_EQ(kit.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &again), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(kit.Close(h), FT_OK);
  EXPECT_EQ(kit.OpenHandles(), 0);
  // A handle kept after its close, or never handed out, is refused by every call.
  uint32_t n = 0;
  EXPECT_EQ(kit.Close(h), FT_INVALID_HANDLE);
  EXPECT_EQ(kit.Close(0), FT_INVALID_HANDLE);
  EXPECT_EQ(kit.GetQueueStatus(h, &n), FT_INVALID_HANDLE);
  EXPECT_EQ(Write(h, {0xAA}), FT_INVALID_HANDLE);
  // A new open never hands out the old handle.
  EXPECT_NE(Open(), h);
}

TEST_F(SimKitFixture, WriteRunsTheChipOnlyInMpsseMode) {
  const FtHandle h = Open();
  uint32_t n = 0;
  ASSERT_EQ(Write(h, {0xAA}), FT_OK);
  ASSERT_EQ(kit.GetQueueStatus(h, &n), FT_OK);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(kit.SetBitMode(h, 0x00, 0x02), FT_OK);
  ASSERT_EQ(Write(h, {0xAA}), FT_OK);
  ASSERT_EQ(kit.GetQueueStatus(h, &n), FT_OK);
  EXPECT_EQ(n, 2u);
  uint8_t buf[4] = {};
  ASSERT_EQ(kit.Read(h, buf, 2, &n), FT_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(buf[0], 0xFA);
  EXPECT_EQ(buf[1], 0xAA);
  EXPECT_EQ(clock.NowUs(), kUsbRoundTripUs);  // a full read waits its round trip only
  ASSERT_EQ(kit.SetBitMode(h, 0x00, 0x00), FT_OK);
  EXPECT_FALSE(kit.Chip().MpsseMode());
}

// Line time: how long the kit's calls take on the clock.
struct LineTimeFixture : SimKitFixture {
  FtHandle h = 0;
  void SetUp() override {
    h = Open();
    ASSERT_EQ(kit.SetBitMode(h, 0x00, 0x02), FT_OK);
  }
  // 60 MHz base, the divisor, SK/DO/CS driven.
  void SetUpClock(uint16_t divisor) {
    ASSERT_EQ(Write(h, {0x8A, 0x86, static_cast<uint8_t>(divisor & 0xFF),
                        static_cast<uint8_t>(divisor >> 8), 0x80, 0x03, 0x0B}),
              FT_OK);
  }
  // Bytes clocked out (0x11 0x00 0x00 byte, n times), as a pulse frame goes out.
  static std::vector<uint8_t> ByteOut(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), {0x11, 0x00, 0x00, 0xFF});
    return out;
  }
  static std::vector<uint8_t> ByteIn(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), {0x20, 0x00, 0x00});
    return out;
  }
  static std::vector<uint8_t> PinWrites(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), {0x80, 0x03, 0x0B});
    return out;
  }
  // Time a write takes, in microseconds.
  int64_t WriteTakesUs(const std::vector<uint8_t>& bytes) {
    const int64_t before = clock.NowUs();
    EXPECT_EQ(Write(h, bytes), FT_OK);
    return clock.NowUs() - before;
  }
};

TEST_F(LineTimeFixture, AWriteTakesTheTimeTheChipNeedsForIt) {
  struct Case {
    const char* name;
    uint16_t divisor;
    std::vector<uint8_t> bytes;
    int64_t us;
  };
  // One bit is 2 * (1 + divisor) cycles of 60 MHz; a pin command 12 cycles.
  const Case cases[] = {
      {"pulse read frame: 115 bytes out", 936, ByteOut(115), 28735},  // 920 * 31.233 us
      {"pulse write frame: 163 bytes out", 936, ByteOut(163), 40729},
      {"pulse answer: 50 bytes in", 936, ByteIn(50), 12494},
      {"one byte out at 100 kHz", 299, ByteOut(1), 80},
      {"bus hold: 299 pin writes", 299, PinWrites(299), 60},  // 3588 cycles
      {"an echo command", 936, {0xAA}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpClock(c.divisor);
    EXPECT_EQ(WriteTakesUs(c.bytes), c.us);
  }
}

TEST_F(LineTimeFixture, AReadTakesOneRoundTripAndAShortReadItsTimeout) {
  SetUpClock(936);
  ASSERT_EQ(Write(h, ByteIn(50)), FT_OK);
  uint8_t buf[60] = {};
  uint32_t n = 0;
  int64_t before = clock.NowUs();
  ASSERT_EQ(kit.Read(h, buf, 50, &n), FT_OK);
  EXPECT_EQ(clock.NowUs() - before, kUsbRoundTripUs);
  ASSERT_EQ(kit.SetTimeouts(h, 300, 300), FT_OK);
  before = clock.NowUs();
  ASSERT_EQ(kit.Read(h, buf, 1, &n), FT_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(clock.NowUs() - before, 300'000);  // the timeout, no round trip on top
  kit.Timing().readRoundTripUs = 250;
  ASSERT_EQ(Write(h, {0xAA}), FT_OK);
  before = clock.NowUs();
  ASSERT_EQ(kit.Read(h, buf, 2, &n), FT_OK);
  EXPECT_EQ(clock.NowUs() - before, 250);
}

TEST_F(LineTimeFixture, TheKitCountsTheTimeItTookAndCanTakeNone) {
  SetUpClock(936);
  const int64_t setUp = kit.LineTimeUs();
  ASSERT_EQ(Write(h, ByteOut(115)), FT_OK);
  EXPECT_EQ(kit.LineTimeUs() - setUp, 28735);
  // Waits of the program's own are not line time.
  clock.SleepMs(100);
  EXPECT_EQ(kit.LineTimeUs() - setUp, 28735);

  kit.Timing().lineTime = false;
  const int64_t before = clock.NowUs();
  ASSERT_EQ(Write(h, ByteOut(115)), FT_OK);
  uint8_t buf[2];
  uint32_t n = 0;
  ASSERT_EQ(Write(h, {0xAA}), FT_OK);
  ASSERT_EQ(kit.Read(h, buf, 2, &n), FT_OK);
  EXPECT_EQ(clock.NowUs(), before);
  EXPECT_EQ(kit.LineTimeUs() - setUp, 28735);
}

// A clock that is not the virtual one (the system clock in real runs): the kit waits through
// SleepMs, so that a window's idle hook runs meanwhile.
class SleepingClock : public Clock {
 public:
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    nowUs_ += int64_t{ms} * 1000;
  }
  int64_t NowUs() const override { return nowUs_; }
  CalendarTime LocalNow() const override { return {}; }
  bool IsVirtual() const override { return false; }
  std::vector<uint32_t> sleeps;

 private:
  int64_t nowUs_ = 0;
};

TEST(SimKitLineTime, OnAnyOtherClockTheKitSleepsOncePerExchangeInWholeMilliseconds) {
  SleepingClock clock;
  SimKit kit(clock);
  FtHandle h = 0;
  ASSERT_EQ(kit.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  ASSERT_EQ(kit.SetBitMode(h, 0x00, 0x02), FT_OK);
  std::vector<uint8_t> frame{0x8A, 0x86, 0xA8, 0x03};  // divisor 936
  for (int i = 0; i < 115; ++i) frame.insert(frame.end(), {0x11, 0x00, 0x00, 0x00});
  const auto write = [&](const uint8_t* bytes, size_t count) {
    uint32_t written = 0;
    return kit.Write(h, bytes, static_cast<uint32_t>(count), &written) == FT_OK &&
           written == count;
  };
  const uint8_t invalid = 0xAA;  // answered with two bytes
  const auto exchange = [&] {
    uint8_t answer[2] = {};
    uint32_t got = 0;
    return write(&invalid, 1) && kit.Read(h, answer, 2, &got) == FT_OK && got == 2;
  };
  // Writes return while the chip clocks their bytes out (28.736 ms, then 28.734 ms).
  ASSERT_TRUE(write(frame.data(), frame.size()));
  ASSERT_TRUE(write(frame.data() + 4, frame.size() - 4));
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(kit.LineTimeUs(), 57470);
  // A read waits for the chip and the USB round trip in one sleep of whole milliseconds; the rest
  // stays with the chip, which the next exchange goes on from, so nothing is lost over many.
  ASSERT_TRUE(exchange());
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(int64_t{clock.sleeps[0]}, kit.LineTimeUs() / 1000);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(exchange());
  EXPECT_EQ(clock.sleeps.size(), 6u);
  EXPECT_LE(clock.NowUs(), kit.LineTimeUs());
  EXPECT_GT(clock.NowUs() + 1000, kit.LineTimeUs());
  // A write that would leave the chip kWriteAheadUs of work or more waits for it.
  clock.sleeps.clear();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(write(frame.data() + 4, frame.size() - 4));
  EXPECT_TRUE(clock.sleeps.empty());
  ASSERT_TRUE(write(frame.data() + 4, frame.size() - 4));  // 114.9 ms of work
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_GT(clock.NowUs() + 1000, kit.LineTimeUs());
}

TEST_F(SimKitFixture, ShortReadWaitsTheReadTimeout) {
  const FtHandle h = Open();
  ASSERT_EQ(kit.SetTimeouts(h, 300, 300), FT_OK);
  ASSERT_EQ(kit.SetBitMode(h, 0x00, 0x02), FT_OK);
  ASSERT_EQ(Write(h, {0xAA}), FT_OK);
  uint8_t buf[8] = {};
  uint32_t n = 99;
  ASSERT_EQ(kit.Read(h, buf, 5, &n), FT_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(clock.NowMs(), 300);
}

TEST_F(SimKitFixture, FaultsOnDemand) {
  struct Case {
    const char* name;
    void (*arm)(SimKitFaults&);
    FtStatus openStatus;
    FtStatus writeStatus;
    uint32_t written;  // of 4 bytes
    uint32_t queued;   // bytes waiting after the write of four echo commands
  } cases[] = {
      {"none", [](SimKitFaults&) {}, FT_OK, FT_OK, 4, 8},
      {"open refused", [](SimKitFaults& f) { f.openRefused = true; }, FT_DEVICE_NOT_OPENED, 0, 0,
       0},
      {"never echo", [](SimKitFaults& f) { f.neverEcho = true; }, FT_OK, FT_OK, 4, 0},
      {"stale bytes",
       [](SimKitFaults& f) {
         f.staleBytes = {1, 2, 3};
       },
       FT_OK, FT_OK, 4, 11},
      {"short write", [](SimKitFaults& f) { f.shortWriteBy = 3; }, FT_OK, FT_OK, 1, 2},
      {"write status", [](SimKitFaults& f) { f.callStatus["Write"] = FT_IO_ERROR; }, FT_OK,
       FT_IO_ERROR, 0, 0},
      {"open status", [](SimKitFaults& f) { f.callStatus["OpenEx"] = FT_OTHER_ERROR; },
       FT_OTHER_ERROR, 0, 0, 0},
      // OpenEx and SetBitMode are calls 1 and 2.
      {"unplugged", [](SimKitFaults& f) { f.unplugAfterCalls = 2; }, FT_OK, FT_IO_ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock caseClock;
    SimKit sim(caseClock);
    c.arm(sim.Faults());
    FtHandle h = 0;
    ASSERT_EQ(sim.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &h), c.openStatus);
    if (c.openStatus != FT_OK) {
      EXPECT_EQ(sim.OpenHandles(), 0);
      continue;
    }
    sim.SetBitMode(h, 0x00, 0x02);
    const std::vector<uint8_t> bytes{0xAA, 0xAB, 0xAA, 0xAB};
    uint32_t written = 99;
    EXPECT_EQ(sim.Write(h, bytes.data(), 4, &written), c.writeStatus);
    EXPECT_EQ(written, c.written);
    uint32_t queued = 0;
    const FtStatus qs = sim.GetQueueStatus(h, &queued);
    if (c.writeStatus == FT_OK) {
      EXPECT_EQ(qs, FT_OK);
      EXPECT_EQ(queued, c.queued);
    }
  }
}

TEST_F(SimKitFixture, ShortReadFault) {
  kit.Faults().shortReadBy = 1;
  const FtHandle h = Open();
  kit.SetBitMode(h, 0x00, 0x02);
  ASSERT_EQ(Write(h, {0xAA}), FT_OK);
  uint8_t buf[2];
  uint32_t n = 0;
  ASSERT_EQ(kit.Read(h, buf, 2, &n), FT_OK);
  EXPECT_EQ(n, 1u);
  EXPECT_GT(clock.NowMs(), 0);  // waited, but for a bounded time
  EXPECT_LE(clock.NowMs(), 10000);
}

TEST_F(SimKitFixture, UnpluggedKitFailsEveryLaterCall) {
  kit.Faults().unplugAfterCalls = 1;
  const FtHandle h = Open();
  uint32_t n = 0;
  EXPECT_EQ(kit.CreateDeviceInfoList(&n), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(kit.GetQueueStatus(h, &n), FT_IO_ERROR);
  EXPECT_EQ(kit.Close(h), FT_IO_ERROR);
  FtHandle other = 0;
  EXPECT_EQ(kit.OpenEx("SIM00001B", FT_OPEN_BY_SERIAL_NUMBER, &other), FT_DEVICE_NOT_FOUND);
}

TEST_F(SimKitFixture, CallLogNamesEveryCallWithItsArguments) {
  uint32_t n = 0;
  kit.CreateDeviceInfoList(&n);
  const FtHandle h = Open();
  kit.SetUSBParameters(h, 16384, 16384);
  kit.SetChars(h, 0, 0, 0, 0);
  kit.SetTimeouts(h, 300, 300);
  kit.SetLatencyTimer(h, 1);
  kit.SetBitMode(h, 0x00, 0x02);
  kit.Purge(h, FT_PURGE_RX | FT_PURGE_TX);
  Write(h, {0xAA, 0xAB});
  kit.Close(h);
  const std::string hs = std::to_string(h);
  const std::vector<std::string> expected{"CreateDeviceInfoList()",
                                          "OpenEx(SIM00001B, 1)",
                                          "SetUSBParameters(" + hs + ", 16384, 16384)",
                                          "SetChars(" + hs + ", 0, 0, 0, 0)",
                                          "SetTimeouts(" + hs + ", 300, 300)",
                                          "SetLatencyTimer(" + hs + ", 1)",
                                          "SetBitMode(" + hs + ", 0x00, 0x02)",
                                          "Purge(" + hs + ", 3)",
                                          "Write(" + hs + ", 2)",
                                          "Close(" + hs + ")"};
  EXPECT_EQ(kit.CallLog(), expected);
  EXPECT_EQ(kit.CallCount(), expected.size());
}

// A kit left running for hours keeps only its latest calls: the log stays within its limit, the
// newest call is always last, and the count of calls goes on counting them all.
TEST_F(SimKitFixture, TheCallLogKeepsItsLatestCallsWithinItsLimit) {
  kit.SetCallLogLimit(8);
  uint32_t n = 0;
  for (int i = 0; i < 100; ++i) {
    kit.CreateDeviceInfoList(&n);
    const FtHandle h = Open();
    ASSERT_LE(kit.CallLog().size(), 8u);
    ASSERT_FALSE(kit.CallLog().empty());
    EXPECT_EQ(kit.CallLog().back(), "OpenEx(SIM00001B, 1)");
    kit.Close(h);
  }
  EXPECT_EQ(kit.CallCount(), 300u);
  EXPECT_EQ(kit.CallLogDropped() + kit.CallLog().size(), 300u);
  EXPECT_EQ(kit.CallLog().back().rfind("Close(", 0), 0u);

  // A limit of 0 keeps no log; the calls are still counted and still work.
  kit.SetCallLogLimit(0);
  EXPECT_TRUE(kit.CallLog().empty());
  EXPECT_EQ(kit.CreateDeviceInfoList(&n), FT_OK);
  EXPECT_TRUE(kit.CallLog().empty());
  EXPECT_EQ(kit.CallCount(), 301u);
}

TEST(SimKitCallLog, ByDefaultTheLogIsBoundedYetHoldsWhatATestLooksAt) {
  VirtualClock clock;
  SimKit kit{clock};
  EXPECT_EQ(kit.CallLogLimit(), SimKit::kDefaultCallLogLimit);
  uint32_t n = 0;
  for (size_t i = 0; i < 3 * SimKit::kDefaultCallLogLimit; ++i) kit.CreateDeviceInfoList(&n);
  EXPECT_LE(kit.CallLog().size(), SimKit::kDefaultCallLogLimit);
  EXPECT_GE(kit.CallLog().size(), SimKit::kDefaultCallLogLimit / 2);
}

TEST_F(SimKitFixture, CloseAndPurgeEmptyTheReceiveQueue) {
  kit.Faults().staleBytes = {0x55, 0x66};
  FtHandle h = Open();
  uint32_t n = 0;
  ASSERT_EQ(kit.GetQueueStatus(h, &n), FT_OK);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(kit.ResetDevice(h), FT_OK);  // a reset leaves them for the host to drain
  ASSERT_EQ(kit.GetQueueStatus(h, &n), FT_OK);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(kit.Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  ASSERT_EQ(kit.GetQueueStatus(h, &n), FT_OK);
  EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace enc::sim
