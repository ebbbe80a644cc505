// A batch: the same actions on unit after unit, each unit with a session of its own, one line and
// the counters after each, and optionally a results file.
#pragma once

#include <csignal>
#include <functional>
#include <iosfwd>
#include <string>

#include "run/run_options.h"

namespace enc::run {

struct BatchIo {
  std::istream& in;    // Enter before each unit, serial numbers typed or scanned
  std::ostream& out;   // one line per unit and the summary
  std::ostream& err;   // prompts and progress
  // The number of the signal that asks to stop (Ctrl-C, SIGTERM, SIGHUP): the batch ends after the
  // current unit, and its exit status is 128 + that number.
  const volatile std::sig_atomic_t* stop = nullptr;
  // The power-cycle prompt of a configuration run on a real kit; true once done.
  std::function<bool(const std::string& prompt)> askPowerCycle;
  // The unit being worked on, 0 between units: what the signal handler says it finishes.
  volatile std::sig_atomic_t* currentUnit = nullptr;
};

// Polls for an encoder with --auto-detect: this many connect attempts, one a second.
constexpr int kDetectPolls = 120;
constexpr uint32_t kDetectIntervalMs = 1000;

// The exit status: 0 when every unit passed, 1 when one failed, the batch could not go on or a batch
// of COUNT units ended early, 2 for bad usage found before the first unit, 128 + the signal's number
// when a signal stopped it (130 for Ctrl-C, 143 for SIGTERM).
int RunBatch(const Options& options, BatchIo& io);

}  // namespace enc::run
