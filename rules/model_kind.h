// Which encoder kind is connected, and the groups the parameter operations branch on.
#pragma once

#include <cstdint>
#include <string>

namespace enc {

enum class ModelKind : uint8_t {
  KindNone,
  KindRD71,     // catalogue entry 0, two-wire bus
  KindRF71,     // entries 1 and 2
  KindTWA83N,   // 3
  KindTWA83UB,  // 4
  KindTWA61N,   // 5
  KindTWA61UB,  // 6
};

const char* ModelKindName(ModelKind k);

inline bool IsTwoWireKind(ModelKind k) { return k == ModelKind::KindRD71; }
inline bool IsTwa83(ModelKind k) { return k == ModelKind::KindTWA83N || k == ModelKind::KindTWA83UB; }
inline bool IsTwa61(ModelKind k) { return k == ModelKind::KindTWA61N || k == ModelKind::KindTWA61UB; }
inline bool IsLinear(ModelKind k) { return IsTwa83(k) || IsTwa61(k); }
inline bool IsPulseKind(ModelKind k) { return k == ModelKind::KindRF71 || IsLinear(k); }
inline bool IsNVariant(ModelKind k) { return k == ModelKind::KindTWA83N || k == ModelKind::KindTWA61N; }

// Catalogue entry (ComboBox1 index) to kind; any other index gives KindNone.
ModelKind KindFromCatalogueIndex(int index);

// The seven catalogue texts in catalogue order, and the kit name.
extern const char* const kCatalogueNames[7];
extern const char* const kKitName;
// Short names of the catalogue entries for start options ("rd71" ... "twa61ub").
extern const char* const kCatalogueOptionNames[7];

}  // namespace enc
