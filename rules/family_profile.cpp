/*
 * Holds the constant table that ties each encoder family to its link, resolution rule, speed list
 * and scale, and looks rows up by kind. Linear builds the rows of the linear sensors from two
 * shared scales, and WithEntries sets how many speeds a variant reaches. The rows have static
 * lifetime, so the references and the span handed out stay valid.
 */
#include "rules/family_profile.h"

namespace enc {

namespace {

// The limits follow from the length: 5000 / 4 = 1250 and 5000 / 65536 = 0.0763, so length, limits
// and their texts have to change together. The closing 0 is speedEntries, filled in by
// WithEntries.
constexpr LinearScale kTwa83Scale{5000, 1250, 0.0763, "1250,0000", "0,0763", 2000,
                                  {2500, 5000, 10000, 16660, 25000}, 0};
constexpr LinearScale kTwa61Scale{2000, 500, 0.03052, "500,0000", "0,03052", 5000,
                                  {1000, 2000, 4000, 6664, 10000}, 0};

constexpr LinearScale WithEntries(LinearScale s, int entries) {
  s.speedEntries = entries;
  return s;
}

constexpr FamilyProfile Linear(ModelKind kind, const char* name, const LinearScale& scale) {
  return {.kind = kind,
          .optionName = name,
          .link = FamilyLink::PulseLink,
          .kitType = KitType::PulseLink,
          .resolution = ResolutionRule::LinearFactor,
          .speeds = SpeedTable::LinearSpeeds,
          .directionSwapped = true,
          .scale = scale};
}

// The N variants reach the two fastest speed entries as well.
constexpr FamilyProfile kProfiles[] = {
    {.kind = ModelKind::KindRD71,
     .optionName = "rd71",
     .link = FamilyLink::TwoWire,
     .kitType = KitType::TwoWire,
     .resolution = ResolutionRule::TwoWirePulses,
     .speeds = SpeedTable::RpmClasses,
     .indexPosition = true,
     .outputCircuit = true,
     .hysteresis = true,
     .highestPulses = 65536},
    {.kind = ModelKind::KindRF71,
     .optionName = "rf71",
     .link = FamilyLink::PulseLink,
     .kitType = KitType::PulseLink,
     .resolution = ResolutionRule::RotaryPulses,
     .speeds = SpeedTable::RotaryFrequencies,
     .indexPosition = true,
     .highestPulses = 16384,
     .shownPositionShift = 2},
    Linear(ModelKind::KindTWA83N, "twa83n", WithEntries(kTwa83Scale, 5)),
    Linear(ModelKind::KindTWA83UB, "twa83ub", WithEntries(kTwa83Scale, 3)),
    Linear(ModelKind::KindTWA61N, "twa61n", WithEntries(kTwa61Scale, 5)),
    Linear(ModelKind::KindTWA61UB, "twa61ub", WithEntries(kTwa61Scale, 3)),
};

constexpr FamilyProfile kNone{};

}  // namespace

// A kind without a row gets kNone, whose link is None, so callers can ask Offered() and need no
// null check.
const FamilyProfile& ProfileOf(ModelKind kind) {
  for (const FamilyProfile& p : kProfiles) {
    if (p.kind == kind) return p;
  }
  return kNone;
}

std::span<const FamilyProfile> FamilyProfiles() { return kProfiles; }

}  // namespace enc
