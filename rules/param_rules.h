// Arithmetic of the parameter page that needs no link: speed lists, filter values, direction codes
// and index position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/model_kind.h"

namespace enc {

// Entries of the speed list of a pulse kind for a (pulses per revolution for KindRF71, the
// interpolation factor for the linear kinds). `lastFrequency` gets, for KindRF71, the output
// frequency of the last entry in Hz. a = 0 gives no entries and 0.
std::vector<std::string> SpeedListEntries(ModelKind kind, uint32_t a, int32_t& lastFrequency);

// Entries of the rpm class list of KindRD71 for its pulses per revolution. 0 stands for a
// resolution below one line: no speed bound, so every class keeps its cap.
std::vector<std::string> RpmClassEntries(uint32_t pulsesPerRevolution);

// Output frequency limit of KindRF71 for entry `index` of a list of `count` entries, with
// PulseResolution counts per revolution; 0 when the list has no such entry.
int32_t Rf71FrequencyLimit(int count, int index, uint32_t pulseResolution);

// Edge-distance filter for a frequency limit: 6250000 / limit - 1. The register keeps one byte
// and the readout its low seven bits, so a value beyond one byte becomes 127, the slowest filter
// both read alike. A limit of 0 or less gives 127 as well.
uint8_t EdgeFilterForFrequency(int32_t frequencyLimit);

// Edge-distance filter of the linear kinds by list position; -1 for a position without a filter.
int LinearEdgeFilter(int position);

// Count direction code of a pulse kind for the index length register value x.
uint8_t DirectionCodeFor(ModelKind kind, uint32_t indexLength, bool standard);

// A position register value read as a signed count, moved to the same place within a revolution
// of `resolution` counts as an unsigned value. A resolution of 0 leaves the value alone.
uint32_t SignCorrected(uint32_t position, uint32_t resolution);

// Index position register value (1/16384 of a revolution) for a position and the resolution.
uint16_t IndexOffset(uint32_t position, uint32_t resolution);

}  // namespace enc
