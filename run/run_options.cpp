/*
 * Classifies actions by their kind alone; no session is needed.
 */
#include "run/run_options.h"

namespace enc::run {

bool IsServiceAction(ActionKind kind) {
  switch (kind) {
    case ActionKind::Configure:
    case ActionKind::Calibrate:
    case ActionKind::Dump:
    case ActionKind::AbVtop:
    case ActionKind::MainFilter:
    case ActionKind::SaveTwoWire:
      return true;
    // A kind newly added to the enum counts as non-service until it is listed above.
    default:
      return false;
  }
}

// The kind is tested first because parameter defaults to Resolution and would otherwise pass for a
// real choice.
const ParameterRow* RowOfAction(const Action& action) {
  return action.kind == ActionKind::SetParameter ? &RowOf(action.parameter) : nullptr;
}

}  // namespace enc::run
