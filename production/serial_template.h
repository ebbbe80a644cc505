// Serial numbers for unit after unit: a template with one counter group, "SN{0000}" with the
// counter at 17 gives SN0017, SN0018, ...
#pragma once

#include <cstdint>
#include <string>

namespace enc::production {

struct SerialTemplate {
  std::string prefix;
  std::string suffix;
  int width = 0;  // digits of the counter, zero-padded
};

// False with the reason unless the text holds exactly one group of braces with only zeros in it.
bool ParseSerialTemplate(const std::string& text, SerialTemplate& out, std::string& error);

// False when the counter needs more digits than the group has: a wider serial would not be one of
// the series.
bool FormatSerial(const SerialTemplate& t, uint64_t counter, std::string& out);

}  // namespace enc::production
