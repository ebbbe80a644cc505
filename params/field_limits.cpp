#include "params/field_limits.h"

#include "form/station.h"
#include "params/parameters.h"
#include "rules/numbers.h"

namespace enc {

namespace limits {

LinearLimits LinearLimitsOf(ModelKind kind) {
  if (IsTwa83(kind)) return {5000, 1250, 0.0763, "1250,0000", "0,0763"};
  return {2000, 500, 0.03052, FormatFixed(500, 4), "0,03052"};
}

}  // namespace limits

std::optional<FieldLimits> LimitsOf(const Station& st, const Edit& field) {
  const TForm1& f = st.form;
  const ModelKind kind = st.enc.Kind;
  const auto whole = [](int64_t lowest, int64_t highest) {
    return FieldLimits{static_cast<double>(lowest), static_cast<double>(highest)};
  };
  if (&field == &f.Edit2) {
    if (kind == ModelKind::KindRF71) {
      return whole(limits::kLowestPulses, limits::kRf71HighestPulses);
    }
    if (IsTwoWireKind(kind)) {
      return whole(limits::kLowestPulses, limits::kTwoWireHighestPulses);
    }
    if (IsLinear(kind)) {
      const limits::LinearLimits lim = limits::LinearLimitsOf(kind);
      return FieldLimits{lim.lower, lim.upper};
    }
  }
  if (&field == &f.Edit7 && IsLinear(kind)) {
    return whole(limits::kLowestFactor, limits::kHighestFactor);
  }
  if (&field == &f.Edit6 && IsTwoWireKind(kind)) {
    return whole(limits::kLowestHysteresis, limits::kHighestHysteresis);
  }
  return std::nullopt;
}

}  // namespace enc
