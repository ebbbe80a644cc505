// The capture driver over the simulated kit: which calls show which USB traffic, on which device,
// channel and endpoint, at which times, and what a full disk does.
#include "kit/capture/capture_d2xx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/safe_file.h"
#include "kit/capture/ftdi_usb.h"
#include "kit/forwarding_d2xx.h"
#include "sim/sim_kit.h"
#include "tests/capture/capture_reader.h"

namespace enc::capture {
namespace {

using Bytes = std::vector<uint8_t>;
using test::UsbEvent;

// The simulated kit under the name of the libftdi1 back-end, whose calls it answers alike: the
// capture shows what libftdi1 puts on the wire.
class NamedLibftdi : public ForwardingD2xx {
 public:
  using ForwardingD2xx::ForwardingD2xx;
  std::string Name() const override { return "libftdi"; }
};

// A capture of the simulated kit into memory.
struct CaptureFixture {
  explicit CaptureFixture(std::vector<sim::SimDeviceSpec> devices = {sim::SimDeviceSpec{}},
                          size_t failAfter = SIZE_MAX, int64_t epochUs = 0, bool libftdi = false) {
    sim.SetDevices(devices);
    D2xx& inner = libftdi ? static_cast<D2xx&>(asLibftdi) : sim;
    cap = std::make_unique<CaptureD2xx>(
        inner, clock, std::make_unique<test::MemoryOutput>(bytes, failAfter), "mem", epochUs);
  }

