// Encoder connection and readout, the live position monitor, status and diagnostics.
#pragma once

#include <cstdint>

namespace enc {

struct Station;

void ConnectEncoder(Station& st);
void ReadPulseParameters(Station& st);
void ReadTwoWireParameters(Station& st);
void FamilyChanged(Station& st);         // ComboBox1 change
void InterfaceTypeChanged(Station& st);  // ComboBox2 change
// Selects a catalogue entry as an operator can: entries beyond the start-up list are offered by
// the refill with all seven names first (the refill the interface-type change holds).
void SelectCatalogueEntry(Station& st, int entry);

void StartPositionMonitor(Station& st);
void StopPositionMonitor(Station& st);
void PollPosition(Station& st);
void SetPositionScale(Station& st, uint32_t counts);
uint32_t GrayDecode(uint32_t x);

void ReadEncoderStatus(Station& st);
void ListPulseStatusBits(Station& st);
void ListTwoWireStatusBits(Station& st);
void ClearEncoderError(Station& st);
bool RewriteWithParity(Station& st);

// Attaches Button2, ComboBox1, ComboBox2, Image9, Image28, Timer1, Button4, Button8, Button5,
// Button14 to their operations.
void WireMonitorHandlers(Station& st);

}  // namespace enc
