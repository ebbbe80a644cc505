// Replays of usbmon recordings made with the capture's own writer: what is handed out and when,
// where a program that goes off the recording is stopped, and which files are refused.
#include "tests/usbkit/pcap_replay.h"

#include <gtest/gtest.h>

#include "kit/capture/usbmon_format.h"

namespace enc::usbkit {
namespace {

using Bytes = std::vector<uint8_t>;

// A recording built transfer by transfer: each a submission and its completion.
class Recording {
 public:
  // Starts with the file header, so a recording without transfers is already a valid pcap file.
  Recording() : bytes_(capture::PcapFileHeader()) {}

  // Both records share one id, which advances only after the completion; the parser pairs them by
  // it. `in` goes on the completion, where the parser looks for device-to-host data.
  void Control(const std::array<uint8_t, 8>& setup, const Bytes& in = {}, uint8_t device = 2) {
    capture::UrbRecord s = Base('S', capture::kTransferControl, (setup[0] & 0x80) | 0, device);
    s.setup = setup;
    s.hasSetup = true;
    s.status = capture::kUrbInProgress;
    s.length = setup[6] | (setup[7] << 8);
    Append(s);
    capture::UrbRecord c = Base('C', capture::kTransferControl, (setup[0] & 0x80) | 0, device);
    c.data = in;
    c.length = static_cast<uint32_t>(in.size());
    Append(c);
    ++id_;
  }
  // OUT bytes belong to the submission; the completion reports only their length.
  void Out(uint8_t endpoint, const Bytes& data) {
    capture::UrbRecord s = Base('S', capture::kTransferBulk, endpoint, 2);
    s.data = data;
    s.length = static_cast<uint32_t>(data.size());
    s.status = capture::kUrbInProgress;
    Append(s);
    capture::UrbRecord c = Base('C', capture::kTransferBulk, endpoint, 2);
    c.length = static_cast<uint32_t>(data.size());
    c.dataFlag = '>';
    Append(c);
    ++id_;
  }
  // The reverse of Out: the submission asks for up to 4096 bytes and carries none, and the data
  // comes with the completion.
  void In(uint8_t endpoint, const Bytes& data) {
    capture::UrbRecord s = Base('S', capture::kTransferBulk, endpoint, 2);
    s.length = 4096;
    s.status = capture::kUrbInProgress;
    s.dataFlag = '<';
    Append(s);
    capture::UrbRecord c = Base('C', capture::kTransferBulk, endpoint, 2);
    c.data = data;
    c.length = static_cast<uint32_t>(data.size());
    Append(c);
    ++id_;
  }
  const Bytes& Data() const { return bytes_; }
  size_t Records() const { return records_; }

