/*
 * Parses and formats numbers for the fields and lists. The parsers trim the text, check its
 * characters and write the result only on success, so a refused text leaves the caller's value
 * alone. FormatFixed and WithDecimalMark set the decimal mark after the digits are made.
 */
#include "rules/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace enc {

namespace {
// Drops blanks and tabs only; a line break stays and makes the parsers refuse the text.
std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}
}  // namespace

bool TryParseInt(const std::string& text, int64_t& value) {
  const std::string t = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i >= t.size()) return false;
  int64_t v = 0;
  bool saturated = false;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    // Below this bound another digit still fits, as v * 10 + 9 stays in range. After saturation
    // the loop goes on, so that a later letter is still refused.
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) {
      saturated = true;
    } else {
      v = v * 10 + (t[i] - '0');
    }
  }
  if (saturated) v = std::numeric_limits<int64_t>::max();
  // v is at most the 64-bit maximum, so negating it cannot overflow; a saturated negative number
  // ends one above the minimum.
  value = negative ? -v : v;
  return true;
}

bool TryParseDecimal(const std::string& text, double& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  // Only digits, one separator, sign and exponent are accepted; the separator becomes the C
  // locale's point.
  std::string c;
  int separators = 0;
  bool digits = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char ch = t[i];
    if (ch >= '0' && ch <= '9') {
      digits = true;
      c.push_back(ch);
    } else if (ch == ',' || ch == '.') {
      if (++separators > 1) return false;
      c.push_back('.');
    } else if (ch == '+' || ch == '-' || ch == 'e' || ch == 'E') {
      c.push_back(ch);
    } else {
      return false;
    }
  }
  if (!digits) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(c.c_str(), &end);
  // The character filter lets texts such as "1-2" or "1e" through; strtod stops early on them and
  // the end check refuses them. "1e999" becomes infinite and is refused too.
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FormatFixed(double value, int decimals, int precision, char mark) {
  // Round to `precision` significant digits first, as a fixed-point format of that precision does.
  char buf[64];
  // The exponent form has one digit before the point, hence precision - 1. At precision 8,
  // 123456.78125 becomes 123456.78, and four decimals then show 123456.7800.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
  double rounded = std::strtod(buf, nullptr);
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
  std::string s = buf;
  if (s.size() > 1 && s[0] == '-') {
    // "-0,0000" reads as 0.
    bool allZero = true;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] != '0' && s[i] != '.') allZero = false;
    }
    if (allZero) s.erase(0, 1);
  }
  for (char& ch : s) {
    if (ch == '.') ch = mark;
  }
  return s;
}

std::string WithDecimalMark(std::string text, char mark) {
  const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // Starting at 1 and testing i + 1 keeps both neighbours inside the text, and an empty text skips
  // the loop.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if ((text[i] == ',' || text[i] == '.') && digit(i - 1) && digit(i + 1)) text[i] = mark;
  }
  return text;
}

std::string Hex(uint32_t value, int digits) {
  // The buffer holds up to 15 characters, so a larger minimum width would be cut.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

}  // namespace enc
