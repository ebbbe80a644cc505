// Emulator of the kit chip's MPSSE command processor: executes the command bytes the driver
// receives, keeps the pins, tells attached devices about every pin change and samples data-in.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "kit/clock.h"
#include "sim/pin_device.h"

namespace enc::sim {

class MpsseChip {
 public:
  explicit MpsseChip(Clock& clock);

  void Attach(PinDevice* device);
  void Detach(PinDevice* device);

  // Executes command bytes; answers (bytes clocked in, 0xFA echoes) go to the receive queue.
  void Execute(const uint8_t* bytes, size_t count);
  // Back to the state after power-up (pins inputs, MPSSE off).
  void Reset();
  // MPSSE mode on or off (bit mode 0x02 / 0x00).
  void SetMpsseMode(bool on) { mpsse_ = on; }
  bool MpsseMode() const { return mpsse_; }

  std::deque<uint8_t>& ReceiveQueue() { return rx_; }
  const PinState& Pins() const { return pins_; }
  uint32_t Divisor() const { return divisor_; }
  uint64_t NowCycle() const { return cycle_; }
  // Swallow the 0xFA answer to invalid commands (a chip that never echoes).
  bool silentEcho = false;
  // Every command byte executed, for tests of the MPSSE streams.
  std::vector<uint8_t> executed;
  bool recordExecuted = true;

 private:
  void SyncToClock();
  void SetPins(const PinState& next);
  bool SampleDataIn();
  Clock& clock_;
  std::vector<PinDevice*> devices_;
  std::deque<uint8_t> rx_;
  PinState pins_;
  uint32_t divisor_ = 0;
  bool mpsse_ = false;
  bool divideBy5_ = true;
  uint64_t cycle_ = 0;
};

}  // namespace enc::sim
