// A simulated kit with one encoder of a catalogue entry, with power-on registers that make a
// connect show a plausible encoder, and faults by name.
#include <array>
#include <bit>
#include <charconv>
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

// "name=N" with N decimal or 0x-hexadecimal.
bool ParseArgument(std::string_view text, std::string_view name, int64_t& value) {
  if (text.size() <= name.size() + 1 || text.substr(0, name.size()) != name ||
      text[name.size()] != '=') {
    return false;
  }
  std::string_view digits = text.substr(name.size() + 1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return ec == std::errc() && end == digits.data() + digits.size() && value >= 0;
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
    "silent-after=N   the encoder goes silent after N more frames (pulse link)\n"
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
  int64_t n = 0;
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
  if (name == "silent") {
    if (pulse_) pulse_->faults.silent = true;
    if (twoWire_) twoWire_->faults.silent = true;
    return true;
  }
  if (name == "garbled") {
    if (pulse_) pulse_->faults.garbled = true;
    if (twoWire_) twoWire_->faults.garbled = true;
    return true;
  }
  if (name == "busy") {
    if (!pulse_) return false;
    pulse_->faults.neverReady = true;
    return true;
  }
  if (name == "unsettled") {
    if (!pulse_) return false;
    pulse_->faults.calibrationNeverSettles = true;
    return true;
  }
  if (ParseArgument(name, "unplug-after", n)) {
    kit_.Faults().unplugAfterCalls = static_cast<int64_t>(kit_.CallCount()) + n;
    return true;
  }
  if (ParseArgument(name, "short-read", n)) {
    kit_.Faults().shortReadBy = static_cast<uint32_t>(n);
    return true;
  }
  if (ParseArgument(name, "silent-after", n)) {
    if (!pulse_) return false;
    pulse_->faults.silentAfterFrames = static_cast<int64_t>(pulse_->FramesSeen()) + n;
    return true;
  }
  if (ParseArgument(name, "refuse-write", n)) {
    if (pulse_ && n <= 0xFFFF) {
      pulse_->faults.refuseWrite.insert(static_cast<uint16_t>(n));
      return true;
    }
    if (twoWire_ && n <= 0xFF) {
      twoWire_->faults.refuseWrite.insert(static_cast<uint8_t>(n));
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace enc::sim
