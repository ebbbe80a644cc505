/*
 * Turns typed numbers into plans that hold the register value and the texts the fields show. Input
 * beyond a limit is moved to that limit instead of being refused. The limit functions give the
 * ranges of the same fields, using the same constants and family profile, so a changed bound
 * reaches both.
 */
#include "rules/parameter_plans.h"

#include <algorithm>
#include <string>

#include "rules/numbers.h"

namespace enc {

namespace {

FieldLimits Whole(int64_t lowest, int64_t highest) {
  return {static_cast<double>(lowest), static_cast<double>(highest)};
}

uint16_t FactorRegister(double factor) {
  // 65536 does not fit in sixteen bits, so it is written as 0; other factors lose their fraction
  // here.
  return factor == limits::kHighestFactor ? 0 : static_cast<uint16_t>(static_cast<uint32_t>(factor));
}

// Keeps the exact factor beside its whole part: 16666.67 is kept as it is, while whole and the
// register value become 16666.
FactorPlan Factor(double factor) {
  FactorPlan p;
  p.factor = factor;
  p.whole = static_cast<uint32_t>(factor);
  p.registerValue = FactorRegister(factor);
  return p;
}

}  // namespace

std::optional<FieldLimits> ResolutionLimits(const FamilyProfile& family) {
  if (family.Linear()) return FieldLimits{family.scale.lowerUm, family.scale.upperUm};
  if (family.highestPulses > 0) return Whole(limits::kLowestPulses, family.highestPulses);
  return std::nullopt;
}

std::optional<FieldLimits> FactorLimits(const FamilyProfile& family) {
  if (!family.Linear()) return std::nullopt;
  return Whole(limits::kLowestFactor, limits::kHighestFactor);
}

std::optional<FieldLimits> HysteresisLimits(const FamilyProfile& family) {
  if (!family.hysteresis) return std::nullopt;
  return Whole(limits::kLowestHysteresis, limits::kHighestHysteresis);
}

RotaryResolutionPlan PlanRotaryResolution(const FamilyProfile& family, int64_t typed) {
  RotaryResolutionPlan p;
  const int64_t highest = family.highestPulses;
  if (typed >= highest) {
    // The register value is set to 0 outright, which suits a highest of 16384 pulses, where the
    // 65536 counts need a seventeenth bit. Typing exactly the highest value also sets showLimit.
    p = {highest, static_cast<uint32_t>(4 * highest), 0, true};
  } else if (typed < limits::kLowestPulses) {
    p.pulses = limits::kLowestPulses;
    p.counts = 4 * limits::kLowestPulses;
    p.registerValue = static_cast<uint16_t>(p.counts);
    p.showLimit = true;
  } else {
    p.pulses = typed;
    // For example, 1024 pulses give 4096 counts, and the register takes 4096 unchanged.
    p.counts = static_cast<uint32_t>(4 * typed);
    p.registerValue = static_cast<uint16_t>(p.counts);
  }
  return p;
}

TwoWireResolutionPlan PlanTwoWireResolution(const FamilyProfile& family, int64_t typed) {
  TwoWireResolutionPlan p;
  // std::clamp needs its bounds in order, so the family's highestPulses must be at least 1 here.
  p.pulses = std::clamp(typed, limits::kLowestPulses, family.highestPulses);
  p.showLimit = p.pulses != typed;
  p.v = static_cast<uint32_t>(4 * p.pulses) - 1;
  // The bounds on v are 16384 and 32768 pulses, the same as in RpmClassEntries. Typing 20000 gives
  // v = 79999 and class 0x20, which goes with a list of two entries.
  p.speedClass = p.v <= 65535 ? 0x40 : p.v <= 131071 ? 0x20 : 0x00;
  return p;
}

FactorPlan PlanFactorForResolution(const FamilyProfile& family, double um) {
  const LinearScale& s = family.scale;
  FactorPlan p;
  // Resolution and factor run in opposite directions: the coarsest resolution takes the lowest
  // factor. At a bound the profile's own text is shown instead of a computed one.
  if (um >= s.upperUm) {
    p = Factor(limits::kLowestFactor);
    p.resolutionText = s.upperText;
  } else if (um <= s.lowerUm) {
    p = Factor(limits::kHighestFactor);
    p.resolutionText = s.lowerText;
  } else {
    p = Factor(s.lengthUm / um);
    p.resolutionText = FormatFixed(um, 4, 8);
  }
  // Shows the whole part, since that is what the register receives.
  p.factorText = std::to_string(p.whole);
  return p;
}

FactorPlan PlanFactor(const FamilyProfile& family, int64_t typed) {
  const LinearScale& s = family.scale;
  FactorPlan p;
  if (typed < limits::kLowestFactor) {
    p = Factor(limits::kLowestFactor);
    p.factorText = std::to_string(limits::kLowestFactor);
    p.resolutionText = s.upperText;
  } else if (typed > limits::kHighestFactor) {
    p = Factor(limits::kHighestFactor);
    p.factorText = std::to_string(limits::kHighestFactor);
    p.resolutionText = s.lowerText;
  } else {
    p = Factor(static_cast<double>(typed));
    // Dividing cannot meet zero, as the factor is at least 4 in this branch.
    p.resolutionText = FormatFixed(s.lengthUm / p.factor, 4, 8);
  }
  return p;
}

uint32_t PlanHysteresis(int64_t typed) {
  // Clamped before the cast, so a negative entry becomes 0 and not a huge unsigned number.
  return static_cast<uint32_t>(
      std::clamp<int64_t>(typed, limits::kLowestHysteresis, limits::kHighestHysteresis));
}

}  // namespace enc
