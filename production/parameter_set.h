// A parameter set: every parameter a family offers, in the units the operator types, as a small
// JSON document. Parsing checks the document alone; CheckForEncoder checks it against the
// connected encoder before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/result.h"

namespace enc {
struct Station;
}

namespace enc::production {

inline constexpr const char* kSetFormat = "encoder-parameter-set";
inline constexpr int kSetVersion = 1;

struct SpeedChoice {
  std::string text;  // the entry's text in the speed list
  int index = 0;     // its position, a check on the text
  bool operator==(const SpeedChoice&) const = default;
};

// Unset members are parameters the family does not offer.
struct ParameterSet {
  std::string family;                    // option name: rd71, rf71, rf42, twa83n, ...
  std::optional<int64_t> resolution;     // pulses per revolution (rd71, rf71, rf42)
  std::optional<double> resolutionUm;    // linear kinds: µm, as the window shows it
  std::optional<int64_t> interpolation;  // linear kinds: the factor, which is what is written
  std::optional<int> direction;          // 0 standard, 1 inverted
  std::optional<int> indexLength;        // 0 for 90, 1 for 180
  std::optional<int> output;             // rd71: 0 for 5v, 1 for 5-30v
  std::optional<SpeedChoice> speed;
  std::optional<int64_t> hysteresis;     // rd71
};

// Which parameters a family offers (the keys of its file).
struct Offered {
  bool resolution = false;
  bool linear = false;  // resolution_um and interpolation
  bool output = false;
  bool hysteresis = false;
};
// False when the option name names no family.
bool OfferedBy(const std::string& family, Offered& offered);

// The document, with two-space indentation and a final line break.
std::string ToJson(const ParameterSet& set);
// The set a document holds, or why it holds none, naming the key: not JSON, wrong format or version, unknown key, wrong type,
// unknown family, a parameter the family does not offer or one it offers missing, a value that is
// no choice of its list, a resolution in µm that does not belong to the interpolation factor.
Result<ParameterSet> ParseSet(const std::string& text);

// Why the set does not fit the connected encoder, naming the key: another family than the
// connected one, a value outside the window's limits, a speed entry that is not in the list the
// window builds for the resolution.
Result<> CheckSetForEncoder(const Station& st, const ParameterSet& set);

// The value of one parameter as the verify report and the summary show it.
std::string ResolutionUmText(double um);
std::string DirectionText(int index);
std::string IndexLengthText(int index);
std::string OutputText(int index);

// Length L of the linear scale in µm (R = L / F); 0 for a family that is not linear.
double LinearLength(const std::string& family);

}  // namespace enc::production
