// One row per encoder family: what the families differ in, said once, so that the operations ask
// the row instead of testing the kind.
#pragma once

#include <cstdint>
#include <span>

#include "kit/kit_link.h"
#include "rules/model_kind.h"

namespace enc {

// How the kit talks to the encoder.
enum class FamilyLink : uint8_t { None, TwoWire, PulseLink };

// How a resolution typed by the operator becomes register values.
enum class ResolutionRule : uint8_t {
  None,
  TwoWirePulses,  // pulses per revolution n, v = 4n - 1 over three register bytes
  RotaryPulses,   // pulses per revolution n, 4n counts in register 0x8046 (65536 as 0)
  LinearFactor,   // interpolation factor F in register 0x8046 (65536 as 0), shown as R = L / F
};

// What the speed list (ComboBox6) offers.
enum class SpeedTable : uint8_t {
  None,
  RpmClasses,         // speed classes in rpm, bounded by the resolution
  RotaryFrequencies,  // output frequency limits, an edge-distance filter each
  LinearSpeeds,       // travel speeds in m/s, a fixed edge-distance filter each
};

// The scale of a linear sensor: resolution R in µm and interpolation factor F, R = L / F.
struct LinearScale {
  double lengthUm = 0;          // L, one interpolation period
  double upperUm = 0;           // the largest resolution (factor 4)
  double lowerUm = 0;           // the smallest resolution (factor 65536)
  const char* upperText = "";   // both as stored texts, with a decimal comma
  const char* lowerText = "";
  uint64_t countsPerSecondAt10 = 0;  // counts per second per unit of the factor at full speed
  double speedNumerators[5] = {};    // speed of list entry i in m/s is numerator / F
  int speedEntries = 0;              // how many of the five entries the sensor can reach
};

struct FamilyProfile {
  ModelKind kind = ModelKind::KindNone;
  const char* optionName = "";  // "rf71"; "" for KindNone
  FamilyLink link = FamilyLink::None;
  KitType kitType = KitType::Unchanged;  // the clock the kit's engine is set up for
  ResolutionRule resolution = ResolutionRule::None;
  SpeedTable speeds = SpeedTable::None;
  // Parameters beyond resolution, count direction, index length and speed, which every family
  // with a link offers.
  bool indexPosition = false;
  bool outputCircuit = false;
  bool hysteresis = false;
  // Largest pulses per revolution the resolution field takes (the pulse-typed rules).
  int64_t highestPulses = 0;
  // The position field shows counts shifted right by this (four counts a pulse).
  uint8_t shownPositionShift = 0;
  // The same direction code counts the other way round (the linear sensors).
  bool directionSwapped = false;
  LinearScale scale;  // the linear sensors only

  bool Linear() const { return resolution == ResolutionRule::LinearFactor; }
  bool Offered() const { return link != FamilyLink::None; }
};

// The row of a kind; KindNone has a row that offers nothing and has no link.
const FamilyProfile& ProfileOf(ModelKind kind);
// Every family row in catalogue order of the kinds (RD71 first), without KindNone.
std::span<const FamilyProfile> FamilyProfiles();

}  // namespace enc
