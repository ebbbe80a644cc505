// Service page: interpolator configuration run, calibration run, production record, register tools.
#pragma once

namespace enc {

struct Station;

void LoadInterpolatorImage(Station& st);
void ConfigureInterpolator(Station& st);
void ConfigurationTick(Station& st);
void PowerCycleDone(Station& st);

void ToggleCalibration(Station& st);
void CalibrationTick(Station& st);

void AppendProductionRecord(Station& st);
void ConfirmSerialNumber(Station& st);

void DumpInterpolatorRegisters(Station& st);
void WriteAbVtop(Station& st);
void WriteMainFilter(Station& st);
void StoreTwoWireParameters(Station& st);

// Attaches Button12, Button16, Button13, Button17, Edit5, Button10, Button18, Button19, Button9,
// Timer2 and Timer3 to their operations.
void WireServiceHandlers(Station& st);

}  // namespace enc
