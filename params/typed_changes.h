// The parameter changes with their values given, for callers that are no operator: apply-set, the
// batch and scripts. Each paints the field as the operator's own change would (the value, then
// what the plan shows), runs the same change with its read-back, and returns its outcome: OK only
// when the encoder holds what was written, else the reason. Nothing is typed into a field and
// parsed again.
#pragma once

#include <cstdint>

#include "form/change_outcome.h"
#include "form/parameter_rows.h"

namespace enc {

struct Station;

// Resolution in pulses per revolution (the rotary kinds), as Enter in Edit2 applies it.
ChangeOutcome ChangeResolution(Station& st, int64_t pulses);
// Interpolation factor of the linear kinds, as Enter in Edit7 applies it.
ChangeOutcome ChangeInterpolation(Station& st, int64_t factor);
// The number of a parameter typed into its field (resolution, interpolation, hysteresis), as Enter
// applies it.
ChangeOutcome ChangeNumber(Station& st, ParameterKey key, int64_t value);
// Entry `index` of a parameter chosen from a list (direction, index length, output, speed), as
// choosing it applies it; choosing the entry already chosen applies it again.
ChangeOutcome ChangeChoice(Station& st, ParameterKey key, int index);
// Hysteresis of the two-wire kind, as Enter in Edit6 applies it.
ChangeOutcome ChangeHysteresis(Station& st, int64_t hysteresis);
// The index position at the shaft's present position, as Button3 sets it.
ChangeOutcome ChangeIndexPosition(Station& st);

}  // namespace enc
