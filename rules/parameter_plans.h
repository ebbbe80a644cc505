// The plans of the parameter changes: from a typed value to what is written and what the fields
// show, with the limits the window keeps. Plain arithmetic: no link, no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rules/family_profile.h"

namespace enc {

// The range a number field takes.
struct FieldLimits {
  double lowest;
  double highest;
};

namespace limits {

// Pulses per revolution typed as the resolution of the rotary kinds; the largest is the family's.
constexpr int64_t kLowestPulses = 1;
constexpr int64_t kRf71HighestPulses = 16384;     // counts 65536, register value 0
constexpr int64_t kTwoWireHighestPulses = 65536;  // v = 262143

// Interpolation factor of the linear kinds.
constexpr int64_t kLowestFactor = 4;
constexpr int64_t kHighestFactor = 65536;  // register value 0

// Hysteresis of the two-wire kind.
constexpr int64_t kLowestHysteresis = 0;
constexpr int64_t kHighestHysteresis = 252;

}  // namespace limits

// The limits of each number for a family; nullopt where the family takes no such number.
std::optional<FieldLimits> ResolutionLimits(const FamilyProfile& family);  // pulses or µm
std::optional<FieldLimits> FactorLimits(const FamilyProfile& family);
std::optional<FieldLimits> HysteresisLimits(const FamilyProfile& family);

// Resolution of the rotary pulse-link kind: 4 counts a pulse in register 0x8046, 65536 as 0.
struct RotaryResolutionPlan {
  int64_t pulses = 0;         // within the limits
  uint32_t counts = 0;
  uint16_t registerValue = 0;
  bool showLimit = false;     // the field is rewritten to show `pulses`
};
RotaryResolutionPlan PlanRotaryResolution(const FamilyProfile& family, int64_t typed);

// Resolution of the two-wire kind: v = 4n - 1 over three registers, and the speed class that
// resolution allows.
struct TwoWireResolutionPlan {
  int64_t pulses = 0;
  uint32_t v = 0;
  uint8_t speedClass = 0;  // bits 5-6 of register 0x0E
  bool showLimit = false;
};
TwoWireResolutionPlan PlanTwoWireResolution(const FamilyProfile& family, int64_t typed);

// Interpolation factor of a linear sensor, from a resolution in µm or a typed factor. Texts are in
// the stored notation (a decimal comma); empty where the field keeps what was typed.
struct FactorPlan {
  double factor = 0;           // F; from a resolution L / R, not always whole
  uint32_t whole = 0;          // what the encoder counts: F without its fraction
  uint16_t registerValue = 0;  // 65536 as 0
  std::string resolutionText;  // for the resolution field
  std::string factorText;      // for the factor field
};
FactorPlan PlanFactorForResolution(const FamilyProfile& family, double um);
FactorPlan PlanFactor(const FamilyProfile& family, int64_t typed);

// Hysteresis of the two-wire kind, within its limits.
uint32_t PlanHysteresis(int64_t typed);

}  // namespace enc
