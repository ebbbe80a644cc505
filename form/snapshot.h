// A snapshot of every control's state: the common language of tests, the command-line tool's
// JSON output and bug reports.
#pragma once

#include <string>

namespace enc {

class TForm1;
class JsonWriter;

// Writes {"Name": {"kind":..., "text":..., "visible":..., "enabled":..., ...}, ...}.
void WriteControlsJson(const TForm1& form, JsonWriter& out);
std::string ControlsJson(const TForm1& form);

}  // namespace enc
