/*
 * Checks how numbers are turned into text and read back: fixed-point output, exchange of the
 * decimal mark, parsing of integers and decimals, and hex. Output uses one chosen mark, a comma by
 * default, while parsing takes either. The parsers return whether the text was a number and write
 * the value through their second argument.
 */
#include "rules/numbers.h"

#include <gtest/gtest.h>

#include <clocale>

namespace enc {
namespace {

TEST(Numbers, FixedPointTextsUseACommaAndEightSignificantDigits) {
  // The limit of eight significant digits comes before the padding: 12345678.9 becomes 12345679
  // and then gets four zeros. 5000 / 3 just fits, since 1666,6667 has eight digits.
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {1250.0, 4, "1250,0000"},
      {5000.0 / 65536, 4, "0,0763"},
      {2000.0 / 65536, 4, "0,0305"},
      {5000.0 / 3, 4, "1666,6667"},
      {1.0, 4, "1,0000"},
      {50.0, 2, "50,00"},
      {16660.0 / 5000, 4, "3,3320"},
      {0.0, 4, "0,0000"},
      {12345678.9, 4, "12345679,0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
}

// The English window writes a decimal point; rounding and the sign rule are the same.
TEST(Numbers, FixedPointTextsWithAPoint) {
  // A negative value that rounds to zero loses its sign, so -0.00001 gives 0.0000, while -1.5
  // keeps it.
  const std::pair<double, const char*> cases[] = {
      {1250.0, "1250.0000"}, {5000.0 / 65536, "0.0763"}, {-0.00001, "0.0000"}, {-1.5, "-1.5000"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatFixed(value, 4, 8, '.'), text) << value;
}

TEST(Numbers, DecimalMarksBetweenDigitsFollowTheLanguage) {
  // A comma or point counts as a decimal mark only with a digit on both sides. The comma in "RD71,
  // RD71X" is followed by a blank and the one in ",5" has nothing before it, so both stay.
  const struct {
    const char* text;
    char mark;
    const char* shown;
  } cases[] = {
      {"2,5000 m/s (125 KHz)", '.', "2.5000 m/s (125 KHz)"},
      {"10,000 m/s (12,50 KHz)", '.', "10.000 m/s (12.50 KHz)"},
      {"10.000 m/s (12.50 KHz)", ',', "10,000 m/s (12,50 KHz)"},
      {"0,0763", ',', "0,0763"},
      {"RD71, RD71X, GHD71", '.', "RD71, RD71X, GHD71"},
      {"5-30V (PP/LD)", '.', "5-30V (PP/LD)"},
      {",5", '.', ",5"},
      {"3000", '.', "3000"},
      {"", '.', ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithDecimalMark(c.text, c.mark), c.shown) << c.text;
}

TEST(Numbers, TheMachinesLocaleDoesNotMatter) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that old points to.
  std::string saved = old ? old : "C";
  // Where this locale is not installed the call gives null and nothing is checked.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    double v = 0;
    EXPECT_TRUE(TryParseDecimal("0,05", v));
    EXPECT_DOUBLE_EQ(v, 0.05);
  }
  // The locale belongs to the whole process, so leaving it changed would reach the tests that run
  // later.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Numbers, ParseIntegers) {
  // Blanks around the digits are accepted and a lone sign is not. A number too large for 64 bits
  // still counts as parsed and is held at INT64_MAX.
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"1024", true, 1024}, {"-3", true, -3},
      {" 7 ", true, 7},     {"", false, 0},
      {"1.5", false, 0},    {"abc", false, 0},
      {"+", false, 0},      {"99999999999999999999999", true, INT64_MAX},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(TryParseInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Either separator, whatever the window's language: the English window shows a point, the Italian
// one a comma, and a keyboard may offer either.
TEST(Numbers, ParseDecimalsWithACommaOrAPoint) {
  // One mark at most is allowed, so "1.2,3" is refused and not read as a grouped number, and a
  // mark alone has no digits to give a value.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"0,05", true, 0.05}, {"1250", true, 1250},     {"-1,5", true, -1.5}, {"1.5", true, 1.5},
      {"", false, 0},       {"1,2,3", false, 0},      {"x", false, 0},      {"1.2,3", false, 0},
      {"1.2.3", false, 0},  {"0.0763", true, 0.0763}, {".", false, 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(TryParseDecimal(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Numbers, Hex) {
  // Digits are upper case, without a prefix, and filled with zeros to the given width.
  EXPECT_EQ(Hex(0x1F40, 4), "1F40");
  EXPECT_EQ(Hex(0x6D, 2), "6D");
  EXPECT_EQ(Hex(0x23, 4), "0023");
}

}  // namespace
}  // namespace enc
