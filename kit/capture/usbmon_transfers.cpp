/*
 * Turns each control transfer into two usbmon records, a submission and then a completion, and
 * hands both to AppendRecord. AppendEnumeration builds on AppendControl, calling it three times
 * with the chip's descriptors as answers. Records land in out in call order and are not sorted
 * here by time.
 */
#include "kit/capture/usbmon_transfers.h"

#include "kit/capture/ftdi_usb.h"

namespace enc::capture {

namespace {
constexpr uint8_t kStandardIn = 0x80;
constexpr uint8_t kStandardOut = 0x00;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kSetConfiguration = 0x09;
}  // namespace

void AppendControl(std::vector<uint8_t>& out, uint64_t id, uint16_t bus, uint8_t device,
                   const std::array<uint8_t, 8>& setup, std::span<const uint8_t> answer,
                   int64_t startUs, int64_t endUs, int32_t status) {
  const bool in = (setup[0] & kDirectionIn) != 0;
  // The setup packet holds its length low byte first: bytes 0x00, 0x01 give 256.
  const uint16_t wLength = static_cast<uint16_t>(setup[6] | (setup[7] << 8));
  UrbRecord r;
  r.id = id;
  r.transfer = kTransferControl;
  r.endpoint = in ? kDirectionIn : 0;
  r.device = device;
  r.bus = bus;
  r.transferFlags = in ? kUrbDirIn : 0;

  r.event = 'S';
  r.hasSetup = true;
  r.setup = setup;
  r.timeUs = startUs;
  r.status = kUrbInProgress;
  r.length = wLength;
  r.dataFlag = in ? '<' : 0;
  AppendRecord(out, r);

  // The record is reused, so both events share id, bus, device and endpoint; whatever differs must
  // be set again here.
  r.event = 'C';
  r.hasSetup = false;
  r.timeUs = endUs;
  r.status = status;
  // Counts what came, not what was asked for: a request for 255 bytes answered with 18 gives 18. A
  // failed or outgoing transfer gives 0.
  r.length = in && status == 0 ? static_cast<uint32_t>(answer.size()) : 0;
  r.data = in && status == 0 ? answer : std::span<const uint8_t>();
  r.dataFlag = in ? 0 : '>';
  AppendRecord(out, r);
}

void AppendEnumeration(std::vector<uint8_t>& out, const std::function<uint64_t()>& nextId,
                       uint16_t bus, uint8_t device, int64_t timeUs) {
  const std::array<uint8_t, 18> deviceDescriptor = DeviceDescriptor();
  const std::vector<uint8_t> configuration = ConfigurationDescriptor();
  // In 0x0100 the high byte is the descriptor type (1, device) and the low byte its index.
  AppendControl(out, nextId(), bus, device,
                SetupPacket(kStandardIn, kGetDescriptor, 0x0100, 0,
                            static_cast<uint16_t>(deviceDescriptor.size())),
                deviceDescriptor, timeUs, timeUs, 0);
  AppendControl(out, nextId(), bus, device,
                SetupPacket(kStandardIn, kGetDescriptor, 0x0200, 0,
                            static_cast<uint16_t>(configuration.size())),
                configuration, timeUs, timeUs, 0);
  AppendControl(out, nextId(), bus, device, SetupPacket(kStandardOut, kSetConfiguration, 1, 0, 0),
                {}, timeUs, timeUs, 0);
}

}  // namespace enc::capture
