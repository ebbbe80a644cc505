#include "rules/live_speed.h"

namespace enc {

namespace {
constexpr double kTwa83PoleMetres = 5000e-6;  // the length one interpolation period spans
constexpr double kTwa61PoleMetres = 2000e-6;
}  // namespace

PositionScale ScaleOf(ModelKind kind, uint32_t pulseResolution, int32_t twoWireResolution) {
  PositionScale s;
  if (kind == ModelKind::KindRF71) {
    s.period = pulseResolution / 4;  // counts per turn, shown as pulses
  } else if (IsLinear(kind)) {
    s.period = pulseResolution;
    s.linear = true;
    s.metresPerPeriod = IsTwa83(kind) ? kTwa83PoleMetres : kTwa61PoleMetres;
  } else if (IsTwoWireKind(kind) && twoWireResolution > 0) {
    s.period = static_cast<uint32_t>(twoWireResolution);
  }
  return s;
}

int64_t UnwrappedSteps(int64_t from, int64_t to, uint32_t period) {
  int64_t steps = to - from;
  if (period == 0) return steps;
  const int64_t p = period;
  steps %= p;
  if (steps > p / 2) steps -= p;
  if (steps < -p / 2) steps += p;
  return steps;
}

bool SpeedBetween(const PositionSample& a, const PositionSample& b, const PositionScale& scale,
                  double& speed) {
  if (!a.ok || !b.ok || scale.period == 0 || b.timeMs <= a.timeMs) return false;
  const double periods =
      static_cast<double>(UnwrappedSteps(a.position, b.position, scale.period)) / scale.period;
  const double seconds = static_cast<double>(b.timeMs - a.timeMs) / 1000.0;
  speed = scale.linear ? periods * scale.metresPerPeriod / seconds : periods * 60.0 / seconds;
  return true;
}

}  // namespace enc
