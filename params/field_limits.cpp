#include "params/field_limits.h"

#include "form/parameter_rows.h"
#include "form/station.h"
#include "params/parameters.h"
#include "rules/numbers.h"

namespace enc {

namespace limits {

LinearLimits LinearLimitsOf(ModelKind kind) {
  // Every kind but the linear ones reads as the shorter scale, as before the table held it.
  const FamilyProfile& family = ProfileOf(kind);
  const LinearScale& s =
      family.Linear() ? family.scale : ProfileOf(ModelKind::KindTWA61N).scale;
  return {s.lengthUm, s.upperUm, s.lowerUm, s.upperText, s.lowerText};
}

}  // namespace limits

std::optional<FieldLimits> LimitsOf(const Station& st, const Edit& field) {
  const ParameterRow* row = RowOfField(field.Name());
  if (row == nullptr || row->limits == nullptr) return std::nullopt;
  return row->limits(Family(st));
}

}  // namespace enc
