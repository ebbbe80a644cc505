// Serial numbers for unit after unit: a template with one counter group, "SN{0000}" with the
// counter at 17 gives SN0017, SN0018, ...
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace enc::production {

struct SerialTemplate {
  std::string prefix;
  std::string suffix;
  int width = 0;  // digits of the counter, zero-padded
};

// The template, or why the text is none: it must hold exactly one group of braces with only zeros
// in it.
Result<SerialTemplate> ParseSerialTemplate(const std::string& text);

// False when the counter needs more digits than the group has: a wider serial would not be one of
// the series.
bool FormatSerial(const SerialTemplate& t, uint64_t counter, std::string& out);

}  // namespace enc::production
