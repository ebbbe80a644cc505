/*
 * One fixed table ties action kinds to parameter keys; callers walk it whole or look up a row by
 * kind.
 */
#include "run/parameter_actions.h"

namespace enc::run {

namespace {

constexpr ParameterAction kActions[] = {
    {ActionKind::SetResolution, ParameterKey::Resolution, true},
    {ActionKind::SetInterpolation, ParameterKey::Interpolation, true},
    {ActionKind::SetDirection, ParameterKey::Direction, true},
    {ActionKind::SetIndexLength, ParameterKey::IndexLength, true},
    {ActionKind::SetIndexPosition, ParameterKey::IndexPosition, false},
    {ActionKind::SetOutput, ParameterKey::Output, true},
    {ActionKind::SetSpeed, ParameterKey::Speed, true},
    {ActionKind::SetHysteresis, ParameterKey::Hysteresis, true},
};

}  // namespace

// The span views an array of static storage, so it stays valid after the call.
std::span<const ParameterAction> ParameterActions() { return kActions; }

const ParameterRow* RowOfAction(ActionKind kind) {
  // No kind appears twice, so the first match is the only one: SetSpeed gives the row of
  // ParameterKey::Speed.
  for (const ParameterAction& a : kActions) {
    if (a.kind == kind) return &RowOf(a.key);
  }
  return nullptr;
}

}  // namespace enc::run
