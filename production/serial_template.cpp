/*
 * Splits a template around its brace group and later puts a counter between the parts:
 * "SN{0000}-A" gives "SN", width 4 and "-A", and counter 17 then makes "SN0017-A".
 */
#include "production/serial_template.h"

namespace enc::production {

Result<SerialTemplate> ParseSerialTemplate(const std::string& text) {
  using Failed = Result<SerialTemplate>;
  const size_t open = text.find('{');
  const size_t close = text.find('}');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return Failed::Fail(Reason("'" + text + "' has no counter group like {0000}"));
  }
  // A further brace lies after the group or, as in "{0{0}", inside it; with no second '{' find
  // gives npos, which is never below close.
  if (text.find_first_of("{}", close + 1) != std::string::npos ||
      text.find('{', open + 1) < close) {
    return Failed::Fail(Reason("'" + text + "' has more than one counter group"));
  }
  const std::string digits = text.substr(open + 1, close - open - 1);
  if (digits.empty() || digits.find_first_not_of('0') != std::string::npos) {
    return Failed::Fail(
        Reason("the counter group of '" + text + "' holds something else than zeros"));
  }
  SerialTemplate out;
  out.prefix = text.substr(0, open);
  out.suffix = text.substr(close + 1);
  out.width = static_cast<int>(digits.size());
  return out;
}

bool FormatSerial(const SerialTemplate& t, uint64_t counter, std::string& out) {
  std::string n = std::to_string(counter);
  // With width 4, 9999 fits and 10000 is refused with `out` untouched; this also keeps the
  // subtraction below from wrapping.
  if (n.size() > static_cast<size_t>(t.width)) return false;
  n.insert(0, static_cast<size_t>(t.width) - n.size(), '0');
  out = t.prefix + n + t.suffix;
  return true;
}

}  // namespace enc::production
