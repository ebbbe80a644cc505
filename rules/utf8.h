// UTF-8 as the files and the terminal need it: well-formed sequences only.
#pragma once

#include <cstddef>
#include <string_view>

namespace enc {

// Bytes of the well-formed UTF-8 sequence that starts at text[at] (no overlong forms, surrogates or
// values past U+10FFFF); 0 when none starts there.
size_t Utf8SequenceLength(std::string_view text, size_t at);

// True when the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace enc
