#include "run/clamp.h"

#include <cstdio>

#include "form/station.h"
#include "params/parameters.h"
#include "rules/model_kind.h"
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
  const std::optional<FieldLimits> limits = LimitsOf(st, field);
  if (!limits) return std::nullopt;
  const TForm1& f = st.form;
  const bool decimal = &field == &f.Edit2 && IsLinear(st.enc.Kind);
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
  c.italian = LanguageChoice(st) == 1;
  c.what = &field == &f.Edit7   ? (c.italian ? "fattore di interpolazione" : "interpolation factor")
           : &field == &f.Edit6 ? (c.italian ? "isteresi" : "hysteresis")
                                : (c.italian ? "risoluzione" : "resolution");
  return c;
}

}  // namespace enc::run
