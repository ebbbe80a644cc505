// Number texts as the operator sees them: a decimal point in the English window, a decimal comma in
// the Italian one, whatever the machine's locale is. Texts that are stored or compared (parameter
// sets, the speed list as the rules build it) keep the comma whatever the language.
#pragma once

#include <cstdint>
#include <string>

namespace enc {

// Whole number with optional blanks around and an optional sign. Numbers beyond 64 bits saturate.
bool TryParseInt(const std::string& text, int64_t& value);
// Decimal number with a comma or a point as decimal separator, at most one of them (optional
// exponent): an operator types what the window shows, or what the keyboard offers.
bool TryParseDecimal(const std::string& text, double& value);
// Fixed-point text with the given decimals after rounding to `precision` significant digits, with
// `mark` as decimal separator ("1250,0000", "0.0763").
std::string FormatFixed(double value, int decimals, int precision = 8, char mark = ',');
// The text with every decimal separator (a comma or a point between two digits) written as `mark`:
// "2,5000 m/s (125 KHz)" in the English window reads "2.5000 m/s (125 KHz)". Commas and points that
// are no decimal separators ("RD71, RD71X") stay.
std::string WithDecimalMark(std::string text, char mark);
// Upper-case hexadecimal with at least `digits` digits.
std::string Hex(uint32_t value, int digits);

}  // namespace enc
