// After a parameter write: what the encoder holds compared with what was written. On a difference
// or a failed read the change's icon ends with the cross and its reason, Memo1 gets a line, and the
// field shows what the encoder holds (nothing when that is unknown). Called after the change's
// status read, which refills Memo1.
#pragma once

#include <cstdint>

#include "params/write_check.h"

namespace enc {

struct Station;

// Register 0x8046 (KindRF71 and the linear kinds); the read back has set PulseResolution.
void ConfirmPulseResolution(Station& st, uint16_t written, const ReadBack& back);
// Registers 0x0F, 0x10 and bits 0-3 of 0x11 against v, from the readout's TwoWireImage.
void ConfirmTwoWireResolution(Station& st, uint32_t v, const ReadBack& back);
// Register 0x8055, and two-wire register 0x0E after a speed class change.
void ConfirmPulseFilter(Station& st, uint8_t written, const ReadBack& back);
void ConfirmSpeedClass(Station& st, uint8_t written, const ReadBack& back);
// Register 0x8052 written for the ComboBox3 entry `choice` while 0x8054 read `indexLength`.
void ConfirmPulseDirection(Station& st, uint8_t written, uint16_t indexLength, int choice,
                           const ReadBack& back);
// Register 0x8054 (the byte read back in `back`), and two-wire registers 0x07 and 0x0E.
void ConfirmPulseIndexLength(Station& st, uint8_t written, const ReadBack& back);
void ConfirmTwoWireDirection(Station& st, uint8_t written, const ReadBack& back);
void ConfirmTwoWireIndexLength(Station& st, uint8_t written, const ReadBack& back);
// Register 0x804E.
void ConfirmIndexPosition(Station& st, uint16_t written, const ReadBack& back);
// Two-wire register 0x16, and the hysteresis h in registers 0x0A (low) and 0x0B (high).
void ConfirmOutputCircuit(Station& st, uint8_t written, const ReadBack& back);
void ConfirmHysteresis(Station& st, uint8_t low, uint8_t high, const ReadBack& back);

}  // namespace enc
