// A station on the simulated bench of one catalogue entry, connected as the operator connects:
// the kit with Button1, the family chosen in ComboBox1, then Button2.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "form/station.h"
#include "kit/clock.h"
#include "sim/sim_encoders.h"

namespace enc::test {

struct BenchStation {
  explicit BenchStation(int catalogueEntry);

  VirtualClock clock;
  sim::SimBench bench;
  Station st;
  int entry;

  sim::SimPulseEncoder& Pulse() { return *bench.Pulse(); }
  sim::SimTwoWireEncoder& TwoWire() { return *bench.TwoWire(); }

  // Kit, family, encoder. Entries 5 and 6 are offered after the seven-name refill of ComboBox1.
  void Connect();
  // Runs the timers for ms milliseconds of virtual time.
  void RunFor(uint32_t ms) { st.dispatcher.RunFor(ms); }
  // An operator event as the window delivers it: one handler at a time.
  void Operate(const std::function<void()>& event) { st.dispatcher.Run(event); }
  // Pulse-link writes and two-wire writes in the link trace since the last call of Mark().
  void Mark() { mark_ = st.trace.entries.size(); }
  std::vector<TraceEntry> Since(const std::string& operation) const;

 private:
  size_t mark_ = 0;
};

// Item texts of a list joined with "; ".
std::string Items(const ComboBox& box);

}  // namespace enc::test
