// Emulator of the kit chip's MPSSE command processor: executes the command bytes the driver
// receives, keeps the pins, tells attached devices about every pin change and samples data-in.
//
// Timing contract (what attached devices may rely on):
// - Time is counted in cycles of the 60 MHz master clock (kCyclesPerUs = 60 per microsecond).
//   At the start of every Execute the cycle counter is brought up to clock.NowUs() * 60 if it is
//   behind; it is never moved back. A long command stream may leave the chip ahead of the clock
//   (the chip is still busy); the next Execute then continues from where the chip is. The chip
//   never moves the clock.
// - Clock base: 12 MHz after power-up or Reset (divide-by-5 on); 0x8A switches the divide-by-5
//   off (60 MHz base), 0x8B on again. One SK bit period is 2 * (1 + divisor) cycles at the 60 MHz
//   base, five times that at 12 MHz: divisor 299 gives 600 cycles (10 us), 936 gives 1874 cycles
//   (31.23 us). 0x86 lo hi sets the divisor (power-up value 0).
// - 0x80 value direction / 0x82 value direction: the pins change at the current cycle (one OnPins
//   call when anything changed), then the command takes kPinCommandCycles (12 cycles, 0.2 us).
//   Repeating a pin command is therefore a delay of 12 cycles per repetition.
// - 0x11 lenLo lenHi bytes... (len + 1 bytes): for each bit, most significant first: at the bit
//   start SK goes low and DO takes the bit (data changes on the falling edge); at half a period SK
//   goes high; the bit lasts one period. After the last bit SK goes low at the end of its period.
//   DO (and SK) only change their value latch; a pin whose direction bit is clear stays released.
// - 0x20 lenLo lenHi (len + 1 bytes): for each bit: SK low for half a period, then SK high and DI
//   sampled at that rising edge (the AND of PinDevice::DataIn(cycle) over all devices, high with
//   no device: pull-up), most significant bit first; the bit lasts one period. After the last bit
//   SK goes low at the end of its period. Each byte goes to the receive queue.
// - 0x8A, 0x8B, 0x97, 0x8D, 0x85 and 0x86 take kSetupCommandCycles each and change no pin.
// - Any other first byte (0xAA, 0xAB, unknown commands): the chip answers 0xFA and that byte
//   (nothing when silentEcho is set) and goes on with the next byte.
// - Commands execute only in MPSSE mode (bit mode 0x02); bytes written in any other mode are
//   dropped. Reset (device reset, bit mode 0x00) turns MPSSE off, releases every pin, sets the
//   divisor to 0 and the divide-by-5 on, and forgets a half-received command. Bytes already in
//   the receive queue stay until the host reads or purges them.
// - A command split over two Execute calls (a write that took only part of the buffer) waits for
//   its remaining bytes, as the chip's command parser does.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "kit/clock.h"
#include "sim/pin_device.h"

namespace enc::sim {

constexpr uint64_t kPinCommandCycles = 12;
constexpr uint64_t kSetupCommandCycles = 12;

class MpsseChip {
 public:
  explicit MpsseChip(Clock& clock);

  void Attach(PinDevice* device);
  void Detach(PinDevice* device);

  // Executes command bytes; answers (bytes clocked in, 0xFA echoes) go to the receive queue.
  void Execute(const uint8_t* bytes, size_t count);
  // Back to the state after power-up (pins released, MPSSE off); the receive queue stays.
  void Reset();
  // MPSSE mode on or off (bit mode 0x02 / 0x00).
  void SetMpsseMode(bool on) { mpsse_ = on; }
  bool MpsseMode() const { return mpsse_; }

  std::deque<uint8_t>& ReceiveQueue() { return rx_; }
  const PinState& Pins() const { return pins_; }
  uint32_t Divisor() const { return divisor_; }
  bool DivideBy5() const { return divideBy5_; }
  uint64_t NowCycle() const { return cycle_; }
  // Length of one SK bit period in cycles with the current divisor and base.
  uint64_t BitPeriodCycles() const;
  // Swallow the 0xFA answer to invalid commands (a chip that never echoes).
  bool silentEcho = false;
  // The latest command bytes executed, for tests of the MPSSE streams and traces. The record is
  // bounded: once it holds executedLimit bytes, the older half is dropped (executedDropped counts
  // the bytes dropped so far). A program that needs no record turns it off.
  std::vector<uint8_t> executed;
  bool recordExecuted = true;
  size_t executedLimit = kDefaultExecutedLimit;
  uint64_t executedDropped = 0;
  static constexpr size_t kDefaultExecutedLimit = size_t{256} << 10;

 private:
  void SyncToClock();
  void Record(const uint8_t* bytes, size_t length);
  void SetPins(const PinState& next);
  bool SampleDataIn();
  // Length in bytes of the command starting at bytes[0] (given at least one byte), or 0 when the
  // command needs more bytes than are there.
  static size_t CommandLength(const uint8_t* bytes, size_t available);
  void RunCommand(const uint8_t* cmd, size_t length);
  void ClockBytesOut(const uint8_t* data, size_t count);
  void ClockBytesIn(size_t count);
  Clock& clock_;
  std::vector<PinDevice*> devices_;
  bool risesOnly_ = false;  // every device follows the clock's rises only
  std::deque<uint8_t> rx_;
  std::vector<uint8_t> pending_;  // start of a command whose remaining bytes have not come yet
  PinState pins_;
  uint32_t divisor_ = 0;
  bool mpsse_ = false;
  bool divideBy5_ = true;
  uint64_t cycle_ = 0;
};

}  // namespace enc::sim
