// The live position monitor, status and diagnostics.
#pragma once

#include <cstdint>

#include "rules/monitor_rules.h"

namespace enc {

struct Station;

void StartPositionMonitor(Station& st);
void StopPositionMonitor(Station& st);
void PollPosition(Station& st);
void SetPositionScale(Station& st, uint32_t counts);

// True when the status answered. A failed read ends with the failure picture in Image14 and its
// reason; a warning carries the raised flags as its reason.
bool ReadEncoderStatus(Station& st);
void ListPulseStatusBits(Station& st);
void ListTwoWireStatusBits(Station& st);
void ClearEncoderError(Station& st);
bool RewriteWithParity(Station& st);

// Attaches Image9, Image28, Timer1, Button4, Button8, Button5, Button14 to their operations.
void WireMonitorHandlers(Station& st);

}  // namespace enc
