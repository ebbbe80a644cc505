// The Linux usbmon capture format Wireshark reads: a classic pcap file (microsecond times) of link
// type 220, each record the 64-byte memory-mapped usbmon header and the data the monitor saw.
// Every field is written little-endian, whatever the host, so the files read the same everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace enc::capture {

constexpr uint32_t kLinkTypeUsbLinuxMmapped = 220;
constexpr size_t kPcapFileHeaderSize = 24;
constexpr size_t kPcapRecordHeaderSize = 16;
constexpr size_t kUsbmonHeaderSize = 64;
// Longest record; data beyond it is left out of the record, as a monitor with a short buffer does.
constexpr uint32_t kSnapLength = 0x40000;

constexpr uint8_t kTransferControl = 2;
constexpr uint8_t kTransferBulk = 3;
constexpr uint8_t kDirectionIn = 0x80;
// URB_DIR_IN of the kernel's transfer flags.
constexpr uint32_t kUrbDirIn = 0x0200;
constexpr int32_t kUrbInProgress = -115;  // -EINPROGRESS, the status of every submission

// One usbmon event: the submission ('S') or completion ('C') of a URB.
struct UrbRecord {
  uint64_t id = 0;
  char event = 'S';
  uint8_t transfer = kTransferBulk;
  uint8_t endpoint = 0;  // number, with kDirectionIn for IN endpoints
  uint8_t device = 0;
  uint16_t bus = 1;
  // The setup packet, on the submission of a control transfer only.
  std::array<uint8_t, 8> setup{};
  bool hasSetup = false;
  int64_t timeUs = 0;
  int32_t status = 0;
  // URB length: what was asked for (submission) or what was transferred (completion).
  uint32_t length = 0;
  std::span<const uint8_t> data;
  // 0 when data is present or none is due, '<' on the submission of an IN transfer, '>' on the
  // completion of an OUT transfer.
  char dataFlag = 0;
  uint32_t transferFlags = 0;
};

std::vector<uint8_t> PcapFileHeader();
// Appends the pcap record of one event to out.
void AppendRecord(std::vector<uint8_t>& out, const UrbRecord& record);

}  // namespace enc::capture
