// A station on a virtual clock whose kit is open and set up, with one simulated encoder (or a
// prepared data-in line) on the kit's pins.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "form/station.h"
#include "kit/clock.h"
#include "kit/d2xx.h"
#include "sim/pin_device.h"
#include "sim/sim_encoders.h"

namespace enc::test {

// Lists the devices and opens the first one, with the engine set up for kitType as the kit
// Connect does, calibration line driven high.
bool OpenKit(Station& st, KitType kitType);

// The kit type a catalogue entry needs.
inline KitType KitTypeOf(int catalogueEntry) {
  return catalogueEntry == 0 ? KitType::TwoWire : KitType::PulseLink;
}

struct LinkBench {
  explicit LinkBench(int catalogueEntry = 1);
  VirtualClock clock;
  sim::SimBench bench;
  Station st;

  sim::MpsseChip& Chip() { return bench.Kit().Chip(); }
  sim::SimPulseEncoder& Pulse() { return *bench.Pulse(); }
  sim::SimTwoWireEncoder& TwoWire() { return *bench.TwoWire(); }
  const std::vector<std::string>& Log() const { return st.form.Memo3.Lines; }
  // Trace entries of one operation ("read", "write", "select", ...) at one address.
  std::vector<TraceEntry> Traced(const std::string& operation, uint32_t address) const;
};

// Plays prepared samples on data-in: one sample for every bit the kit clocks in, then high.
class ScriptedLine : public sim::PinDevice {
 public:
  void OnPins(uint64_t, const sim::PinState&) override {}
  bool DataIn(uint64_t) override { return next_ < samples_.size() ? samples_[next_++] : true; }
  void Play(std::vector<bool> samples) {
    samples_ = std::move(samples);
    next_ = 0;
  }

 private:
  std::vector<bool> samples_;
  size_t next_ = 0;
};

// A driver that passes every call on to another and fails chosen Write calls.
class FailingWrites : public D2xx {
 public:
  explicit FailingWrites(D2xx& inner) : inner_(inner) {}
  // Write calls counted from now on (1 = the next) that answer the status instead of working.
  void FailWrites(std::vector<int> which, FtStatus status) {
    fail_ = std::move(which);
    status_ = status;
    count_ = 0;
  }

  std::string Name() const override { return inner_.Name(); }
  FtStatus CreateDeviceInfoList(uint32_t* n) override { return inner_.CreateDeviceInfoList(n); }
  FtStatus GetDeviceInfoList(FtDeviceListInfoNode* l, uint32_t* n) override {
    return inner_.GetDeviceInfoList(l, n);
  }
  FtStatus OpenEx(const char* s, uint32_t f, FtHandle* h) override {
    return inner_.OpenEx(s, f, h);
  }
  FtStatus Close(FtHandle h) override { return inner_.Close(h); }
  FtStatus ResetDevice(FtHandle h) override { return inner_.ResetDevice(h); }
  FtStatus GetQueueStatus(FtHandle h, uint32_t* n) override { return inner_.GetQueueStatus(h, n); }
  FtStatus Read(FtHandle h, void* b, uint32_t n, uint32_t* got) override {
    return inner_.Read(h, b, n, got);
  }
  FtStatus Write(FtHandle h, const void* b, uint32_t n, uint32_t* put) override;
  FtStatus Purge(FtHandle h, uint32_t m) override { return inner_.Purge(h, m); }
  FtStatus SetUSBParameters(FtHandle h, uint32_t i, uint32_t o) override {
    return inner_.SetUSBParameters(h, i, o);
  }
  FtStatus SetChars(FtHandle h, uint8_t a, uint8_t b, uint8_t c, uint8_t d) override {
    return inner_.SetChars(h, a, b, c, d);
  }
  FtStatus SetTimeouts(FtHandle h, uint32_t r, uint32_t w) override {
    return inner_.SetTimeouts(h, r, w);
  }
  FtStatus SetLatencyTimer(FtHandle h, uint8_t t) override { return inner_.SetLatencyTimer(h, t); }
  FtStatus SetBitMode(FtHandle h, uint8_t m, uint8_t mode) override {
    return inner_.SetBitMode(h, m, mode);
  }

 private:
  D2xx& inner_;
  std::vector<int> fail_;
  FtStatus status_ = FT_OK;
  int count_ = 0;
};

}  // namespace enc::test
