// Text as encoder-cli prints it: typed fields and serial numbers may hold any bytes, the output
// must stay readable text.
#pragma once

#include <string>
#include <string_view>

namespace enc::run {

// The text with every byte sequence that is not UTF-8 (stray continuation bytes, cut sequences,
// overlong forms, surrogates, beyond U+10FFFF) replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// ValidUtf8, with control characters written as escapes ("\n", "\t", "\x1B", "\u0085"), for one
// line of the summary.
std::string Printable(std::string_view text);

}  // namespace enc::run
