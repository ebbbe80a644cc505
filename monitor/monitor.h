// Encoder connection and readout, the live position monitor, status and diagnostics.
#pragma once

#include <cstdint>

#include "kit/reason.h"

namespace enc {

struct Station;

void ConnectEncoder(Station& st);
// The readouts: true when every register answered. A field whose register did not answer is left
// empty (no text, no list entry) and the connection icon Image8 shows the failure with its reason.
bool ReadPulseParameters(Station& st);
bool ReadTwoWireParameters(Station& st);
// What an encoder that did not answer holds is not known: empties every parameter field (no text,
// no list entry) without writing to the encoder, and shows the status as not read, for why.
void ShowNothingRead(Station& st, const Reason& why);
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

// True when the status answered. A failed read ends with the failure picture in Image14 and its
// reason; a warning carries the raised flags as its reason.
bool ReadEncoderStatus(Station& st);
void ListPulseStatusBits(Station& st);
void ListTwoWireStatusBits(Station& st);
void ClearEncoderError(Station& st);
bool RewriteWithParity(Station& st);

// Attaches Button2, ComboBox1, ComboBox2, Image9, Image28, Timer1, Button4, Button8, Button5,
// Button14 to their operations.
void WireMonitorHandlers(Station& st);

}  // namespace enc
