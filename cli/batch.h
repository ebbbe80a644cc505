// A batch: the same actions on unit after unit, each unit with a session of its own, one line and
// the counters after each, and optionally a results file.
#pragma once

#include <csignal>
#include <functional>
#include <iosfwd>
#include <string>

#include "cli/options.h"

namespace enc::cli {

struct BatchIo {
  std::istream& in;    // Enter before each unit, serial numbers typed or scanned
  std::ostream& out;   // one line per unit and the summary
  std::ostream& err;   // prompts and progress
  // Set by Ctrl-C: the batch ends after the current unit.
  const volatile std::sig_atomic_t* stop = nullptr;
  // The power-cycle prompt of a configuration run on a real kit; true once done.
  std::function<bool(const std::string& prompt)> askPowerCycle;
};

// Polls for an encoder with --auto-detect: this many connect attempts, one a second.
constexpr int kDetectPolls = 120;
constexpr uint32_t kDetectIntervalMs = 1000;

// The exit status: 0 when every unit passed, 1 when one failed or the batch could not go on, 2 for
// bad usage found before the first unit.
int RunBatch(const Options& options, BatchIo& io);

}  // namespace enc::cli
