// The live position as a plot or a script sees it: one sample per poll, and the speed between
// consecutive polls, with a wrap of the shown position taken as the short way round.
#pragma once

#include <cstdint>

#include "rules/model_kind.h"

namespace enc {

struct PositionSample {
  int64_t timeMs = 0;
  bool ok = false;       // false: the poll failed, there is no position
  int64_t position = 0;  // as the position field shows it
  bool hasSpeed = false;
  double speed = 0;  // rpm for the rotary kinds, m/s for the linear kinds
};

// What a step of the shown position stands for, for a kind and the resolution it holds.
struct PositionScale {
  uint32_t period = 0;         // the shown position wraps here; 0: not known, no speed
  bool linear = false;         // speed in m/s, else rpm
  double metresPerPeriod = 0;  // linear kinds: one pole length
};

PositionScale ScaleOf(ModelKind kind, uint32_t pulseResolution, int32_t twoWireResolution);

// Steps from one shown position to the next, a wrap counted as the short way round.
int64_t UnwrappedSteps(int64_t from, int64_t to, uint32_t period);

// The speed from a to b; false when it cannot be told (no scale, a failed poll, no time between).
bool SpeedBetween(const PositionSample& a, const PositionSample& b, const PositionScale& scale,
                  double& speed);

}  // namespace enc
