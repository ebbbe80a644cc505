// Whole transfers as usbmon events, for whoever writes a capture of a kit: the submission and
// completion of a control transfer, and what the host reads of a dual-channel FTDI chip when it is
// plugged in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kit/capture/usbmon_format.h"

namespace enc::capture {

// The two events of a control transfer to a device: setup at startUs, completion at endUs with
// status, and for a request to the host the answer it carried.
void AppendControl(std::vector<uint8_t>& out, uint64_t id, uint16_t bus, uint8_t device,
                   const std::array<uint8_t, 8>& setup, std::span<const uint8_t> answer,
                   int64_t startUs, int64_t endUs, int32_t status);

// The kernel's reads when the chip is plugged in: its device and configuration descriptors, then
// it selects the configuration. nextId gives each transfer its URB id.
void AppendEnumeration(std::vector<uint8_t>& out, const std::function<uint64_t()>& nextId,
                       uint16_t bus, uint8_t device, int64_t timeUs);

}  // namespace enc::capture
