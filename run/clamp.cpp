#include "run/clamp.h"

#include <cstdio>

#include "form/station.h"
#include "params/parameters.h"
#include "form/parameter_rows.h"
#include "rules/numbers.h"

namespace enc::run {

namespace {

// A limit as the window writes numbers: whole numbers plain, others with the decimal separator of
// the window's language.
std::string LimitText(const Station& st, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return InWindowNotation(st, buf);
}

}  // namespace

std::string Clamp::Why() const {
  if (italian) return typed + (above ? " supera il massimo di " : " è sotto il minimo di ") + what;
  return typed + " is " + (above ? "above the largest " : "below the smallest ") + what;
}

std::optional<Clamp> ClampOf(const Station& st, const Edit& field, const std::string& typed) {
  const ParameterRow* row = RowOfField(field.Name());
  if (row == nullptr || row->limits == nullptr) return std::nullopt;
  const std::optional<FieldLimits> limits = row->limits(Family(st));
  if (!limits) return std::nullopt;
  // A linear sensor's length in µm is a decimal; every other number is whole.
  const bool decimal = *row->linearSetKey != '\0' && Family(st).Linear();
  double value = 0;
  if (decimal) {
    if (!TryParseDecimal(typed, value)) return std::nullopt;
  } else {
    int64_t whole = 0;
    if (!TryParseInt(typed, whole)) return std::nullopt;
    value = static_cast<double>(whole);
  }
  if (value >= limits->lowest && value <= limits->highest) return std::nullopt;
  Clamp c;
  c.typed = typed;
  c.above = value > limits->highest;
  c.limit = LimitText(st, c.above ? limits->highest : limits->lowest);
  c.italian = InItalian(st);
  c.what = c.italian ? row->limited.it : row->limited.en;
  return c;
}

}  // namespace enc::run
