/*
 * Decides whether a number typed into an edit box falls outside that box's limits. ClampOf returns
 * nothing when the box has no limits, the text is not a number or the value lies within them, both
 * ends included; otherwise it fills a Clamp, which Why words as a sentence.
 */
#include "cli/clamp.h"

#include <cstdio>

#include "params/parameters.h"
#include "rules/model_kind.h"
#include "rules/numbers.h"

namespace enc::cli {

namespace {

// A limit as the window writes numbers: whole numbers plain, others with a decimal comma.
std::string LimitText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  std::string s = buf;
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

}  // namespace

std::string Clamp::Why() const {
  return typed + " is " + (above ? "above the largest " : "below the smallest ") + what;
}

std::optional<Clamp> ClampOf(const Station& st, const Edit& field, const std::string& typed) {
  const std::optional<FieldLimits> limits = LimitsOf(st, field);
  if (!limits) return std::nullopt;
  const TForm1& f = st.form;
  // Boxes are told apart by address, so field must be the form's own Edit: a copy would be read as
  // a whole number and named a resolution.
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
  c.limit = LimitText(c.above ? limits->highest : limits->lowest);
  c.what = &field == &f.Edit7   ? "interpolation factor"
           : &field == &f.Edit6 ? "hysteresis"
                                : "resolution";
  return c;
}

}  // namespace enc::cli
