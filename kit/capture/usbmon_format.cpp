/*
 * Serialises USB transfers as a pcap stream: the file header comes once at the start, then one
 * record per URB event. Both functions append to or return byte vectors and leave the writing to
 * the caller. All fields go through PutLe, so the layout does not depend on the host's byte order
 * or struct padding.
 */
#include "kit/capture/usbmon_format.h"

#include <algorithm>

namespace enc::capture {

namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond timestamps

template <class T>
void PutLe(std::vector<uint8_t>& out, T value) {
  // A negative value is sign-extended and then cut to sizeof(T) bytes, so an int32_t of -2 comes
  // out as FE FF FF FF.
  auto v = static_cast<uint64_t>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    v >>= 8;
  }
}

}  // namespace

std::vector<uint8_t> PcapFileHeader() {
  std::vector<uint8_t> out;
  PutLe<uint32_t>(out, kPcapMagic);
  PutLe<uint16_t>(out, 2);  // version 2.4
  PutLe<uint16_t>(out, 4);
  PutLe<int32_t>(out, 0);   // times are UTC
  PutLe<uint32_t>(out, 0);  // accuracy
  PutLe<uint32_t>(out, kSnapLength);
  PutLe<uint32_t>(out, kLinkTypeUsbLinuxMmapped);
  return out;
}

void AppendRecord(std::vector<uint8_t>& out, const UrbRecord& r) {
  const size_t captured = std::min(r.data.size(), size_t{kSnapLength} - kUsbmonHeaderSize);
  // A negative time would give a negative remainder below, so it is held at 0. A time of 2,500,000
  // splits into 2 s and 500,000 us.
  const int64_t time = std::max<int64_t>(r.timeUs, 0);
  const int64_t seconds = time / 1'000'000;
  const auto micros = static_cast<int32_t>(time % 1'000'000);
  const auto recordSize = static_cast<uint32_t>(kUsbmonHeaderSize + captured);

  PutLe<uint32_t>(out, static_cast<uint32_t>(seconds));
  PutLe<uint32_t>(out, static_cast<uint32_t>(micros));
  PutLe<uint32_t>(out, recordSize);
  PutLe<uint32_t>(out, recordSize);

  PutLe<uint64_t>(out, r.id);
  PutLe<uint8_t>(out, static_cast<uint8_t>(r.event));
  PutLe<uint8_t>(out, r.transfer);
  PutLe<uint8_t>(out, r.endpoint);
  PutLe<uint8_t>(out, r.device);
  PutLe<uint16_t>(out, r.bus);
  // In usbmon 0 means that the setup bytes are present. The eight bytes are written either way, as
  // the header has a fixed size.
  PutLe<uint8_t>(out, r.hasSetup ? 0 : '-');
  PutLe<uint8_t>(out, static_cast<uint8_t>(r.dataFlag));
  PutLe<int64_t>(out, seconds);
  PutLe<int32_t>(out, micros);
  PutLe<int32_t>(out, r.status);
  // The URB's own length, independent of the data kept: a record can tell a length and carry no
  // content.
  PutLe<uint32_t>(out, r.length);
  PutLe<uint32_t>(out, static_cast<uint32_t>(captured));
  if (r.hasSetup) {
    out.insert(out.end(), r.setup.begin(), r.setup.end());
  } else {
    out.insert(out.end(), 8, 0);
  }
  PutLe<int32_t>(out, 0);  // interval
  PutLe<int32_t>(out, 0);  // start frame
  PutLe<uint32_t>(out, r.transferFlags);
  PutLe<uint32_t>(out, 0);  // ISO descriptors
  out.insert(out.end(), r.data.begin(), r.data.begin() + static_cast<std::ptrdiff_t>(captured));
}

}  // namespace enc::capture
