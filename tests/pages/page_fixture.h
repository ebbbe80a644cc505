// A station on a virtual clock with the simulated kit and one encoder of a catalogue entry.
#pragma once

#include "app/startup.h"
#include "form/station.h"
#include "kit/clock.h"
#include "sim/sim_encoders.h"

namespace enc::test {

struct PageBench {
  explicit PageBench(int catalogueEntry = 1)
      : bench(clock, catalogueEntry), st(clock, bench.Kit()) {}
  VirtualClock clock;
  sim::SimBench bench;
  Station st;
};

}  // namespace enc::test
