/*
 * Parses a usbmon capture into flat records, picks the one device that is the kit, and pairs each
 * completion with its submission by URB id to build `items_`, the ordered script of the replay.
 * Control, BulkOut and BulkIn then play against that script. They share `cursor_`, the next item
 * not yet used up, and `handed_`, which is non-zero only while the cursor stands on a partly read
 * IN item. Bulk OUT items act as barriers: requests and IN data behind one stay out of reach until
 * the program has sent its exact bytes. Once `stopped_` holds text, every transfer stalls.
 */
#include "tests/usbkit/pcap_replay.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>

#include "kit/capture/usbmon_format.h"

namespace enc::usbkit {

namespace {

constexpr uint32_t kLinkTypeUsbLinux = 189;  // the older 48-byte usbmon header
constexpr size_t kShortHeader = 48;
constexpr int64_t kEmptyPollUs = 1000;  // a chip whose latency timer is set to 1 ms

// Keeps a reference, so the byte vector must outlive the reader. Get checks no bounds; call Has
// first. Has compares by subtraction because `at + n` could wrap for a huge length read from the
// file.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  // swap: the file is big-endian.
  bool Has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  // Collects the value from its most significant byte down, which is the last byte of a
  // little-endian field and the first of a big-endian one. The bytes D4 C3 B2 A1 give 0xA1B2C3D4
  // without swap and 0xD4C3B2A1 with it.
  uint64_t Get(size_t at, size_t n) const {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t k = swap_ ? i : n - 1 - i;
      v = (v << 8) | b_[at + k];
    }
    return v;
  }
  void SetSwap(bool swap) { swap_ = swap; }

 private:
  const std::vector<uint8_t>& b_;
  bool swap_ = false;
};

// Fills from the right and leaves leading zeros, so 0x46d becomes "046d"; bits above the low 16
// are dropped.
std::string Hex4(unsigned v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
  return s;
}

// A USB string descriptor is its total length, a type byte, then UTF-16LE text; the low byte of
// each unit is kept. The loop ends at the stated length or at the data's end, whichever comes
// first, and empty data fails the first test before d[0] is read. {6, 3, 'A', 0, 'B', 0} gives
// "AB".
std::string AsciiOfString(const std::vector<uint8_t>& d) {
  std::string text;
  for (size_t i = 2; i + 1 < d.size() && i < d[0]; i += 2) text += static_cast<char>(d[i]);
  return text;
}

// What a completion needs to know of its submission. `item` stays SIZE_MAX when the submission
// added nothing to the script, as with bulk IN and standard requests.
struct Submission {
  size_t item = SIZE_MAX;  // index in the items, for control and OUT transfers
  uint8_t transfer = 0;
  uint8_t endpoint = 0;
  std::vector<uint8_t> setup;
  size_t record = 0;
};

// Addresses are unique only within a bus, so both parts make the key. The ordering also decides
// which kit is taken when a capture holds several: the lowest bus, then the lowest address.
struct Device {
  uint16_t bus = 0;
  uint8_t address = 0;
  bool operator<(const Device& o) const { return bus != o.bus ? bus < o.bus : address < o.address; }
  bool operator==(const Device& o) const { return bus == o.bus && address == o.address; }
};

struct Record {
  size_t number = 0;
  uint64_t id = 0;
  char event = 0;
  uint8_t transfer = 0;
  uint8_t endpoint = 0;
  Device device;
  bool hasSetup = false;
  std::vector<uint8_t> setup;
  int32_t status = 0;
  std::vector<uint8_t> data;
};