 private:
  // Each record is stamped 100 microseconds after the one before it.
  capture::UrbRecord Base(char event, uint8_t transfer, uint8_t endpoint, uint8_t device) {
    capture::UrbRecord r;
    r.id = id_;
    r.event = event;
    r.transfer = transfer;
    r.endpoint = endpoint;
    r.device = device;
    r.timeUs = time_ += 100;
    return r;
  }
  void Append(const capture::UrbRecord& r) {
    capture::AppendRecord(bytes_, r);
    // Every transfer adds two records, so the submission of transfer n is pcap record 2n - 1 and
    // its completion 2n. The record numbers expected below follow from this.
    ++records_;
  }
  Bytes bytes_;
  uint64_t id_ = 1;
  int64_t time_ = 0;
  size_t records_ = 0;
};

// Setup bytes in wire order, low byte first: value 0x0200 and index 2 here, value 1 and index 2 in
// the next.
const std::array<uint8_t, 8> kBitModeMpsseB{0x40, 0x0B, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00};
const std::array<uint8_t, 8> kLatencyB{0x40, 0x09, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};

class ReplayTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so the replay must not outlive it. A function that returns
  // a value cannot use ASSERT, which is why each test checks for null again.
  std::unique_ptr<PcapReplay> Load(const Recording& r) {
    std::string problem;
    std::unique_ptr<PcapReplay> replay = PcapReplay::FromBytes(r.Data(), problem);
    EXPECT_NE(replay, nullptr) << problem;
    if (replay) {
      replay->nowUs = [this] { return now_; };
      replay->log = [this](const std::string& line) { log_.push_back(line); };
    }
    return replay;
  }
  Outcome Out(PcapReplay& p, Bytes data) {
    size_t taken = 0;
    return p.BulkOut(0x04, data.data(), data.size(), &taken);
  }
  Outcome In(PcapReplay& p, Bytes& in) {
    int64_t retry = 0;
    return p.BulkIn(0x83, 4096, in, &retry);
  }
  // Later than the pacing interval counted from the replay's initial last poll at 0, so a first
  // empty poll is answered at once.
  int64_t now_ = 5000;
  std::vector<std::string> log_;
};

TEST_F(ReplayTest, InDataIsHandedOutAfterItsOutBytesAndEmptyPollsNeedNotMatch) {
  Recording r;
  r.Control(kBitModeMpsseB);
  r.In(0x83, {0x32, 0x60});  // an empty poll
  r.Out(0x04, {0xAA});
  r.In(0x83, {0x32, 0x60});
  r.In(0x83, {0x32, 0x60, 0xFA, 0xAA});
  auto replay = Load(r);
  ASSERT_NE(replay, nullptr);
  // Five transfers were recorded; the two that hold status bytes alone are not counted.
  EXPECT_EQ(replay->Transfers(), 3u) << "the set-up request, the OUT and the IN with data";
  Bytes in;
  ASSERT_EQ(replay->Control(SetupPacket::From(kBitModeMpsseB.data()), {}, in), Outcome::Done);
  // Five polls against the single one recorded here. Each step of 1000 is just enough for the
  // pacing, and the OUT at the cursor holds back the data.
  for (int poll = 0; poll < 5; ++poll) {
    now_ += 1000;
    ASSERT_EQ(In(*replay, in), Outcome::Done);
    EXPECT_EQ(in, (Bytes{0x32, 0x60})) << "nothing before the OUT it follows";
  }
  // The clock has not moved since the last poll, so the answer is to wait.
  EXPECT_EQ(In(*replay, in), Outcome::Pending) << "empty polls are paced";
  ASSERT_EQ(Out(*replay, {0xAA}), Outcome::Done);
  // Still at the same time: recorded data is not paced, only empty polls are.
  ASSERT_EQ(In(*replay, in), Outcome::Done);
  EXPECT_EQ(in, (Bytes{0x32, 0x60, 0xFA, 0xAA}));
  EXPECT_EQ(replay->Replayed(), 3u);
  EXPECT_TRUE(replay->Stopped().empty());
}

TEST_F(ReplayTest, OtherBytesStopTheReplayNamingTheTransferAndBothByteStrings) {
  Recording r;
  r.Control(kBitModeMpsseB);
  r.Out(0x04, {0x80, 0x08, 0x0B});
  r.In(0x83, {0x32, 0x60, 0xFA, 0xAA});
  r.Out(0x04, {0x80, 0x00, 0x0B});
  auto replay = Load(r);
  ASSERT_NE(replay, nullptr);
  Bytes in;
  // The recorded set-up request was not made; it is passed over but still counts as transfer 1.
  ASSERT_EQ(Out(*replay, {0x80, 0x08, 0x0B}), Outcome::Done);
  ASSERT_EQ(In(*replay, in), Outcome::Done);
  EXPECT_EQ(Out(*replay, {0x80, 0x01, 0x0B}), Outcome::Stall);
  // The second OUT is the fourth item, and its submission is the seventh record. The strings 80 01
  // 0b and 80 00 0b part at byte 1, counted from 0.
  EXPECT_EQ(replay->Stopped(),
            "transfer 4 (pcap record 7) differs at byte 1: the program sent bulk OUT 04 [3 bytes] "
            "80 01 0b, the recording has bulk OUT 04 [3 bytes] 80 00 0b");
  EXPECT_EQ(In(*replay, in), Outcome::Stall) << "nothing goes on after the stop";
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "stopped: " + replay->Stopped());
}

