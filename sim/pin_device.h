// A device attached to the simulated kit's pins (a simulated encoder on the pulse link or the
// two-wire bus).
#pragma once

#include <cstdint>

namespace enc::sim {

// Times are in cycles of the chip's 60 MHz master clock since the chip's epoch; the chip keeps them
// in step with the station's clock (1 us = 60 cycles).
constexpr uint64_t kCyclesPerUs = 60;

struct PinState {
  uint8_t lowValue = 0;      // bit 0 SK, 1 DO, 2 DI, 3 CS
  uint8_t lowDirection = 0;  // 1 = output
  uint8_t highValue = 0;     // bit 2 is the calibration line
  uint8_t highDirection = 0;

  bool Clock() const { return (lowDirection & 0x01) != 0 && (lowValue & 0x01) != 0; }
  bool ClockDriven() const { return (lowDirection & 0x01) != 0; }
  bool DataOutDriven() const { return (lowDirection & 0x02) != 0; }
  // Level the host puts on the data-out pin; a released pin floats high (pull-up).
  bool DataOut() const { return !DataOutDriven() || (lowValue & 0x02) != 0; }
  bool CalibrationLine() const { return (highValue & 0x04) != 0; }
};

class PinDevice {
 public:
  virtual ~PinDevice() = default;
  // Called for every change of any pin, in time order, with the new state.
  virtual void OnPins(uint64_t cycle, const PinState& pins) = 0;
  // The level the device lets the kit's data-in pin have at this time. Open drain: the chip ANDs
  // the answers of all devices with the pull-up; a device with nothing to say returns true.
  virtual bool DataIn(uint64_t cycle) = 0;

  // A device that, while the chip clocks bytes, reacts to nothing but the rises of the clock (it
  // samples data out there) says so: the chip then tells it each rise, once per bit, instead of
  // both edges through OnPins, which a frame of a thousand bits makes worth it. Every other pin
  // change still comes through OnPins, also the clock's rest low after the bytes.
  virtual bool FollowsClockRisesOnly() const { return false; }
  // The clock rose (it was low since the last call); pins as they are now.
  virtual void OnClockRise(uint64_t cycle, const PinState& pins) { OnPins(cycle, pins); }
};

}  // namespace enc::sim
