// Connecting an encoder (Button2) and reading its parameters into the page.
#pragma once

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
// Attaches Button2 to ConnectEncoder.
void WireConnectionHandlers(Station& st);

}  // namespace enc
