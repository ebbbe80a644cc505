/*
 * Turns a capture held in memory into events, walking record by record from the 24-byte file
 * header. Lengths and times that a record carries twice are checked against each other. The first
 * misfit sets error and ends the walk, while the events read before it stay in the result.
 */
#include "tests/capture/capture_reader.h"

#include <cstring>

namespace enc::test {

namespace {

// Puts the first byte lowest, so D4 C3 B2 A1 gives 0xA1B2C3D4 on any host. Nothing is
// bounds-checked here: the caller must know that at + size fits, with size at most 8.
uint64_t Le(std::span<const uint8_t> b, size_t at, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= uint64_t{b[at + i]} << (8 * i);
  return v;
}

}  // namespace

UsbCapture ReadUsbCapture(std::span<const uint8_t> b) {
  UsbCapture c;
  if (b.size() < 24 || Le(b, 0, 4) != 0xA1B2C3D4) {
    c.error = "no pcap file header";
    return c;
  }
  c.linkType = static_cast<uint32_t>(Le(b, 20, 4));
  size_t at = 24;
  while (at < b.size()) {
    if (b.size() - at < 16 + 64) {
      c.error = "short record at " + std::to_string(at);
      return c;
    }
    const uint64_t sec = Le(b, at, 4);
    const uint64_t usec = Le(b, at + 4, 4);
    const uint64_t incl = Le(b, at + 8, 4);
    const uint64_t orig = Le(b, at + 12, 4);
    const size_t h = at + 16;
    UsbEvent e;
    e.id = Le(b, h, 8);
    e.type = static_cast<char>(b[h + 8]);
    e.transfer = b[h + 9];
    e.endpoint = b[h + 10];
    e.device = b[h + 11];
    e.bus = static_cast<uint16_t>(Le(b, h + 12, 2));
    // The flag byte is inverted: zero means that a setup packet is present.
    e.hasSetup = b[h + 14] == 0;
    e.dataFlag = static_cast<char>(b[h + 15]);
    const auto hsec = static_cast<int64_t>(Le(b, h + 16, 8));
    const auto husec = static_cast<int32_t>(Le(b, h + 24, 4));
    e.timeUs = hsec * 1'000'000 + husec;
    e.status = static_cast<int32_t>(Le(b, h + 28, 4));
    e.length = static_cast<uint32_t>(Le(b, h + 32, 4));
    const uint64_t lenCap = Le(b, h + 36, 4);
    std::memcpy(e.setup.data(), &b[h + 40], 8);
    e.flags = static_cast<uint32_t>(Le(b, h + 56, 4));
    // incl counts from h, so 3 captured bytes need 64 + 3 = 67. This must pass before the data is
    // copied, since it keeps the copied range inside b.
    if (incl != orig || incl != 64 + lenCap || b.size() - h < incl) {
      c.error = "record lengths disagree at " + std::to_string(at);
      return c;
    }
    if (static_cast<int64_t>(sec) != hsec || static_cast<int64_t>(usec) != husec) {
      c.error = "record times disagree at " + std::to_string(at);
      return c;
    }
    e.data.assign(b.begin() + static_cast<std::ptrdiff_t>(h + 64),
                  b.begin() + static_cast<std::ptrdiff_t>(h + incl));
    c.events.push_back(std::move(e));
    at = h + incl;
  }
  return c;
}

}  // namespace enc::test