// On failure `problem` is set, and the records read up to that point remain in `records`.
bool ReadRecords(const std::vector<uint8_t>& bytes, std::vector<Record>& records,
                 std::string& problem) {
  Reader r(bytes);
  if (!r.Has(0, capture::kPcapFileHeaderSize)) {
    problem = "not a pcap file (too short for its header)";
    return false;
  }
  // The magic read little-endian tells the file's byte order; every later field is read in it.
  const uint64_t magic = r.Get(0, 4);
  // Each byte order has two magics, for microsecond and nanosecond time stamps. Both are accepted
  // because the replay does not use the recorded times.
  if (magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1) {
    r.SetSwap(true);
  } else if (magic == 0xA1B2C3D4 || magic == 0xA1B23C4D) {
    r.SetSwap(false);
  } else if (magic == 0x0A0D0D0A) {
    // These four bytes read the same in either byte order, so one comparison is enough.
    problem = "a pcapng file: save it in Wireshark as pcap (\"Wireshark/tcpdump - pcap\")";
    return false;
  } else {
    problem = "not a pcap file";
    return false;
  }
  const auto field = [&](size_t at, size_t n) { return r.Get(at, n); };
  const uint64_t linkType = field(20, 4);
  size_t header = 0;
  if (linkType == capture::kLinkTypeUsbLinuxMmapped) header = capture::kUsbmonHeaderSize;
  if (linkType == kLinkTypeUsbLinux) header = kShortHeader;
  if (header == 0) {
    problem = "link type " + std::to_string(linkType) + " is not Linux usbmon (220 or 189)";
    return false;
  }
  size_t at = capture::kPcapFileHeaderSize;
  // Ending exactly at the last byte is the normal end, so a file header without records parses as
  // an empty list. Numbers start at 1 and count the records of other devices too.
  for (size_t number = 1; at < bytes.size(); ++number) {
    if (!r.Has(at, capture::kPcapRecordHeaderSize)) {
      problem = "truncated: record " + std::to_string(number) + " has no complete header";
      return false;
    }
    // This is the length stored in the file, not the original length in the next field, which may
    // be larger if the capture cut the packet.
    const size_t captured = field(at + 8, 4);
    const size_t body = at + capture::kPcapRecordHeaderSize;
    if (!r.Has(body, captured)) {
      problem = "truncated: record " + std::to_string(number) + " is cut short";
      return false;
    }
    // This check covers the fixed offsets read below, up to body + 47, and keeps `captured -
    // header` from wrapping.
    if (captured < header) {
      problem = "record " + std::to_string(number) + " is too short for a usbmon header";
      return false;
    }
    Record rec;
    rec.number = number;
    rec.id = field(body, 8);
    rec.event = static_cast<char>(bytes[body + 8]);
    rec.transfer = bytes[body + 9];
    rec.endpoint = bytes[body + 10];
    rec.device.address = bytes[body + 11];
    rec.device.bus = static_cast<uint16_t>(field(body + 12, 2));
    // In usbmon a zero flag means that the setup bytes are present.
    rec.hasSetup = bytes[body + 14] == 0;
    rec.status = static_cast<int32_t>(field(body + 28, 4));
    const size_t dataLength = field(body + 36, 4);
    if (rec.hasSetup)
      rec.setup.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body + 40),
                       bytes.begin() + static_cast<std::ptrdiff_t>(body + 48));
    const size_t available = captured - header;
    // The stated data length is capped by what the record holds: with a 64-byte header, 70
    // captured bytes and a stated length of 10, 6 bytes are taken.
    const size_t take = std::min(dataLength, available);
    rec.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body + header),
                    bytes.begin() + static_cast<std::ptrdiff_t>(body + header + take));
    records.push_back(std::move(rec));
    at = body + captured;
  }
  return true;
}

// Bits 5 and 6 of the first setup byte give the request type: 0 is standard, 0x40 is vendor. The
// size test also turns away records without setup bytes, so callers may index the setup after a
// true result.
bool IsStandard(const std::vector<uint8_t>& setup) {
  return setup.size() == 8 && (setup[0] & 0x60) == 0x00;
}

bool IsVendor(const std::vector<uint8_t>& setup) {
  return setup.size() == 8 && (setup[0] & 0x60) == 0x40;
}

}  // namespace

std::unique_ptr<PcapReplay> PcapReplay::Open(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot be read";
    return nullptr;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return FromBytes(bytes, problem);
}

