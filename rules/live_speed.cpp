/*
 * Turns polled positions into a speed. ScaleOf finds how many shown steps make one period for a
 * kind, and SpeedBetween divides the unwrapped step count by that period and by the elapsed time.
 * Nothing is kept between calls.
 */
#include "rules/live_speed.h"

#include "rules/family_profile.h"

namespace enc {

PositionScale ScaleOf(ModelKind kind, uint32_t pulseResolution, int32_t twoWireResolution) {
  PositionScale s;
  const FamilyProfile& family = ProfileOf(kind);
  switch (family.resolution) {
    case ResolutionRule::RotaryPulses:
      // Counts per turn, shown as pulses.
      s.period = pulseResolution >> family.shownPositionShift;
      break;
    case ResolutionRule::LinearFactor:
      s.period = pulseResolution;
      s.linear = true;
      s.metresPerPeriod = family.scale.lengthUm / 1e6;  // one interpolation period
      break;
    case ResolutionRule::TwoWirePulses:
      if (twoWireResolution > 0) s.period = static_cast<uint32_t>(twoWireResolution);
      break;
    case ResolutionRule::None: break;
  }
  return s;
}

int64_t UnwrappedSteps(int64_t from, int64_t to, uint32_t period) {
  int64_t steps = to - from;
  if (period == 0) return steps;
  const int64_t p = period;
  // With a period of 1000, going from 990 to 10 gives -980; that is below -500, so 1000 is added
  // and the result is 20 steps forward.
  steps %= p;
  if (steps > p / 2) steps -= p;
  if (steps < -p / 2) steps += p;
  return steps;
}

bool SpeedBetween(const PositionSample& a, const PositionSample& b, const PositionScale& scale,
                  double& speed) {
  // The time check also keeps the divisor below above zero.
  if (!a.ok || !b.ok || scale.period == 0 || b.timeMs <= a.timeMs) return false;
  const double periods =
      static_cast<double>(UnwrappedSteps(a.position, b.position, scale.period)) / scale.period;
  const double seconds = static_cast<double>(b.timeMs - a.timeMs) / 1000.0;
  // For example, 20 steps of 1000 in 100 ms are 0.02 turns, so 12 rpm.
  speed = scale.linear ? periods * scale.metresPerPeriod / seconds : periods * 60.0 / seconds;
  return true;
}

}  // namespace enc
