// Text as encoder-cli prints it: whatever bytes a field or serial number holds, the JSON stays
// UTF-8 and a summary line stays one readable line.
#include "run/text.h"

#include <gtest/gtest.h>

#include <string>

namespace enc::run {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(CliText, InvalidSequencesBecomeTheReplacementCharacter) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"1024", "1024"},
      {"\xC2\xB5m", "\xC2\xB5m"},                // µm stays
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // €, three bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes
      {"12\xFF"
       "3",
       "12" + kFffd + "3"},  // a byte that is never UTF-8
      {"\x80", kFffd},       // a stray continuation byte
      {"\xC3", kFffd},       // cut at the end
      {"\xC3"
       "A",
       kFffd + "A"},                                        // cut by an ASCII letter
      {"\xC0\xAF", kFffd + kFffd},                          // overlong '/'
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},              // overlong in three bytes
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

TEST(CliText, SummaryLinesEscapeControlCharacters) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Resolution: 1024", "Resolution: 1024"},
      {"12\n34", "12\\n34"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1B[2J", "\\x1B[2J"},
      {"del\x7F", "del\\x7F"},
      {"\xC2\x85next", "\\u0085next"},  // the C1 line break
      {"\xC2\xA0"
       "nbsp",
       "\xC2\xA0"
       "nbsp"},  // U+00A0 is text
      {"\xFF\n", kFffd + "\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace enc::run