TEST_F(ReplayTest, SetUpRequestsOfAnotherDriverAreAcknowledgedAndRecordedOnesPassedOver) {
  Recording r;
  r.Control({0x40, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});  // flow control, not sent below
  r.Control(kLatencyB);
  r.Out(0x04, {0xAA});
  auto replay = Load(r);
  ASSERT_NE(replay, nullptr);
  Bytes in;
  const std::array<uint8_t, 8> baud{0x40, 0x03, 0x38, 0x41, 0x02, 0x00, 0x00, 0x00};
  // No match, so the cursor stays on the flow control request. The latency request is then found
  // one item further on, and the cursor moves past both.
  EXPECT_EQ(replay->Control(SetupPacket::From(baud.data()), {}, in), Outcome::Done);
  EXPECT_EQ(replay->Control(SetupPacket::From(kLatencyB.data()), {}, in), Outcome::Done);
  EXPECT_EQ(Out(*replay, {0xAA}), Outcome::Done);
  EXPECT_TRUE(replay->Stopped().empty());
  EXPECT_EQ(log_,
            (std::vector<std::string>{"not in the recording, acknowledged: 40 03 38 41 02 00 00 00",
                                      "as recorded (pcap record 3): 40 09 01 00 02 00 00 00",
                                      "as recorded (pcap record 5): bulk OUT 04 [1 bytes] aa"}));
  // The same bytes again, but the script is used up, so even these stop the replay.
  EXPECT_EQ(Out(*replay, {0xAA}), Outcome::Stall);
  EXPECT_NE(replay->Stopped().find("the recording has ended"), std::string::npos);
}

TEST_F(ReplayTest, TheKitsNamesComeFromTheRecording) {
  Recording r;
  // Builds a string descriptor: total length, type 3, then each character as a UTF-16LE unit.
  // Fifteen characters give a length of 32.
  const auto text = [](const std::string& s) {
    Bytes d{static_cast<uint8_t>(2 + 2 * s.size()), 0x03};
    for (char c : s) d.insert(d.end(), {static_cast<uint8_t>(c), 0});
    return d;
  };
  // Bytes 8 to 11 of this descriptor, 03 04 10 60, mark device 2 as the kit.
  r.Control({0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00},
            {18, 1, 0, 2, 0, 0, 0, 64, 0x03, 0x04, 0x10, 0x60, 0x00, 0x07, 1, 2, 3, 1});
  // The third setup byte is the string index: 2 is read as the product and 3 as the serial number.
  r.Control({0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0xFF, 0x00}, text("WTR71_PROG_TOOL"));
  r.Control({0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 0xFF, 0x00}, text("FT1X2Y3Z"));
  r.Control(kBitModeMpsseB);
  auto replay = Load(r);
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->Identity().product, "WTR71_PROG_TOOL");
  EXPECT_EQ(replay->Identity().serial, "FT1X2Y3Z");
}

TEST(ReplayFiles, FilesThatCannotBeReplayedAreRefusedWithTheirReason) {
  Recording kit;
  kit.Control(kBitModeMpsseB);
  kit.Out(0x04, {0xAA});
  Bytes truncated = kit.Data();
  // Two transfers make four records. Losing 5 bytes leaves the last record's pcap header whole but
  // its body short, which gives "cut short" and not "no complete header".
  truncated.resize(truncated.size() - 5);
  // As long as a pcap file header, so that it passes the length check and is refused by its magic.
  Bytes pcapng = {0x0A, 0x0D, 0x0D, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0,
                  0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
  Bytes ethernet = capture::PcapFileHeader();
  // Byte 20 is the low byte of the link type.
  ethernet[20] = 1;
  Recording mouse;
  // A descriptor read with no vendor request, so the refusal can name the ids: 6D 04 2B C5 reads
  // as 046d:c52b.
  mouse.Control({0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00},
                {18, 1, 0, 2, 0, 0, 0, 8, 0x6D, 0x04, 0x2B, 0xC5, 0x00, 0x01, 1, 2, 0, 1}, 5);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a pcap file"},
      {"pcapng", pcapng, "a pcapng file"},
      {"truncated", truncated, "truncated: record 4 is cut short"},
      {"other link type", ethernet, "link type 1 is not Linux usbmon"},
      {"other device", mouse.Data(), "holds device 046d:c52b, not a dual-channel FTDI kit"},
      {"no traffic", capture::PcapFileHeader(), "holds no traffic of an FTDI kit"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(PcapReplay::FromBytes(c.bytes, problem), nullptr) << c.name;
    // Looks for a part of the message only, so the "text" case also accepts the longer wording for
    // a file too short for its header.
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.name << ": " << problem;
  }
}

}  // namespace
}  // namespace enc::usbkit
