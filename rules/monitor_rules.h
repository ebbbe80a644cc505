// Arithmetic of the position monitor and the readout that needs no link.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "rules/model_kind.h"

namespace enc {

// "0x" + high word + three blanks + low word, in upper-case hexadecimal.
uint32_t GrayDecode(uint32_t x);

std::string PositionWordsText(uint32_t position);

// What Edit1 shows for a position within a revolution of `resolution` counts: lines for KindRF71,
// counts for the linear kinds, mirrored when the count direction is inverted.
uint32_t ShownPulsePosition(ModelKind kind, bool countStandard, uint32_t position,
                            uint32_t resolution);

// Position of a two-wire encoder from its 18-bit Gray-coded angle, scaled and centred.
uint32_t TwoWirePosition(uint32_t grayAngle, uint32_t shift, uint32_t offset);

// Lines per revolution of a two-wire encoder from its resolution registers 0x0F, 0x10, 0x11.
int32_t TwoWireResolutionOf(const std::array<uint8_t, 255>& image);

// ComboBox3 index for the index length and direction codes read from a pulse kind, with the
// count direction that goes with it; -1 for a code pair the table does not list.
int DirectionIndexFor(ModelKind kind, uint16_t indexLengthCode, uint16_t directionCode,
                      uint8_t& countStandard);

// ComboBox6 index that matches the edge-distance filter read back. Linear kinds: by the filter
// frequency alone. KindRF71: the nearest of the list's entries; -2 leaves the index unchanged.
int LinearSpeedIndex(int32_t filterFrequency);
int Rf71SpeedIndex(int count, int32_t filterFrequency, int32_t speedFrequency);

// ComboBox6 index of the two-wire speed class (register 0x0E) in a list of `count` entries.
int SpeedClassIndex(uint8_t speedClassRegister, int count);

}  // namespace enc
