// Driver status texts and the one log line of every link failure.
#include <array>

#include "kit/kit_link.h"

namespace enc {

// Uses the status number as the index into the table, so the order of the texts is part of the
// contract: 0 gives "No error" and 2 gives "Error: device not found".
std::string StatusText(int64_t status) {
  static constexpr std::array<const char*, 19> kTexts = {
      "No error",
      "Error: invalid HANDLE",
      "Error: device not found",
      "Error: device not opened",
      "Error: I/O error",
      "Error: insufficient resources",
      "Error: invalid parameter",
      "Error: invalid baud rate",
      "Error: device not opened for erase",
      "Error: device not opened for write",
      "Error: failed to write device",
      "Error: EEPROM read failed",
      "Error: EEPROM write failed",
      "Error: EEPROM erase failed",
      "Error: EEPROM not present",
      "Error: EEPROM not programmed",
      "Error: invalid args",
      "Error: not supported",
      "Error: other error",
  };
  // Tested on the signed 64-bit value before the cast, since a negative number cast to size_t
  // would become a huge index. With 19 texts, 18 is the last valid status; -1 and 19 both get the
  // fallback.
  if (status < 0 || status >= static_cast<int64_t>(kTexts.size())) {
    return "Error: unexpected error";
  }
  return kTexts[static_cast<size_t>(status)];
}

// Status 4 with label "X" gives the line "Error: I/O error using X". The log is optional, but
// Failure is set either way and replaces any reason already there.
void ReportStatus(KitLink& kit, int64_t status, const std::string& label) {
  const std::string line = StatusText(status) + " using " + label;
  if (kit.log) kit.log(line);
  kit.Failure = reason::DriverError(line);
}

void NoteFailure(KitLink& kit, Reason why) { kit.Failure = std::move(why); }

}  // namespace enc
