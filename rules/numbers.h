// Number texts as the operator sees them: decimal comma, fixed-point texts, whatever the machine's
// locale is.
#pragma once

#include <cstdint>
#include <string>

namespace enc {

// Whole number with optional blanks around and an optional sign. Numbers beyond 64 bits saturate.
bool TryParseInt(const std::string& text, int64_t& value);
// Decimal number with a comma as decimal separator (optional exponent).
bool TryParseDecimal(const std::string& text, double& value);
// Fixed-point text with the given decimals after rounding to `precision` significant digits, with a
// decimal comma ("1250,0000", "0,0763").
std::string FormatFixed(double value, int decimals, int precision = 8);
// Upper-case hexadecimal with at least `digits` digits.
std::string Hex(uint32_t value, int digits);

}  // namespace enc
