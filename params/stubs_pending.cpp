// Placeholders until the parameter page lands; each is removed as it is implemented.
#include "monitor/monitor.h"
#include "params/parameters.h"

namespace enc {
void HideConfirmationIcons(Station&) {}
// Each placeholder has the full signature of its operation, so it has to go when the real
// definition is linked in: two definitions of one function do not link.
void ApplyResolution(Station&) {}
void ApplyInterpolation(Station&) {}
// Returns 0 and leaves ComboBox6 alone, as the full builder does for a zero argument.
int32_t BuildSpeedList(Station&, uint32_t) { return 0; }
void BuildRpmClassList(Station&, uint32_t) {}
void ApplySpeedLimit(Station&) {}
void ApplyCountDirection(Station&) {}
void ApplyIndexLength(Station&) {}
void SetIndexPosition(Station&) {}
void ApplyOutputCircuit(Station&) {}
void ApplyHysteresis(Station&) {}
void WireParameterHandlers(Station&) {}
void ConnectEncoder(Station&) {}
void ReadPulseParameters(Station&) {}
void ReadTwoWireParameters(Station&) {}
void StartPositionMonitor(Station&) {}
void StopPositionMonitor(Station&) {}
void PollPosition(Station&) {}
void SetPositionScale(Station&, uint32_t) {}
uint32_t GrayDecode(uint32_t x) { return x; }
void ReadEncoderStatus(Station&) {}
void ListPulseStatusBits(Station&) {}
void ListTwoWireStatusBits(Station&) {}
void ClearEncoderError(Station&) {}
// Reports failure without touching the bus, so no caller takes a rewrite as done.
bool RewriteWithParity(Station&) { return false; }
void WireMonitorHandlers(Station&) {}
}  // namespace enc
