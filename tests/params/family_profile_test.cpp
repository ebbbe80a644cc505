// The family rows against the catalogue: a mistyped row would send an encoder the wrong link,
// clock, limits or speed list.
#include <gtest/gtest.h>

#include <string>

#include "kit/kit_link.h"
#include "rules/family_profile.h"
#include "rules/model_kind.h"

namespace enc {
namespace {

// Looks up the seven catalogue entries through KindFromCatalogueIndex and ProfileOf and holds the
// row found against values written out here, so a wrong index mapping fails as well as a wrong
// row. Entries 1 and 2 expect the same row.
TEST(FamilyProfile, EveryCatalogueEntryHasTheRowOfItsKind) {
  const struct {
    int entry;
    FamilyLink link;
    KitType kitType;
    ResolutionRule resolution;
    SpeedTable speeds;
    bool indexPosition;
    bool twoWireOnly;  // output circuit and hysteresis
    // Zero stands where a limit does not apply: linear entries have no pulse limit, the others no
    // scale length or count of speed entries.
    int64_t highestPulses;
    double lengthUm;
    int speedEntries;
  } cases[] = {
      {0, FamilyLink::TwoWire, KitType::TwoWire, ResolutionRule::TwoWirePulses,
       SpeedTable::RpmClasses, true, true, 65536, 0, 0},
      {1, FamilyLink::PulseLink, KitType::PulseLink, ResolutionRule::RotaryPulses,
       SpeedTable::RotaryFrequencies, true, false, 16384, 0, 0},
      {2, FamilyLink::PulseLink, KitType::PulseLink, ResolutionRule::RotaryPulses,
       SpeedTable::RotaryFrequencies, true, false, 16384, 0, 0},
      {3, FamilyLink::PulseLink, KitType::PulseLink, ResolutionRule::LinearFactor,
       SpeedTable::LinearSpeeds, false, false, 0, 5000, 5},
      {4, FamilyLink::PulseLink, KitType::PulseLink, ResolutionRule::LinearFactor,
       SpeedTable::LinearSpeeds, false, false, 0, 5000, 3},
      {5, FamilyLink::PulseLink, KitType::PulseLink, ResolutionRule::LinearFactor,
       SpeedTable::LinearSpeeds, false, false, 0, 2000, 5},
      {6, FamilyLink::PulseLink, KitType::PulseLink, ResolutionRule::LinearFactor,
       SpeedTable::LinearSpeeds, false, false, 0, 2000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kCatalogueOptionNames[c.entry]);
    const ModelKind kind = KindFromCatalogueIndex(c.entry);
    const FamilyProfile& p = ProfileOf(kind);
    EXPECT_EQ(p.kind, kind);
    EXPECT_EQ(p.link, c.link);
    EXPECT_EQ(p.kitType, c.kitType);
    EXPECT_EQ(p.resolution, c.resolution);
    EXPECT_EQ(p.speeds, c.speeds);
    EXPECT_EQ(p.indexPosition, c.indexPosition);
    // One expected flag covers both fields, so a family with only one of the two would need a
    // second column.
    EXPECT_EQ(p.outputCircuit, c.twoWireOnly);
    EXPECT_EQ(p.hysteresis, c.twoWireOnly);
    EXPECT_EQ(p.highestPulses, c.highestPulses);
    EXPECT_EQ(p.scale.lengthUm, c.lengthUm);
    EXPECT_EQ(p.scale.speedEntries, c.speedEntries);
    EXPECT_EQ(p.Linear(), IsLinear(kind));
    EXPECT_TRUE(p.Offered());
    // The option name of the row is that of the kind's first catalogue entry.
    EXPECT_EQ(std::string(p.optionName), kCatalogueOptionNames[c.entry == 2 ? 1 : c.entry]);
  }
}

TEST(FamilyProfile, TheLinearScalesMeetTheirLimits) {
  for (const FamilyProfile& p : FamilyProfiles()) {
    // Rows that are not linear carry a scale length of 0, so L / F says nothing about them.
    if (!p.Linear()) continue;
    SCOPED_TRACE(p.optionName);
    // R = L / F at the factor's two ends, as the field shows them with four decimals.
    EXPECT_DOUBLE_EQ(p.scale.upperUm, p.scale.lengthUm / 4);
    // The tolerance is half a unit of the fourth decimal: 5000 / 65536 is 0.076294, so a row value
    // of 0.0763 passes. The upper end, 5000 / 4 = 1250, needs no rounding.
    EXPECT_NEAR(p.scale.lowerUm, p.scale.lengthUm / 65536, 0.00005);
  }
}

// ProfileOf returns a reference for KindNone too, a profile with its features off, so there is no
// null to test for.
TEST(FamilyProfile, NoFamilyOffersNothing) {
  const FamilyProfile& none = ProfileOf(ModelKind::KindNone);
  EXPECT_FALSE(none.Offered());
  EXPECT_EQ(none.kitType, KitType::Unchanged);
  EXPECT_EQ(none.resolution, ResolutionRule::None);
  EXPECT_EQ(none.speeds, SpeedTable::None);
  EXPECT_FALSE(none.indexPosition || none.outputCircuit || none.hysteresis);
  // Entries 1 and 2 share a kind, so seven catalogue entries need six rows.
  EXPECT_EQ(FamilyProfiles().size(), 6u);
}

}  // namespace
}  // namespace enc
