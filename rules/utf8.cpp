/*
 * Checks text sequence by sequence: the lead byte sets the length, and the decoded value then
 * decides whether the form is allowed.
 */
#include "rules/utf8.h"

#include <cstdint>

namespace enc {

size_t Utf8SequenceLength(std::string_view text, size_t at) {
  // The caller must pass at below text.size(); IsValidUtf8 does so through its loop condition.
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  size_t more = 0;
  uint32_t cp = 0;
  // C0 and C1 could only start overlong forms, so the range begins at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (at + more >= text.size()) return 0;
  for (size_t k = 1; k <= more; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  constexpr uint32_t lowest[] = {0, 0x80, 0x800, 0x10000};
  // E0 80 80 passes the byte checks but decodes to 0, below 0x800, and is refused.
  if (cp < lowest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return more + 1;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace enc
