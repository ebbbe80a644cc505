// Choosing the kit interface (ComboBox2) and the encoder family (ComboBox1): each choice connects
// the kit again and then the encoder.
#pragma once

namespace enc {

struct Station;

void FamilyChanged(Station& st);         // ComboBox1 change
void InterfaceTypeChanged(Station& st);  // ComboBox2 change
// Selects a catalogue entry as an operator can: entries beyond the start-up list are offered by
// the refill with all seven names first (the refill the interface-type change holds).
void SelectCatalogueEntry(Station& st, int entry);


// Attaches ComboBox1 and ComboBox2 to their changes.
void WireConnectHandlers(Station& st);

}  // namespace enc