std::unique_ptr<PcapReplay> PcapReplay::FromBytes(const std::vector<uint8_t>& bytes,
                                                  std::string& problem) {
  std::vector<Record> records;
  if (!ReadRecords(bytes, records, problem)) return nullptr;

  // Which device is the kit: the one whose device descriptor names an FTDI chip, else the one
  // that got FTDI vendor requests.
  std::map<Device, std::pair<uint16_t, uint16_t>> ids;
  // Control submissions waiting for their completion. URB ids can come back later in a capture, so
  // an entry is erased once completed.
  std::map<uint64_t, Record> open;
  bool kitKnown = false;
  Device kit;
  for (const Record& rec : records) {
    if (rec.transfer != capture::kTransferControl) continue;
    if (rec.event == 'S') {
      open[rec.id] = rec;
      // Only a fallback: the first device to get a vendor request is held until the descriptors
      // have been looked at below.
      if (!kitKnown && IsVendor(rec.setup)) {
        kit = rec.device;
        kitKnown = true;
      }
      continue;
    }
    auto s = open.find(rec.id);
    if (s == open.end()) continue;
    const std::vector<uint8_t>& setup = s->second.setup;
    // Matches GET_DESCRIPTOR for the device descriptor. Hosts may first read only its start, so
    // answers too short to hold both ids are ignored. Bytes 8 to 11 of 03 04 10 60 give 0403:6010.
    if (setup.size() == 8 && setup[0] == 0x80 && setup[1] == 0x06 && setup[3] == 0x01 &&
        rec.data.size() >= 12) {
      ids[rec.device] = {static_cast<uint16_t>(rec.data[8] | (rec.data[9] << 8)),
                         static_cast<uint16_t>(rec.data[10] | (rec.data[11] << 8))};
    }
    open.erase(s);
  }
  bool described = false;
  for (const auto& [device, id] : ids) {
    if (id.first == capture::kFtdiVendor && id.second == capture::kDualHsProduct) {
      kit = device;
      kitKnown = true;
      described = true;
      break;
    }
  }
  // The fallback device told its ids and they are not the kit's, so its vendor requests do not
  // count. Without a recorded descriptor, as when capturing began after plug-in, the fallback
  // stands.
  if (!described && kitKnown && ids.count(kit) != 0) {
    const auto id = ids[kit];
    problem = "holds device " + Hex4(id.first) + ":" + Hex4(id.second) +
              ", not a dual-channel FTDI kit (0403:6010)";
    return nullptr;
  }
  if (!kitKnown) {
    if (!ids.empty()) {
      const auto id = ids.begin()->second;
      problem = "holds device " + Hex4(id.first) + ":" + Hex4(id.second) +
                ", not a dual-channel FTDI kit (0403:6010)";
    } else {
      problem = "holds no traffic of an FTDI kit";
    }
    return nullptr;
  }

  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<PcapReplay> replay(new PcapReplay());
  std::map<uint64_t, Submission> submitted;
  // Vendor requests and OUT transfers enter the script at their submission, IN data at its
  // completion. A read submitted before an OUT but completed after it therefore lands behind that
  // OUT.
  for (const Record& rec : records) {
    if (!(rec.device == kit)) continue;
    if (rec.event == 'S') {
      Submission s;
      s.transfer = rec.transfer;
      s.endpoint = rec.endpoint;
      s.setup = rec.setup;
      s.record = rec.number;
      const bool out = (rec.endpoint & capture::kDirectionIn) == 0;
      if (rec.transfer == capture::kTransferControl && IsVendor(rec.setup)) {
        Item item;
        item.kind = Kind::Control;
        item.record = rec.number;
        item.setup = rec.setup;
        if ((rec.setup[0] & 0x80) == 0) item.data = rec.data;
        // An index rather than a pointer, because later push_backs may move the items.
        s.item = replay->items_.size();
        replay->items_.push_back(std::move(item));
      } else if (rec.transfer == capture::kTransferBulk && out) {
        Item item;
        item.kind = Kind::BulkOut;
        item.record = rec.number;
        item.endpoint = rec.endpoint;
        item.data = rec.data;
        s.item = replay->items_.size();
        replay->items_.push_back(std::move(item));
      }
      submitted[rec.id] = std::move(s);
      continue;
    }
    auto s = submitted.find(rec.id);
    if (s == submitted.end()) continue;
    // Copied first, since the erase destroys the entry.
    const Submission sub = s->second;
    submitted.erase(s);
    if (sub.item != SIZE_MAX) {
      Item& item = replay->items_[sub.item];
      item.status = rec.status;
      // Data of a device-to-host request exists only at completion; host-to-device data was taken
      // from the submission.
      if (item.kind == Kind::Control && (item.setup[0] & 0x80) != 0) item.data = rec.data;
    } else if (sub.transfer == capture::kTransferControl && IsStandard(sub.setup) &&
               sub.setup[0] == 0x80 && sub.setup[1] == 0x06 && sub.setup[3] == 0x03) {
      // The names as the kit gave them.
      if (sub.setup[2] == 2) replay->identity_.product = AsciiOfString(rec.data);
      if (sub.setup[2] == 3) replay->identity_.serial = AsciiOfString(rec.data);
      if (sub.setup[2] == 1) replay->identity_.manufacturer = AsciiOfString(rec.data);
    } else if (sub.transfer == capture::kTransferBulk && rec.data.size() > 2) {
      Item item;
      item.kind = Kind::BulkIn;
      item.record = rec.number;
      item.endpoint = sub.endpoint;
      item.data = rec.data;
      item.status = rec.status;
      replay->items_.push_back(std::move(item));
    }
  }
  return replay;
}

