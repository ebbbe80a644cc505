// A snapshot of every control's state: the common language of tests, the command-line tool's
// JSON output and bug reports.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace enc {

class TForm1;

// {"Name": {"kind":..., "text":..., "visible":..., "enabled":..., ...}, ...} in the window's order.
nlohmann::ordered_json ControlsSnapshot(const TForm1& form);

// The snapshot as one line of JSON text, valid UTF-8 whatever the controls hold (bytes that are no
// UTF-8 become U+FFFD).
std::string ControlsJson(const TForm1& form);

}  // namespace enc
