// The limits the parameter page puts on typed numbers (the plans in rules/ keep them) and the
// scale of the linear kinds in the shape the older callers read it.
#pragma once

#include <cstdint>
#include <string>

#include "rules/model_kind.h"
#include "rules/parameter_plans.h"

namespace enc::limits {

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