int64_t PcapReplay::Now() const {
  if (nowUs) return nowUs();
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The first reason is kept. `why` must not be empty, because a non-empty `stopped_` is itself the
// stopped flag.
void PcapReplay::Stop(const std::string& why) {
  if (!stopped_.empty()) return;
  stopped_ = why;
  if (log) log("stopped: " + why);
}

std::string PcapReplay::Describe(const Item& item) const {
  switch (item.kind) {
    case Kind::Control:
      return "control " + HexBytes(item.setup.data(), item.setup.size()) +
             (item.data.empty() ? "" : " data " + HexBytes(item.data.data(), item.data.size()));
    case Kind::BulkOut:
      return "bulk OUT " + HexBytes(&item.endpoint, 1) + " [" + std::to_string(item.data.size()) +
             " bytes] " + HexBytes(item.data.data(), item.data.size(), 64);
    case Kind::BulkIn:
      return "bulk IN " + HexBytes(&item.endpoint, 1) + " [" + std::to_string(item.data.size()) +
             " bytes]";
  }
  return {};
}

Outcome PcapReplay::Control(const SetupPacket& setup, const std::vector<uint8_t>& out,
                            std::vector<uint8_t>& in) {
  in.clear();
  if (!stopped_.empty()) return Outcome::Stall;
  // Rebuilds the setup packet as it travels on the wire, low byte first, to compare it with the
  // recorded bytes: value 0x0200 becomes 00 02.
  const std::vector<uint8_t> bytes{setup.requestType,
                                   setup.request,
                                   static_cast<uint8_t>(setup.value & 0xFF),
                                   static_cast<uint8_t>(setup.value >> 8),
                                   static_cast<uint8_t>(setup.index & 0xFF),
                                   static_cast<uint8_t>(setup.index >> 8),
                                   static_cast<uint8_t>(setup.length & 0xFF),
                                   static_cast<uint8_t>(setup.length >> 8)};
  if (IsStandard(bytes)) {
    return standard_ != nullptr ? standard_->Control(setup, out, in) : Outcome::Stall;
  }
  // The recording's next vendor request, looking past IN data not yet read and past recorded
  // requests up to the next bulk OUT.
  for (size_t i = cursor_; i < items_.size() && items_[i].kind != Kind::BulkOut; ++i) {
    const Item& item = items_[i];
    if (item.kind != Kind::Control || item.setup != bytes) continue;
    // Host-to-device requests must match in their data as well as their setup bytes.
    if ((setup.requestType & 0x80) == 0 && item.data != out) continue;
    if ((setup.requestType & 0x80) != 0) in = item.data;
    if (log) {
      log("as recorded (pcap record " + std::to_string(item.record) +
          "): " + HexBytes(bytes.data(), bytes.size()));
    }
    // Requests passed over were the recorded driver's own; data not yet read stays.
    if (items_[cursor_].kind == Kind::Control) cursor_ = i + 1;
    return item.status == 0 ? Outcome::Done : Outcome::Stall;
  }
  if (log) log("not in the recording, acknowledged: " + HexBytes(bytes.data(), bytes.size()));
  // An unmatched read needs data to return, so the kit's own device answers it if there is one.
  if (standard_ != nullptr && (setup.requestType & 0x80) != 0) {
    return standard_->Control(setup, out, in);
  }
  return Outcome::Done;
}

// All or nothing: one call must equal one recorded transfer in endpoint and bytes, with no
// splitting or joining. Messages count transfers from 1, hence `next + 1`.
Outcome PcapReplay::BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* taken) {
  *taken = 0;
  if (!stopped_.empty()) return Outcome::Stall;
  Item sent;
  sent.kind = Kind::BulkOut;
  sent.endpoint = endpoint;
  sent.data.assign(data, data + length);
  // Recorded requests the program did not make, and IN data it did not read, are passed over up
  // to the recording's next bulk OUT.
  size_t next = cursor_;
  while (next < items_.size() && items_[next].kind != Kind::BulkOut) ++next;
  if (next == items_.size()) {
    Stop("transfer " + std::to_string(next + 1) + ": the program sent " + Describe(sent) +
         ", the recording has ended");
    return Outcome::Stall;
  }
  const Item& want = items_[next];
  if (want.endpoint != endpoint || want.data != sent.data) {
    // Finds the first differing byte. If one side is a prefix of the other, this is the shorter
    // length.
    size_t at = 0;
    while (at < length && at < want.data.size() && want.data[at] == data[at]) ++at;
    Stop("transfer " + std::to_string(next + 1) + " (pcap record " + std::to_string(want.record) +
         ") differs at byte " + std::to_string(at) + ": the program sent " + Describe(sent) +
         ", the recording has " + Describe(want));
    return Outcome::Stall;
  }
  if (log) log("as recorded (pcap record " + std::to_string(want.record) + "): " + Describe(sent));
  cursor_ = next + 1;
  handed_ = 0;
  *taken = length;
  return Outcome::Done;
}