  // Lists the devices and opens the one at index, as the kit discovery does.
  FtHandle Open(size_t index = 0) {
    uint32_t count = 0;
    EXPECT_EQ(cap->CreateDeviceInfoList(&count), FT_OK);
    FtDeviceListInfoNode list[4] = {};
    count = 4;
    EXPECT_EQ(cap->GetDeviceInfoList(list, &count), FT_OK);
    FtHandle h = 0;
    EXPECT_EQ(cap->OpenEx(list[index].SerialNumber, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    return h;
  }
  // Opens the device and turns its command processor on.
  FtHandle OpenMpsse(size_t index = 0) {
    const FtHandle h = Open(index);
    EXPECT_EQ(cap->SetTimeouts(h, 300, 300), FT_OK);
    EXPECT_EQ(cap->SetBitMode(h, 0x00, FT_BITMODE_MPSSE), FT_OK);
    return h;
  }
  void Write(FtHandle h, const Bytes& b) {
    uint32_t written = 0;
    EXPECT_EQ(cap->Write(h, b.data(), static_cast<uint32_t>(b.size()), &written), FT_OK);
  }
  Bytes Read(FtHandle h, uint32_t n) {
    Bytes b(n);
    uint32_t got = 0;
    EXPECT_EQ(cap->Read(h, b.data(), n, &got), FT_OK);
    b.resize(got);
    return b;
  }

  std::vector<UsbEvent> Events() const {
    const test::UsbCapture c = test::ReadUsbCapture(bytes);
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.linkType, kLinkTypeUsbLinuxMmapped);
    return c.events;
  }
  // Events after the enumeration at the start (three control transfers).
  std::vector<UsbEvent> Traffic() const {
    std::vector<UsbEvent> e = Events();
    return e.size() > 6 ? std::vector<UsbEvent>(e.begin() + 6, e.end()) : std::vector<UsbEvent>{};
  }

  VirtualClock clock;
  sim::SimKit sim{clock};
  NamedLibftdi asLibftdi{sim};
  Bytes bytes;
  std::unique_ptr<CaptureD2xx> cap;
};

// Checks that events come in submission/completion pairs of one URB each and returns the
// submissions.
std::vector<UsbEvent> Submissions(const std::vector<UsbEvent>& events) {
  std::vector<UsbEvent> out;
  EXPECT_EQ(events.size() % 2, 0u);
  for (size_t i = 0; i + 1 < events.size(); i += 2) {
    EXPECT_EQ(events[i].type, 'S') << i;
    EXPECT_EQ(events[i + 1].type, 'C') << i;
    EXPECT_EQ(events[i].id, events[i + 1].id) << i;
    EXPECT_EQ(events[i].endpoint, events[i + 1].endpoint) << i;
    EXPECT_EQ(events[i].device, events[i + 1].device) << i;
    out.push_back(events[i]);
  }
  return out;
}

struct Request {
  uint8_t request;
  uint16_t value;
  uint16_t index;
  bool operator==(const Request&) const = default;
};

std::vector<Request> VendorRequests(const std::vector<UsbEvent>& events) {
  std::vector<Request> out;
  for (const UsbEvent& s : Submissions(events)) {
    EXPECT_EQ(s.transfer, kTransferControl);
    EXPECT_TRUE(s.hasSetup);
    EXPECT_EQ(s.setup[0], 0x40);
    out.push_back({s.Request(), s.Value(), s.Index()});
  }
  return out;
}

TEST(CaptureD2xx, StartsWithTheEnumerationOfTheChip) {
  CaptureFixture f;
  const std::vector<UsbEvent> e = f.Events();
  ASSERT_EQ(e.size(), 6u);
  const std::vector<UsbEvent> s = Submissions(e);
  EXPECT_EQ(s[0].setup, (std::array<uint8_t, 8>{0x80, 6, 0, 1, 0, 0, 18, 0}));
  const auto device = DeviceDescriptor();
  EXPECT_EQ(e[1].data, Bytes(device.begin(), device.end()));
  EXPECT_EQ(s[1].Value(), 0x0200);
  EXPECT_EQ(e[3].data, ConfigurationDescriptor());
  EXPECT_EQ(s[2].setup, (std::array<uint8_t, 8>{0x00, 9, 1, 0, 0, 0, 0, 0}));
  for (const UsbEvent& ev : e) {
    EXPECT_EQ(ev.device, 2);
    EXPECT_EQ(ev.bus, 1);
    EXPECT_EQ(ev.status, ev.type == 'S' ? kUrbInProgress : 0);
  }
}

TEST(CaptureD2xx, SetUpCallsBecomeFtdiRequestsOnTheChannelOpened) {
  CaptureFixture f;  // "BOX_RD/RF71 B": channel B, wIndex 2
  const FtHandle h = f.Open();
  uint32_t waiting = 0;
  EXPECT_EQ(f.cap->ResetDevice(h), FT_OK);
  EXPECT_EQ(f.cap->GetQueueStatus(h, &waiting), FT_OK);
  EXPECT_EQ(f.cap->SetUSBParameters(h, 16384, 16384), FT_OK);
  EXPECT_EQ(f.cap->SetChars(h, 0, 0, 0, 0), FT_OK);
  EXPECT_EQ(f.cap->SetTimeouts(h, 300, 300), FT_OK);
  EXPECT_EQ(f.cap->SetLatencyTimer(h, 1), FT_OK);
  EXPECT_EQ(f.cap->SetBitMode(h, 0x00, FT_BITMODE_RESET), FT_OK);
  EXPECT_EQ(f.cap->SetBitMode(h, 0x00, FT_BITMODE_MPSSE), FT_OK);
  EXPECT_EQ(f.cap->SetChars(h, 0x7E, 1, 0x3F, 0), FT_OK);
  EXPECT_EQ(f.cap->Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  EXPECT_EQ(f.cap->Purge(h, FT_PURGE_RX), FT_OK);
  EXPECT_EQ(f.cap->Purge(h, FT_PURGE_TX), FT_OK);
  EXPECT_EQ(f.cap->Close(h), FT_OK);

  EXPECT_EQ(VendorRequests(f.Traffic()), (std::vector<Request>{
                                             {0x02, 0x0000, 2},  // open: flow control off
                                             {0x00, 0x0000, 2},  // reset
                                             {0x06, 0x0000, 2},  // event character off
                                             {0x07, 0x0000, 2},  // error character off
                                             {0x09, 1, 2},       // latency 1 ms
                                             {0x0B, 0x0000, 2},  // bit mode reset
                                             {0x0B, 0x0200, 2},  // MPSSE
                                             {0x06, 0x017E, 2},
                                             {0x07, 0x003F, 2},
                                             {0x00, 1, 2},  // purge both buffers
                                             {0x00, 2, 2},
                                             {0x00, 2, 2},  // the host's receive buffer
                                             {0x00, 1, 2},  // the host's transmit buffer
                                         }));
  for (const UsbEvent& ev : f.Traffic()) {
    EXPECT_EQ(ev.endpoint, 0x00);
    if (ev.type == 'C') {
      EXPECT_EQ(ev.status, 0);
      EXPECT_EQ(ev.dataFlag, '>');
    }
  }
}

TEST(CaptureD2xx, WritesAndReadsAreBulkTransfersOnTheChannelsEndpoints) {
  struct Case {
    sim::SimDeviceSpec device;
    uint8_t out;
    uint8_t in;
    uint16_t index;
  };
  for (const Case& c : {Case{{"BOX_RD/RF71 B", "SIM00001B"}, 0x04, 0x83, 2},
                        Case{{"ZN4H A", "SIM00007A"}, 0x02, 0x81, 1}}) {
    SCOPED_TRACE(c.device.description);
    CaptureFixture f({c.device});
    const FtHandle h = f.OpenMpsse();
    f.Write(h, {0xAA});
    EXPECT_EQ(f.Read(h, 2), (Bytes{0xFA, 0xAA}));

    const std::vector<UsbEvent> e = f.Traffic();
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[0].Index(), c.index);  // flow control of the channel
    EXPECT_EQ(e[2].Index(), c.index);  // bit mode
    Submissions(e);
    const UsbEvent& outS = e[4];
    const UsbEvent& outC = e[5];
    EXPECT_EQ(outS.transfer, kTransferBulk);
    EXPECT_EQ(outS.endpoint, c.out);
    EXPECT_EQ(outS.data, (Bytes{0xAA}));
    EXPECT_EQ(outS.length, 1u);
    EXPECT_EQ(outC.length, 1u);
    EXPECT_TRUE(outC.data.empty());
    EXPECT_EQ(outC.dataFlag, '>');
    const UsbEvent& inS = e[6];
    const UsbEvent& inC = e[7];
    EXPECT_EQ(inS.endpoint, c.in);
    EXPECT_EQ(inS.dataFlag, '<');
    EXPECT_EQ(inS.length, 4096u);  // the driver's request size until it is set
    EXPECT_EQ(inS.flags, kUrbDirIn);
    EXPECT_EQ(inC.data, (Bytes{kModemStatus, kLineStatus, 0xFA, 0xAA}));
    EXPECT_EQ(inC.length, 4u);
    EXPECT_EQ(inC.status, 0);
  }
}

TEST(CaptureD2xx, LongReadsArePacketisedIntoUrbsOfTheRequestSize) {
  CaptureFixture f;
  const FtHandle h = f.OpenMpsse();
  EXPECT_EQ(f.cap->SetUSBParameters(h, 1024, 1024), FT_OK);  // two packets a URB
  f.Write(h, {0x20, 0xDB, 0x05});                            // clock 1500 bytes in
  const Bytes read = f.Read(h, 1500);
  ASSERT_EQ(read.size(), 1500u);

  const std::vector<UsbEvent> e = f.Traffic();
  std::vector<UsbEvent> in;
  for (const UsbEvent& ev : e) {
    if (ev.endpoint == 0x83) in.push_back(ev);
  }
  ASSERT_EQ(in.size(), 4u);
  Submissions(in);
  EXPECT_EQ(in[0].length, 1024u);
  EXPECT_EQ(in[1].data.size(), 1024u);
  EXPECT_EQ(in[3].data.size(), 2u + 480u);
  Bytes carried;
  for (const UsbEvent* c : {&in[1], &in[3]}) {
    for (size_t at = 0; at < c->data.size(); at += 512) {
      EXPECT_EQ(c->data[at], kModemStatus);
      const size_t end = std::min(c->data.size(), at + 512);
      carried.insert(carried.end(), c->data.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     c->data.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  EXPECT_EQ(carried, read);
}

TEST(CaptureD2xx, TimesComeFromTheProgramsClock) {
  constexpr int64_t kEpoch = 1'700'000'000'000'000;
  CaptureFixture f({sim::SimDeviceSpec{}}, SIZE_MAX, kEpoch);
  f.clock.AdvanceUs(5'000'000);
  const FtHandle h = f.OpenMpsse();
  f.clock.AdvanceUs(250);
  // Nothing waits: the read takes the whole read timeout and brings the status alone.
  EXPECT_TRUE(f.Read(h, 2).empty());

  const std::vector<UsbEvent> e = f.Events();
  EXPECT_EQ(e.front().timeUs, kEpoch);  // the enumeration, when the capture began
  const UsbEvent& inS = e[e.size() - 2];
  const UsbEvent& inC = e.back();
  EXPECT_EQ(inS.timeUs, kEpoch + 5'000'250);
  EXPECT_EQ(inC.timeUs, kEpoch + 5'300'250);
  EXPECT_EQ(inC.data, (Bytes{kModemStatus, kLineStatus}));
}

TEST(CaptureD2xx, OnlyCallsThatReachTheUsbShowTraffic) {
  CaptureFixture f;
  const FtHandle h = f.OpenMpsse();
  const size_t before = f.Events().size();
  uint8_t byte = 0xAA;
  uint32_t n = 0;
  // Refused on the host: a handle never opened, a missing argument.
  EXPECT_EQ(f.cap->Write(99, &byte, 1, &n), FT_INVALID_HANDLE);
  EXPECT_EQ(f.cap->SetLatencyTimer(99, 1), FT_INVALID_HANDLE);
  EXPECT_EQ(f.cap->Write(h, &byte, 1, nullptr), FT_INVALID_PARAMETER);
  FtHandle none = 0;
  EXPECT_EQ(f.cap->OpenEx("NOSUCHKIT", FT_OPEN_BY_SERIAL_NUMBER, &none), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(f.Events().size(), before);

  // A transfer that fails on the bus completes with an error.
  f.sim.Faults().callStatus["SetBitMode"] = FT_IO_ERROR;
  EXPECT_EQ(f.cap->SetBitMode(h, 0x00, FT_BITMODE_MPSSE), FT_IO_ERROR);
  f.sim.Faults().unplugAfterCalls = 0;
  EXPECT_EQ(f.cap->Write(h, &byte, 1, &n), FT_IO_ERROR);
  const std::vector<UsbEvent> e = f.Events();
  ASSERT_EQ(e.size(), before + 4);
  EXPECT_EQ(e[before + 1].status, -71);
  EXPECT_EQ(e[before + 3].status, -71);
  EXPECT_EQ(e[before + 3].length, 0u);

  // A closed handle is no longer the kit's.
  f.sim.Faults().unplugAfterCalls = -1;
  EXPECT_EQ(f.cap->Close(h), FT_OK);
  EXPECT_EQ(f.cap->SetLatencyTimer(h, 1), FT_INVALID_HANDLE);
  EXPECT_EQ(f.Events().size(), before + 4);
}

TEST(CaptureD2xx, EachChipIsADeviceOfItsOwnAndItsChannelsShareIt) {
  CaptureFixture f(
      {{"ZN4H A", "SIM00001A"}, {"BOX_RD/RF71 B", "SIM00001B"}, {"BOX_RD/RF71 B", "SIM00002B"}});
  const FtHandle a = f.Open(0);
  const FtHandle b = f.Open(1);
  const FtHandle other = f.Open(2);
  for (FtHandle h : {a, b, other}) EXPECT_EQ(f.cap->ResetDevice(h), FT_OK);

  struct Seen {
    uint8_t device;
    uint8_t request;
    uint16_t index;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const UsbEvent& s : Submissions(f.Traffic()))
    seen.push_back({s.device, s.Request(), s.Index()});
  EXPECT_EQ(seen, (std::vector<Seen>{
                      {2, 0x02, 1},
                      {2, 0x02, 2},
                      {3, 0x06, 0},  // the second chip is enumerated when it is first opened
                      {3, 0x06, 0},
                      {3, 0x09, 0},
                      {3, 0x02, 2},
                      {2, 0x00, 1},
                      {2, 0x00, 2},
                      {3, 0x00, 2},
                  }));
}

TEST(CaptureD2xx, AFullDiskStopsTheCaptureOnceAndTheKitGoesOn) {
  // Room for the start of the file, the set-up and three rounds of an echo check.
  constexpr size_t kStart = 24 + 6 * 80 + 18 + 55;
  constexpr size_t kControl = 2 * 80;
  constexpr size_t kRound = (2 * 80 + 1) + (2 * 80 + 4);
  CaptureFixture f({sim::SimDeviceSpec{}}, kStart + 2 * kControl + 3 * kRound + 50);
  std::vector<std::string> log;
  f.cap->SetLog([&](const std::string& line) { log.push_back(line); });
  const FtHandle h = f.OpenMpsse();
  EXPECT_FALSE(f.cap->Stopped());
  for (int i = 0; i < 20; ++i) {
    f.Write(h, {0xAA});
    EXPECT_EQ(f.Read(h, 2), (Bytes{0xFA, 0xAA}));
  }
  EXPECT_TRUE(f.cap->Stopped());
  EXPECT_EQ(log, (std::vector<std::string>{"capture stopped: mem: No space left on device"}));
  // What was written stays a whole, readable file.
  const size_t written = f.bytes.size();
  EXPECT_FALSE(f.Events().empty());
  f.Write(h, {0xAA});
  EXPECT_EQ(f.bytes.size(), written);
}

TEST(CaptureD2xx, AStopBeforeTheLogIsAttachedIsToldWhenItIs) {
  CaptureFixture f({sim::SimDeviceSpec{}}, 100);  // not even the start of the file fits
  EXPECT_TRUE(f.cap->Stopped());
  const FtHandle h = f.OpenMpsse();
  f.Write(h, {0xAA});
  EXPECT_EQ(f.Read(h, 2), (Bytes{0xFA, 0xAA}));
  std::vector<std::string> log;
  f.cap->SetLog([&](const std::string& line) { log.push_back(line); });
  f.cap->SetLog([&](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(log, (std::vector<std::string>{"capture stopped: mem: No space left on device"}));
  EXPECT_TRUE(f.bytes.empty());
}

TEST(CaptureD2xx, OpenTellsWhyAFileCannotBeWritten) {
  VirtualClock clock;
  sim::SimKit kit(clock);
  const std::string missing = "/nonexistent-folder/c.pcap";
  auto opened = CaptureD2xx::Open(kit, clock, missing);
  EXPECT_FALSE(opened);
  EXPECT_NE(opened.Why().en.find(missing), std::string::npos) << opened.Why().en;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("capture_refused_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A FIFO is refused at once: opening it would wait for a reader for ever.
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  opened = CaptureD2xx::Open(kit, clock, fifo);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.Why().en, "cannot write the capture " + fifo + ": not a regular file (a FIFO)");
  // A disk too full for the file's start.
  const std::string full = (dir / "c.pcap").string();
  files::SetWriteBudgetForTests(10);
  opened = CaptureD2xx::Open(kit, clock, full);
  EXPECT_FALSE(opened);
  files::SetWriteBudgetForTests(-1);
  EXPECT_EQ(opened.Why().en, "capture stopped: " + full + ": No space left on device");
  EXPECT_EQ(std::filesystem::file_size(full), 0u);  // nothing half-written
  std::filesystem::remove_all(dir);
}

TEST(CaptureD2xx, OpenWritesTheStartOfTheFileAtOnce) {
  VirtualClock clock;
  sim::SimKit kit(clock);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("capture_open_" + std::to_string(::getpid()) + ".pcap");
  {
    auto opened = CaptureD2xx::Open(kit, clock, path.string());
    ASSERT_TRUE(opened) << opened.Why().en;
    auto& cap = *opened;
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->Name(), "sim");
    // Readable while the program still runs.
    EXPECT_EQ(std::filesystem::file_size(path), 24u + 6 * 80 + 18 + 55);
  }
  std::filesystem::remove(path);
}

// --- libftdi1 -----------------------------------------------------------------------------------

struct LibftdiFixture : CaptureFixture {
  LibftdiFixture()
      : CaptureFixture({{"BOX_RD/RF71 A", "SIM00001A"}, {"BOX_RD/RF71 B", "SIM00001B"}}, SIZE_MAX,
                       0, true) {}
  // Opens channel B and turns its command processor on; the traffic up to here is left out of
  // what Since() returns.
  FtHandle Ready() {
    const FtHandle h = OpenMpsse(1);
    mark = Events().size();
    return h;
  }
  std::vector<UsbEvent> Since() const {
    const std::vector<UsbEvent> e = Events();
    return std::vector<UsbEvent>(e.begin() + static_cast<std::ptrdiff_t>(mark), e.end());
  }
  // Completions of bulk transfers: "out 04 N" with the bytes sent, "in 83" with the payload.
  static std::vector<std::pair<std::string, Bytes>> Bulk(const std::vector<UsbEvent>& events) {
    std::vector<std::pair<std::string, Bytes>> out;
    Bytes sent;
    for (const UsbEvent& e : events) {
      if (e.transfer != kTransferBulk) continue;
      const bool in = (e.endpoint & kDirectionIn) != 0;
      if (e.type == 'S') {
        sent = e.data;
        continue;
      }
      if (!in) {
        out.push_back({"out", sent});
        continue;
      }
      Bytes payload;
      for (size_t at = 0; at < e.data.size(); at += kHighSpeedPacketSize) {
        EXPECT_EQ(e.data[at], kModemStatus);
        const size_t end = std::min(e.data.size(), at + kHighSpeedPacketSize);
        payload.insert(payload.end(), e.data.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       e.data.begin() + static_cast<std::ptrdiff_t>(end));
      }
      out.push_back({"in", payload});
    }
    return out;
  }
  // Sends the invalid command 0xAA; true when the driver then holds the chip's two-byte answer.
  bool EchoWaiting(FtHandle h) {
    Write(h, {0xAA});
    clock.SleepMs(5);
    uint32_t waiting = 0;
    return cap->GetQueueStatus(h, &waiting) == FT_OK && waiting == 2;
  }
  size_t mark = 0;
};

std::string Ascii(const Bytes& stringDescriptor) {
  std::string text;
  for (size_t i = 2; i + 1 < stringDescriptor.size(); i += 2) {
    text += static_cast<char>(stringDescriptor[i]);
  }
  return text;
}

TEST(CaptureD2xxLibftdi, AListingReadsEachChipsNamesAndAnOpenResetsAndSets9600Baud) {
  LibftdiFixture f;
  f.Open(1);
  const std::vector<UsbEvent> traffic = f.Traffic();
  const std::vector<UsbEvent> s = Submissions(traffic);
  ASSERT_EQ(s.size(), 6u);
  // The language list, then the product string; the language list, then the serial number: once
  // for the chip, though it is listed as two channels.
  const std::array<uint8_t, 8> languages{0x80, 6, 0, 3, 0, 0, 4, 0};
  EXPECT_EQ(s[0].setup, languages);
  EXPECT_EQ(s[1].setup, (std::array<uint8_t, 8>{0x80, 6, 2, 3, 0x09, 0x04, 0xFF, 0}));
  EXPECT_EQ(s[2].setup, languages);
  EXPECT_EQ(s[3].setup, (std::array<uint8_t, 8>{0x80, 6, 3, 3, 0x09, 0x04, 0xFF, 0}));
  EXPECT_EQ(traffic[1].data, (Bytes{4, 3, 0x09, 0x04}));
  EXPECT_EQ(Ascii(traffic[3].data), "BOX_RD/RF71");
  EXPECT_EQ(Ascii(traffic[7].data), "SIM00001");
  // Opening channel B: a reset and 9600 baud, no flow-control request.
  EXPECT_EQ(VendorRequests({traffic.begin() + 8, traffic.end()}),
            (std::vector<Request>{{0x00, 0x0000, 2}, {0x03, 0x04E2, 0x0202}}));
}

TEST(CaptureD2xxLibftdi, AChipThatMayNotBeOpenedShowsNoNameReads) {
  LibftdiFixture f;
  f.sim.SetDevices({{"", ""}, {"", ""}});
  uint32_t count = 0;
  EXPECT_EQ(f.cap->CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(f.Traffic().empty());
}

TEST(CaptureD2xxLibftdi, WritesGoInChunksOfTheWriteChunkSize) {
  LibftdiFixture f;
  const FtHandle h = f.Ready();
  Bytes pins;
  for (int i = 0; i < 3333; ++i) pins.insert(pins.end(), {0x80, 0x0B, 0x0B});
  f.Write(h, pins);  // libftdi1's own chunk: 4096
  ASSERT_EQ(f.cap->SetUSBParameters(h, 16384, 16384), FT_OK);
  f.Write(h, pins);
  const auto bulk = LibftdiFixture::Bulk(f.Since());
  ASSERT_EQ(bulk.size(), 4u);
  EXPECT_EQ(bulk[0].second.size(), 4096u);
  EXPECT_EQ(bulk[1].second.size(), 4096u);
  EXPECT_EQ(bulk[2].second.size(), 9999u - 8192u);
  EXPECT_EQ(bulk[3].second, pins);
  Bytes joined = bulk[0].second;
  for (size_t i = 1; i < 3; ++i) {
    joined.insert(joined.end(), bulk[i].second.begin(), bulk[i].second.end());
  }
  EXPECT_EQ(joined, pins);
}

TEST(CaptureD2xxLibftdi, InDataShowsWhenItCameWithTheBytesTheProgramTookLater) {
  LibftdiFixture f;
  const FtHandle h = f.Ready();
  uint32_t waiting = 0;
  ASSERT_TRUE(f.EchoWaiting(h));
  const int64_t cameAt = f.clock.NowUs();
  f.clock.SleepMs(5);
  f.Write(h, {0xAB});  // sent before the program took the answer to the first
  f.clock.SleepMs(5);
  EXPECT_EQ(f.Read(h, 2), (Bytes{0xFA, 0xAA}));          // held already: no transfer
  EXPECT_EQ(f.Read(h, 2), (Bytes{0xFA, 0xAB}));          // came during the read
  ASSERT_EQ(f.cap->GetQueueStatus(h, &waiting), FT_OK);  // nothing: an empty poll
  const std::vector<UsbEvent> since = f.Since();
  EXPECT_EQ(LibftdiFixture::Bulk(since),
            (std::vector<std::pair<std::string, Bytes>>{{"out", {0xAA}},
                                                        {"in", {0xFA, 0xAA}},
                                                        {"out", {0xAB}},
                                                        {"in", {0xFA, 0xAB}},
                                                        {"in", {}}}));
  for (const UsbEvent& e : since) {
    if (e.type == 'C' && e.endpoint == 0x83 && e.data.size() == 4 && e.data[3] == 0xAA) {
      EXPECT_EQ(e.timeUs, cameAt);
    }
  }
  // Written in time order all the same.
  for (size_t i = 1; i < since.size(); ++i) EXPECT_GE(since[i].timeUs, since[i - 1].timeUs) << i;
}

TEST(CaptureD2xxLibftdi, BytesPurgedBeforeTheProgramTookThemShowTheirLengthAlone) {
  LibftdiFixture f;
  const FtHandle h = f.Ready();
  ASSERT_TRUE(f.EchoWaiting(h));
  ASSERT_EQ(f.cap->Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  const std::vector<UsbEvent> since = f.Since();
  ASSERT_EQ(since.size(), 2u + 2u + 4u);  // the write, the data, two purge requests
  EXPECT_EQ(since[3].endpoint, 0x83);
  EXPECT_EQ(since[3].length, 4u);  // two status bytes and two bytes never seen
  EXPECT_TRUE(since[3].data.empty());
  EXPECT_EQ(VendorRequests({since.begin() + 4, since.end()}),
            (std::vector<Request>{{0x00, 1, 2}, {0x00, 2, 2}}));
}

}  // namespace
}  // namespace enc::capture
