// Placeholders until the service page lands; each is removed as it is implemented.
#include "service/service.h"

namespace enc {
void LoadInterpolatorImage(Station&) {}
void ConfigureInterpolator(Station&) {}
void ConfigurationTick(Station&) {}
void PowerCycleDone(Station&) {}
void ToggleCalibration(Station&) {}
void CalibrationTick(Station&) {}
void AppendProductionRecord(Station&) {}
void ConfirmSerialNumber(Station&) {}
void DumpInterpolatorRegisters(Station&) {}
void WriteAbVtop(Station&) {}
void WriteMainFilter(Station&) {}
void StoreTwoWireParameters(Station&) {}
void WireServiceHandlers(Station&) {}
}  // namespace enc
