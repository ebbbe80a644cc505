// A simulated kit with one encoder of a catalogue entry, with power-on registers that make a
// connect show a plausible encoder, and faults by name.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <string_view>

#include "sim/sim_encoders.h"

namespace enc::sim {

namespace {

constexpr int kTwoWireEntry = 0;
constexpr int kFirstLinearEntry = 3;

// Factory configuration of the interpolator window 0x8044..0x8067, as a pulse encoder leaves the
// factory (resolution 4096 counts, direction code 0x26, index length 0, edge-distance filter 26).
constexpr uint16_t kImageFirst = 0x8044;
constexpr std::array<uint8_t, 36> kFactoryImage{
    0x01, 0x00, 0x00, 0x10, 0x08, 0x00, 0x6C, 0x05, 0x87, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x26, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x24, 0x00, 0x00, 0x00, 0x0A, 0x0A, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x00};

constexpr uint16_t kResolution = 0x8046;
constexpr uint16_t kDirectionCode = 0x8052;
constexpr uint16_t kEdgeDistanceFilter = 0x8055;
constexpr uint16_t kLinearInterpolation = 1000;
constexpr uint8_t kLinearDirection = 0x27;  // "Standard" for a linear sensor with index length 0
constexpr uint8_t kLinearFilter = 48;       // the 125 kHz entry

uint8_t WithParity(uint8_t v) {
  const auto low = static_cast<uint8_t>(v & 0x7F);
  return (std::popcount(low) % 2) != 0 ? static_cast<uint8_t>(low | 0x80) : low;
}

void PresetPulse(SimPulseEncoder& e, int entry) {
  for (size_t i = 0; i < kFactoryImage.size(); ++i) {
    e.Preset8(static_cast<uint16_t>(kImageFirst + i), kFactoryImage[i]);
  }
  if (entry >= kFirstLinearEntry) {
    e.Preset16(kResolution, kLinearInterpolation);
    e.Preset8(kDirectionCode, kLinearDirection);
    e.Preset8(kEdgeDistanceFilter, kLinearFilter);
  }
  e.shaft.countsPerRevolution = 0;  // counts follow the programmed resolution
}

// 1024 lines (v = 4095), speed class 0x40, index 90°el, direction "Standard", hysteresis 4.
void PresetTwoWire(SimTwoWireEncoder& e) {
  constexpr uint32_t v = 4 * 1024 - 1;
  e.Preset(0x0F, WithParity(v & 0x7F));
  e.Preset(0x10, WithParity((v >> 7) & 0x7F));
  e.Preset(0x11, WithParity(0x10 | ((v >> 14) & 0x0F)));
  e.Preset(0x0E, WithParity(0x40 | 0x10));
  e.Preset(0x07, WithParity(0x20));
  e.Preset(0x0A, WithParity(4));
  e.Preset(0x12, 0x01);
  e.Preset(0x19, 50);
}

enum class Argument { OtherName, Bad, Read };

// "name=N" with N decimal or 0x-hexadecimal, 0 or more. Bad when the name matches but N is no
// such number or does not fit 64 bits.
Argument ParseArgument(std::string_view text, std::string_view name, uint64_t& value) {
  if (text.size() < name.size() + 1 || text.substr(0, name.size()) != name ||
      text[name.size()] != '=') {
    return Argument::OtherName;
  }
  std::string_view digits = text.substr(name.size() + 1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  if (digits.empty()) return Argument::Bad;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return ec == std::errc() && end == digits.data() + digits.size() ? Argument::Read : Argument::Bad;
}

// A count to add to a counter that already stands at `seen`: the sum must stay a signed 64-bit
// number, or the fault's limit would wrap.
bool CountFits(uint64_t n, uint64_t seen) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return seen <= kMax && n <= kMax - seen;
}

std::string OutOfRange(std::string_view name, uint64_t most) {
  return "'" + std::string(name) + "': the number must be a whole number from 0 to " +
         std::to_string(most);
}

}  // namespace

const char* const SimBench::kFaultHelp =
    "no-device        no programming kit attached\n"
    "no-encoder       kit attached, no encoder on it\n"
    "silent           the encoder never answers\n"
    "garbled          the encoder answers with bit errors\n"
    "busy             the command register never reports ready (pulse link)\n"
    "unplug-after=N   the kit is unplugged after N more driver calls\n"
    "short-read=N     every driver read delivers N bytes fewer than asked\n"
    "refuse-write=A   register A (e.g. 0x8046 or 0x0F) ignores writes\n"
    "silent-after=N   the encoder goes silent after N more frames (two-wire: bus transfers)\n"
    "unsettled        the calibration results never settle (pulse link)\n";

SimBench::SimBench(Clock& clock, int catalogueEntry)
    : clock_(clock), entry_(catalogueEntry), kit_(clock) {
  if (entry_ == kTwoWireEntry) {
    twoWire_ = std::make_unique<SimTwoWireEncoder>(clock_);
    PresetTwoWire(*twoWire_);
  } else {
    pulse_ = std::make_unique<SimPulseEncoder>(clock_);
    PresetPulse(*pulse_, entry_);
  }
  chip_ = &kit_.Chip(0);
  chip_->Attach(Encoder());
}

SimBench::~SimBench() {
  if (chip_ != nullptr) chip_->Detach(Encoder());
}

PinDevice* SimBench::Encoder() {
  if (twoWire_) return twoWire_.get();
  return pulse_.get();
}

void SimBench::PowerCycle() {
  if (pulse_) pulse_->PowerCycle();
  if (twoWire_) twoWire_->PowerCycle();
}

void SimBench::SetSpeedRpm(double rpm) {
  // Bring the position up to now at the old speed before the new one applies.
  if (pulse_) {
    pulse_->Reg16(0xA18E);
    pulse_->shaft.rpm = rpm;
  }
  if (twoWire_) {
    twoWire_->Reg(0x19);
    twoWire_->shaft.rpm = rpm;
  }
}

bool SimBench::ApplyFault(const std::string& name) {
  std::string why;
  return ApplyFault(name, why);
}

bool SimBench::ApplyFault(const std::string& name, std::string& why) {
  why.clear();
  if (name == "no-device") {
    if (chip_ != nullptr) chip_->Detach(Encoder());
    chip_ = nullptr;
    kit_.SetDevices({});
    return true;
  }
  if (name == "no-encoder") {
    if (chip_ != nullptr) chip_->Detach(Encoder());
    chip_ = nullptr;
    return true;
  }
  if (name == "silent" || name == "garbled") {
    const bool silent = name == "silent";
    if (pulse_) (silent ? pulse_->faults.silent : pulse_->faults.garbled) = true;
    if (twoWire_) (silent ? twoWire_->faults.silent : twoWire_->faults.garbled) = true;
    return true;
  }
  if (name == "busy" || name == "unsettled") {
    if (!pulse_) {
      why = "'" + name + "' is a fault of the pulse-link encoders only";
      return false;
    }
    (name == "busy" ? pulse_->faults.neverReady : pulse_->faults.calibrationNeverSettles) = true;
    return true;
  }
  return ApplyCountedFault(name, why);
}

bool SimBench::ApplyCountedFault(const std::string& name, std::string& why) {
  constexpr auto kCountMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t n = 0;
  const auto read = [&](std::string_view fault, uint64_t most) {
    const Argument a = ParseArgument(name, fault, n);
    if (a == Argument::OtherName) return false;
    if (a == Argument::Bad || n > most) {
      why = OutOfRange(name, most);
      n = 0;
      return false;
    }
    return true;
  };
  // The counters count on from where they stand: the limit is their count now plus N.
  const auto countOn = [&](uint64_t seen, int64_t& limit) {
    if (!CountFits(n, seen)) {
      why = OutOfRange(name, kCountMax - std::min(seen, kCountMax));
      return false;
    }
    limit = static_cast<int64_t>(seen + n);
    return true;
  };
  if (read("unplug-after", kCountMax)) {
    return countOn(kit_.CallCount(), kit_.Faults().unplugAfterCalls);
  }
  if (read("silent-after", kCountMax)) {
    if (pulse_) return countOn(pulse_->FramesSeen(), pulse_->faults.silentAfterFrames);
    return countOn(twoWire_->FramesSeen(), twoWire_->faults.silentAfterFrames);
  }
  if (read("short-read", std::numeric_limits<uint32_t>::max())) {
    kit_.Faults().shortReadBy = static_cast<uint32_t>(n);
    return true;
  }
  if (read("refuse-write", pulse_ ? 0xFFFF : 0xFF)) {
    if (pulse_) pulse_->faults.refuseWrite.insert(static_cast<uint16_t>(n));
    if (twoWire_) twoWire_->faults.refuseWrite.insert(static_cast<uint8_t>(n));
    return true;
  }
  if (why.empty()) why = "unknown fault '" + name + "'";
  return false;
}

}  // namespace enc::sim
