#include "sim/mpsse_chip.h"

#include <algorithm>

namespace enc::sim {

namespace {

constexpr uint8_t kSk = 0x01;
constexpr uint8_t kDo = 0x02;

}  // namespace

MpsseChip::MpsseChip(Clock& clock) : clock_(clock) {}

void MpsseChip::Attach(PinDevice* device) {
  if (device != nullptr && std::find(devices_.begin(), devices_.end(), device) == devices_.end()) {
    devices_.push_back(device);
  }
  risesOnly_ = std::all_of(devices_.begin(), devices_.end(),
                           [](const PinDevice* d) { return d->FollowsClockRisesOnly(); });
}

void MpsseChip::Detach(PinDevice* device) {
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
  risesOnly_ = std::all_of(devices_.begin(), devices_.end(),
                           [](const PinDevice* d) { return d->FollowsClockRisesOnly(); });
}

void MpsseChip::Reset() {
  // Time is brought up first, so devices see the pins released now and not at the end of the last
  // command.
  SyncToClock();
  SetPins(PinState{});
  mpsse_ = false;
  divisor_ = 0;
  divideBy5_ = true;
  pending_.clear();
}

// The result is always even, so both halves of a bit are equal.
uint64_t MpsseChip::BitPeriodCycles() const {
  const uint64_t period = 2 * (1 + uint64_t{divisor_});
  return divideBy5_ ? period * 5 : period;
}

void MpsseChip::SyncToClock() {
  const int64_t now = clock_.NowUs();
  // A negative time counts as 0; cast to unsigned, it would throw the counter far ahead for good.
  const uint64_t target = now > 0 ? static_cast<uint64_t>(now) * kCyclesPerUs : 0;
  if (cycle_ < target) cycle_ = target;
}

void MpsseChip::SetPins(const PinState& next) {
  const bool changed = next.lowValue != pins_.lowValue || next.lowDirection != pins_.lowDirection ||
                       next.highValue != pins_.highValue ||
                       next.highDirection != pins_.highDirection;
  pins_ = next;
  if (!changed) return;
  for (PinDevice* d : devices_) d->OnPins(cycle_, pins_);
}

bool MpsseChip::SampleDataIn() {
  bool level = true;  // pull-up
  // DataIn stands left of the &&, so each device is asked even after another has pulled the line
  // low.
  for (PinDevice* d : devices_) level = d->DataIn(cycle_) && level;
  return level;
}

size_t MpsseChip::CommandLength(const uint8_t* bytes, size_t available) {
  switch (bytes[0]) {
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x20:
      return available >= 3 ? 3 : 0;
    case 0x11: {
      if (available < 3) return 0;
      // The length field is one less than the byte count: 0x11 0x02 0x00 announces three data
      // bytes, so total is 3 + 2 + 1 = 6.
      const size_t total = 3 + (size_t{bytes[1]} | (size_t{bytes[2]} << 8)) + 1;
      return available >= total ? total : 0;
    }
    default:
      return 1;
  }
}

void MpsseChip::Record(const uint8_t* bytes, size_t length) {
  executed.insert(executed.end(), bytes, bytes + length);
  // A limit of 0 keeps everything. With the default 262144, growing to 262145 bytes drops 131073
  // and leaves 131072; the cut may fall inside a command.
  if (executedLimit == 0 || executed.size() <= executedLimit) return;
  // Keep the newer half of the limit: a long run costs a bounded record, and a copy of the bytes
  // now and then rather than at every command.
  const size_t drop = executed.size() - executedLimit / 2;
  executed.erase(executed.begin(), executed.begin() + static_cast<std::ptrdiff_t>(drop));
  executedDropped += drop;
}

void MpsseChip::Execute(const uint8_t* bytes, size_t count) {
  SyncToClock();
  if (!mpsse_) return;
  std::vector<uint8_t> joined;
  if (!pending_.empty()) {
    // A separate copy, since pending_ may be refilled from these same bytes below.
    joined = pending_;
    joined.insert(joined.end(), bytes, bytes + count);
    pending_.clear();
    bytes = joined.data();
    count = joined.size();
  }
  size_t pos = 0;
  while (pos < count) {
    const size_t length = CommandLength(bytes + pos, count - pos);
    if (length == 0) {
      pending_.assign(bytes + pos, bytes + count);
      return;
    }
    if (recordExecuted) Record(bytes + pos, length);
    RunCommand(bytes + pos, length);
    pos += length;
  }
}

void MpsseChip::RunCommand(const uint8_t* cmd, size_t length) {
  switch (cmd[0]) {
    case 0x80: {
      PinState next = pins_;
      next.lowValue = cmd[1];
      next.lowDirection = cmd[2];
      SetPins(next);
      cycle_ += kPinCommandCycles;
      return;
    }
    case 0x82: {
      PinState next = pins_;
      next.highValue = cmd[1];
      next.highDirection = cmd[2];
      SetPins(next);
      cycle_ += kPinCommandCycles;
      return;
    }
    case 0x86:
      divisor_ = uint32_t{cmd[1]} | (uint32_t{cmd[2]} << 8);
      cycle_ += kSetupCommandCycles;
      return;
    case 0x8A:
    case 0x8B:
      divideBy5_ = cmd[0] == 0x8B;
      cycle_ += kSetupCommandCycles;
      return;
    case 0x97:
    case 0x8D:
    case 0x85:
      cycle_ += kSetupCommandCycles;
      return;
    case 0x11:
      ClockBytesOut(cmd + 3, length - 3);
      return;
    case 0x20:
      ClockBytesIn((size_t{cmd[1]} | (size_t{cmd[2]} << 8)) + 1);
      return;
    default:
      if (!silentEcho) {
        rx_.push_back(0xFA);
        rx_.push_back(cmd[0]);
      }
      return;
  }
}

// The low half of a bit period sets data out with the clock low; the rise in the middle is when
// devices sample. A device that follows the clock's rises only is told the rise alone.
void MpsseChip::ClockBytesOut(const uint8_t* data, size_t count) {
  const uint64_t period = BitPeriodCycles();
  const uint64_t half = period / 2;
  const bool driven = pins_.DataOutDriven();
  const auto withBit = [driven](uint8_t low, bool one) {
    if (!driven) return low;
    return one ? static_cast<uint8_t>(low | kDo) : static_cast<uint8_t>(low & ~kDo);
  };
  for (size_t i = 0; i < count; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool one = ((data[i] >> bit) & 1) != 0;
      if (risesOnly_) {
        pins_.lowValue = withBit(static_cast<uint8_t>(pins_.lowValue | kSk), one);
        cycle_ += half;
        if (pins_.ClockDriven()) {
          for (PinDevice* d : devices_) d->OnClockRise(cycle_, pins_);
        }
      } else {
        PinState next = pins_;
        next.lowValue = withBit(static_cast<uint8_t>(next.lowValue & ~kSk), one);
        SetPins(next);
        cycle_ += half;
        next.lowValue |= kSk;
        SetPins(next);
      }
      cycle_ += period - half;
    }
  }
  PinState idle = pins_;
  idle.lowValue &= static_cast<uint8_t>(~kSk);
  SetPins(idle);
}

void MpsseChip::ClockBytesIn(size_t count) {
  const uint64_t period = BitPeriodCycles();
  const uint64_t half = period / 2;
  for (size_t i = 0; i < count; ++i) {
    uint8_t value = 0;
    for (int bit = 7; bit >= 0; --bit) {
      if (risesOnly_) {
        pins_.lowValue |= kSk;
        cycle_ += half;
        if (pins_.ClockDriven()) {
          for (PinDevice* d : devices_) d->OnClockRise(cycle_, pins_);
        }
      } else {
        PinState next = pins_;
        next.lowValue &= static_cast<uint8_t>(~kSk);
        SetPins(next);
        cycle_ += half;
        next.lowValue |= kSk;
        SetPins(next);
      }
      if (SampleDataIn()) value |= static_cast<uint8_t>(1u << bit);
      cycle_ += period - half;
    }
    rx_.push_back(value);
  }
  PinState idle = pins_;
  idle.lowValue &= static_cast<uint8_t>(~kSk);
  SetPins(idle);
}

}  // namespace enc::sim
