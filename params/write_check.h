// Outcomes of a parameter write: a step that failed keeps its reason, and what the encoder holds
// after the write is compared with what was written, so that the OK tick means the encoder took it.
#pragma once

#include <cstdint>
#include <string>

#include "form/parameter_rows.h"
#include "kit/reason.h"

namespace enc {

struct Station;
class Image;
class ComboBox;

// One register compared after a write.
struct WriteCheck {
  ParameterName name;
  uint32_t address = 0;
  bool twoWire = false;
  std::string written;       // register value written, as the reason shows it
  std::string held;          // register value read back
  std::string shownWritten;  // the same two in the operator's terms, for the Memo1 line
  std::string shownHeld;
};

// Returns ok. A step that failed gives the icon the failure picture and the kit's reason at once,
// so that later steps (a status read, a nested change) cannot replace the cause; the first cause
// found stays.
bool StepSucceeded(Station& st, Image& icon, bool ok);

// The encoder holds something else than was written: failure picture with the register and both
// values, and a line in Memo1 with both values in the operator's terms.
void ShowRefusedWrite(Station& st, Image& icon, const WriteCheck& check);
// A register read after a write: its value, or why it could not be read.
struct ReadBack {
  bool ok = false;
  uint32_t value = 0;
  Reason cause;
};

// The register could not be read after the write: failure picture with the register and the
// cause, and a line in Memo1.
void ShowReadBackFailed(Station& st, Image& icon, const WriteCheck& check, const Reason& cause);
// A change that does nothing for the connected kind: not connected, or not offered.
void ShowNotOffered(Station& st, Image& icon, const ParameterName& name);
// The same for a parameter's row, in its own icon; true, as the change ran and showed why.
bool ShowNotOffered(Station& st, const ParameterRow& row);
// A change with nothing chosen to write.
void ShowNothingChosen(Station& st, Image& icon, const ParameterName& name);

// Label33 names the field beside Edit7 in the window's language ("interpolation: "); a language
// code that names neither table leaves it alone.
void ShowInterpolationCaption(Station& st);

// Register values as the reasons show them: 0x-hexadecimal for codes and two-wire bytes.
std::string HexByte(uint32_t value);

// Shows a value read back in a list without running its change handler, as the readout does.
void ShowInList(Station& st, ComboBox& box, int index);
// The item text of a list entry, or `otherwise` for an index the list does not have.
std::string ItemText(const ComboBox& box, int index, const std::string& otherwise);

// Reads an 8-bit or 16-bit pulse-link register after a write.
ReadBack ReadBack8(Station& st, uint16_t address);
ReadBack ReadBack16(Station& st, uint16_t address);
// Selects and reads one two-wire register after a write.
ReadBack ReadBackTwoWire(Station& st, uint8_t reg);
// The readout that ends a two-wire change: it reads every parameter register back into
// TwoWireImage (the value is unused); not ok when a read of it failed.
ReadBack ReadTwoWireBack(Station& st);

}  // namespace enc
