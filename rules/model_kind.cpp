/*
 * Holds the catalogue texts and maps a catalogue index or a kind to its counterpart.
 */
#include "rules/model_kind.h"

namespace enc {

// The order is shared with kCatalogueOptionNames and with the cases of KindFromCatalogueIndex, so
// a new or moved entry has to change in all three places.
const char* const kCatalogueNames[7] = {
    "RD71, RD71X, GHD71", "RF71, RF71X, GHF71", "RF42, GHF42",       "TWA83-N",
    "TWA83-UB, TWA83-U",  "TWA61-N",            "TWA61-UB, TWA61-U",
};
const char* const kKitName = "BOX RD/RF71";
const char* const kCatalogueOptionNames[7] = {"rd71",    "rf71",   "rf42",   "twa83n",
                                              "twa83ub", "twa61n", "twa61ub"};

const char* ModelKindName(ModelKind k) {
  switch (k) {
    case ModelKind::KindNone: return "KindNone";
    case ModelKind::KindRD71: return "KindRD71";
    case ModelKind::KindRF71: return "KindRF71";
    case ModelKind::KindTWA83N: return "KindTWA83N";
    case ModelKind::KindTWA83UB: return "KindTWA83UB";
    case ModelKind::KindTWA61N: return "KindTWA61N";
    case ModelKind::KindTWA61UB: return "KindTWA61UB";
  }
  // Reached only by a value outside the enumeration, such as one cast from a number.
  return "KindNone";
}

ModelKind KindFromCatalogueIndex(int index) {
  switch (index) {
    case 0: return ModelKind::KindRD71;
    // Two entries give one kind, so the kind alone cannot tell which catalogue text was chosen.
    case 1:
    case 2: return ModelKind::KindRF71;
    case 3: return ModelKind::KindTWA83N;
    case 4: return ModelKind::KindTWA83UB;
    case 5: return ModelKind::KindTWA61N;
    case 6: return ModelKind::KindTWA61UB;
    default: return ModelKind::KindNone;
  }
}

}  // namespace enc
