/*
 * Turns arbitrary bytes into text fit for output. ValidUtf8 walks the input with SequenceLength,
 * copying what is well formed and replacing the rest. Printable escapes control characters only
 * after that pass, so it can judge single bytes without decoding whole characters.
 */
#include "run/text.h"

#include <cstdint>
#include <cstdio>

namespace enc::run {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of text, 0 when there is none.
size_t SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Needs at least one byte, which the loop in ValidUtf8 ensures.
  const uint8_t b0 = byte(0);
  if (b0 < 0x80) return 1;
  size_t len = 0;
  uint8_t low = 0x80;  // range of the second byte, which rules out overlongs and surrogates
  uint8_t high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so a cut sequence is rejected before its missing bytes are read.
  if (text.size() < len || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t len = SequenceLength(text);
    if (len == 0) {
      out += kReplacement;
      // Only one byte is dropped, so a valid character after a broken sequence survives: E2 82 41
      // becomes two replacements and "A".
      text.remove_prefix(1);
    } else {
      out += text.substr(0, len);
      text.remove_prefix(len);
    }
  }
  return out;
}

std::string Printable(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto b = static_cast<uint8_t>(valid[i]);
    char escape[8] = {};
    if (b == '\n' || b == '\r' || b == '\t') {
      std::snprintf(escape, sizeof escape, "\\%c", b == '\n' ? 'n' : b == '\r' ? 'r' : 't');
    } else if (b < 0x20 || b == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
    } else if (b == 0xC2 && i + 1 < valid.size() && static_cast<uint8_t>(valid[i + 1]) < 0xA0) {
      // U+0080 to U+009F, the second set of control characters (0xC2 0x80..0x9F).
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<uint8_t>(valid[++i]));
    }
    if (escape[0] != 0) {
      out += escape;
    } else {
      out += valid[i];
    }
  }
  return out;
}

}  // namespace enc::run