Outcome PcapReplay::BulkIn(uint8_t endpoint, size_t room, std::vector<uint8_t>& in,
                           int64_t* retryAtUs) {
  in.clear();
  const int64_t now = Now();
  *retryAtUs = now;
  if (!stopped_.empty()) return Outcome::Stall;
  size_t at = cursor_;
  // Recorded set-up requests the program does not make may stand before the data.
  while (at < items_.size() && items_[at].kind == Kind::Control) ++at;
  if (at < items_.size() && items_[at].kind == Kind::BulkIn && items_[at].endpoint == endpoint) {
    const Item& item = items_[at];
    const size_t packet = capture::kHighSpeedPacketSize;
    // Cuts only at packet boundaries, since each packet starts with its own status bytes. With
    // 512-byte packets and room for 1300, a 1500-byte item goes out as 1024 and then 476 bytes.
    // Room below one packet still yields up to a whole packet.
    const size_t fits = std::max(packet, room / packet * packet);
    const size_t n = std::min(fits, item.data.size() - handed_);
    in.assign(item.data.begin() + static_cast<std::ptrdiff_t>(handed_),
              item.data.begin() + static_cast<std::ptrdiff_t>(handed_ + n));
    handed_ += n;
    // Leaves the passed-over requests behind, so that `handed_` refers to the item at the cursor.
    cursor_ = at;
    if (log) {
      log("as recorded (pcap record " + std::to_string(item.record) + "): bulk IN " +
          HexBytes(&endpoint, 1) + " " + HexBytes(in.data(), in.size()));
    }
    if (handed_ >= item.data.size()) {
      cursor_ = at + 1;
      handed_ = 0;
    }
    lastPollUs_ = now;
    return Outcome::Done;
  }
  // Nothing is due: the script is at its end, at an OUT or at another endpoint's data. After a
  // poll at 10000, a call at 10400 is told to retry at 11000, and a call at 11000 gets the status
  // bytes.
  if (now < lastPollUs_ + kEmptyPollUs) {
    *retryAtUs = lastPollUs_ + kEmptyPollUs;
    return Outcome::Pending;
  }
  lastPollUs_ = now;
  in = {capture::kModemStatus, capture::kLineStatus};
  return Outcome::Done;
}

}  // namespace enc::usbkit
