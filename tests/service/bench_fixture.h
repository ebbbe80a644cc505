// A station on the simulated bench, connected to its kit and encoder as the operator would, with
// the service page wired and the record file in a temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "form/station.h"
#include "kit/clock.h"
#include "sim/pin_device.h"
#include "sim/sim_encoders.h"
#include "tests/service/service_fixture.h"

namespace enc::test {

// Watches the kit's calibration line: every change with its time in milliseconds.
class CalLineProbe : public sim::PinDevice {
 public:
  void OnPins(uint64_t cycle, const sim::PinState& pins) override;
  bool DataIn(uint64_t) override { return true; }
  bool Level() const { return level_; }
  // (time in ms, new level) of every change since the probe was attached.
  std::vector<std::pair<int64_t, bool>> changes;

 private:
  bool level_ = true;
  bool known_ = false;
};

struct BenchStation {
  explicit BenchStation(int catalogueEntry = 1);
  ~BenchStation();

  VirtualClock clock;
  sim::SimBench bench;
  Station st;
  TempDir temp;
  CalLineProbe probe;

  sim::SimPulseEncoder& Encoder() { return *bench.Pulse(); }
  std::string RecordFile() const { return st.service.RecordPath; }
  // Runs the timers until pred holds, at most the given virtual time.
  bool RunUntil(const std::function<bool()>& pred, uint32_t ms = 600'000) {
    return st.dispatcher.RunUntil(pred, ms);
  }
  // Lines of Memo3 from the first one equal to `from` on (all lines when from is empty).
  std::vector<std::string> LogFrom(const std::string& from = {}) const;
};

}  // namespace enc::test
