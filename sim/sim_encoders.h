// Simulated encoders that answer on the simulated kit's pins, and a bench that puts a kit and an
// encoder of one catalogue entry together for tests, the window's --simulate and encoder-cli.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "sim/pin_device.h"
#include "sim/sim_kit.h"

namespace enc::sim {

// A turning shaft or moving sensor. Position counts follow the clock.
struct Shaft {
  double rpm = 0;                  // revolutions (or scale periods) per minute; sign = direction
  uint32_t countsPerRevolution = 4096;  // 0: as the pulse encoder's resolution register says
};

// Pulse-link encoder: decodes host frames from the data-out pulse widths and answers reads in
// pulse-width code on data-in. Register file byte-addressed: a 16-bit register keeps its low byte
// at its address and its high byte at the next.
class SimPulseEncoder : public PinDevice {
 public:
  explicit SimPulseEncoder(Clock& clock);
  ~SimPulseEncoder() override;

  void OnPins(uint64_t cycle, const PinState& pins) override;
  bool DataIn(uint64_t cycle) override;
  // It reads frames from the data-out level at each rise of the clock.
  bool FollowsClockRisesOnly() const override { return true; }
  void OnClockRise(uint64_t cycle, const PinState& pins) override;

  // Live registers and the non-volatile copy (what a power cycle reloads).
  uint8_t Reg8(uint16_t address) const;
  void SetReg8(uint16_t address, uint8_t value);
  uint16_t Reg16(uint16_t address) const;
  void SetReg16(uint16_t address, uint16_t value);
  uint8_t Stored8(uint16_t address) const;
  uint16_t Stored16(uint16_t address) const;
  // Sets a register in both the live file and the non-volatile copy (presets before start).
  // Presetting a calibration result (0x806C..0x8076) also makes it the value that this encoder's
  // calibration settles at; without a preset the results settle at values of the simulation's own.
  void Preset8(uint16_t address, uint8_t value);
  void Preset16(uint16_t address, uint16_t value);
  // Every register that differs from 0 (live / stored), by address.
  std::map<uint16_t, uint8_t> Registers() const;
  std::map<uint16_t, uint8_t> StoredRegisters() const;

  void PowerCycle();
  void RaiseStatus(uint16_t bits);  // ORs flags into 0x809A
  void RaiseErrors(uint16_t bits);  // ORs flags into 0x809C
  Shaft shaft;

  struct Faults {
    bool silent = false;            // never answers
    bool garbled = false;           // answers with bit errors
    int startRunSamples = 4;        // low samples before the first cell (1..7 decodes)
    bool neverReady = false;        // command register never reads 0
    std::set<uint16_t> refuseWrite; // registers that ignore writes
    int64_t silentAfterFrames = -1; // goes silent after this many frames (-1: never)
    bool calibrationNeverSettles = false;
  } faults;

  uint64_t FramesSeen() const;
  // Writes of the command register (2 activate, 4 save) in order, for tests of the handshake.
  const std::vector<uint8_t>& CommandWrites() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Two-wire encoder: a bus slave at 0xA0/0xA1 on the clock and data lines (open drain).
class SimTwoWireEncoder : public PinDevice {
 public:
  explicit SimTwoWireEncoder(Clock& clock);
  ~SimTwoWireEncoder() override;

  void OnPins(uint64_t cycle, const PinState& pins) override;
  bool DataIn(uint64_t cycle) override;

  uint8_t Reg(uint8_t number) const;
  void SetReg(uint8_t number, uint8_t value);
  uint8_t Stored(uint8_t number) const;
  void Preset(uint8_t number, uint8_t value);  // live and stored
  std::map<uint16_t, uint8_t> Registers() const;
  std::map<uint16_t, uint8_t> StoredRegisters() const;
  void PowerCycle();
  // Register 0x20 values written, in order.
  const std::vector<uint8_t>& CommandWrites() const;
  Shaft shaft;

  struct Faults {
    bool silent = false;            // never acknowledges or drives the data line
    bool garbled = false;           // bit errors in the bytes it sends
    std::set<uint8_t> refuseWrite;  // registers that ignore writes
    int64_t silentAfterFrames = -1;  // goes silent after this many bus transfers (-1: never)
  } faults;

  // Bus transfers seen: each start or repeated start begins one.
  uint64_t FramesSeen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A simulated kit with one encoder of a catalogue entry (0..6) attached.
class SimBench {
 public:
  // Runs on the given clock; the bench does not own it.
  SimBench(Clock& clock, int catalogueEntry);
  ~SimBench();

  SimKit& Kit() { return kit_; }
  int CatalogueEntry() const { return entry_; }
  bool IsTwoWire() const { return entry_ == 0; }
  SimPulseEncoder* Pulse() { return pulse_.get(); }      // null for entry 0
  SimTwoWireEncoder* TwoWire() { return twoWire_.get(); }  // null for entries 1..6
  void PowerCycle();
  void SetSpeedRpm(double rpm);
  // Applies a named fault ("no-device", "silent", "garbled", "busy", "unplug-after=N", ...).
  // False, with why in `why`, for an unknown name, a fault this encoder cannot have, or a count
  // its counter cannot hold.
  bool ApplyFault(const std::string& name, std::string& why);
  bool ApplyFault(const std::string& name);
  static const char* const kFaultHelp;  // one line per fault name

 private:
  Clock& clock_;
  int entry_;
  SimKit kit_;
  std::unique_ptr<SimPulseEncoder> pulse_;
  std::unique_ptr<SimTwoWireEncoder> twoWire_;
  MpsseChip* chip_ = nullptr;  // the chip the encoder is attached to; null once detached
  PinDevice* Encoder();
  // The faults with a number: unplug-after, silent-after, short-read, refuse-write.
  bool ApplyCountedFault(const std::string& name, std::string& why);
};

}  // namespace enc::sim
