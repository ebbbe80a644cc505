// The limits the parameter page puts on typed numbers: the clamping code and LimitsOf share them.
#pragma once

#include <cstdint>
#include <string>

#include "rules/model_kind.h"

namespace enc::limits {

// Pulses per revolution typed into Edit2 by the rotary kinds.
constexpr int64_t kLowestPulses = 1;
constexpr int64_t kRf71HighestPulses = 16384;     // counts 65536, register value 0
constexpr int64_t kTwoWireHighestPulses = 65536;  // v = 262143

// Interpolation factor of the linear kinds (Edit7).
constexpr int64_t kLowestFactor = 4;
constexpr int64_t kHighestFactor = 65536;  // register value 0

// Hysteresis of the two-wire kind (Edit6).
constexpr int64_t kLowestHysteresis = 0;
constexpr int64_t kHighestHysteresis = 252;

// Resolution R in µm and interpolation factor F of the linear kinds: R = L / F.
struct LinearLimits {
  double length;  // L in µm
  double upper;   // largest resolution, factor 4
  double lower;   // smallest resolution, factor 65536
  // In the notation of stored texts (a decimal comma); InWindowNotation shows them.
  std::string upperText;
  std::string lowerText;
};
LinearLimits LinearLimitsOf(ModelKind kind);

}  // namespace enc::limits
