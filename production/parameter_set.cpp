#include "production/parameter_set.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "form/parameter_rows.h"
#include "form/station.h"
#include "params/parameters.h"
#include "rules/family_profile.h"
#include "rules/model_kind.h"
#include "rules/param_rules.h"

namespace enc::production {

namespace {

using nlohmann::json;

constexpr const char* kKnownKeys[] = {"format",    "version", "family",       "resolution",
                                      "resolution_um", "interpolation", "direction",
                                      "index_length",  "output",        "speed",
                                      "hysteresis"};
constexpr const char* kDirections[] = {"standard", "inverted"};
constexpr const char* kIndexLengths[] = {"90", "180"};
constexpr const char* kOutputs[] = {"5v", "5-30v"};

// The row of a family's option name; the KindNone row for a name that names none. "rf42" shares
// the row of its kind.
const FamilyProfile& ProfileNamed(const std::string& family) {
  for (int i = 0; i < 7; ++i) {
    if (family == kCatalogueOptionNames[i]) return ProfileOf(KindFromCatalogueIndex(i));
  }
  return ProfileOf(ModelKind::KindNone);
}

double Round4(double v) {
  return std::round(v * 10000.0) / 10000.0;
}

bool Fail(std::string& error, const std::string& key, const std::string& why) {
  error = "parameter set: key '" + key + "': " + why;
  return false;
}

// Reads the document one key at a time; the first problem ends it with the key named.
class Reader {
 public:
  Reader(const json& doc, ParameterSet& set, std::string& error)
      : doc_(doc), set_(set), error_(error) {}

  bool Run() {
    if (!doc_.is_object()) return Fail(error_, "(document)", "not a JSON object");
    if (!Header()) return false;
    for (const auto& item : doc_.items()) {
      if (!Known(item.key())) return Fail(error_, item.key(), "unknown key");
    }
    return Resolution() && Choice("direction", kDirections, set_.direction) &&
           Choice("index_length", kIndexLengths, set_.indexLength) &&
           (!offered_.output || Choice("output", kOutputs, set_.output)) && Speed() &&
           (!offered_.hysteresis || Whole("hysteresis", set_.hysteresis));
  }

 private:
  static bool Known(const std::string& key) {
    for (const char* k : kKnownKeys) {
      if (key == k) return true;
    }
    return false;
  }

  const json* Member(const std::string& key) {
    const auto it = doc_.find(key);
    if (it == doc_.end()) {
      Fail(error_, key, "missing");
      return nullptr;
    }
    return &*it;
  }

  bool Header() {
    const json* format = Member("format");
    if (format == nullptr) return false;
    if (!format->is_string() || format->get<std::string>() != kSetFormat) {
      return Fail(error_, "format", std::string("not \"") + kSetFormat + "\"");
    }
    const json* version = Member("version");
    if (version == nullptr) return false;
    if (!version->is_number_integer() || version->get<int64_t>() != kSetVersion) {
      return Fail(error_, "version", "version " + std::to_string(kSetVersion) + " expected");
    }
    const json* family = Member("family");
    if (family == nullptr) return false;
    if (!family->is_string()) return Fail(error_, "family", "not a text");
    set_.family = family->get<std::string>();
    if (!OfferedBy(set_.family, offered_)) {
      return Fail(error_, "family", "unknown family '" + set_.family + "'");
    }
    return NotOffered("resolution", offered_.resolution) &&
           NotOffered("resolution_um", offered_.linear) &&
           NotOffered("interpolation", offered_.linear) && NotOffered("output", offered_.output) &&
           NotOffered("hysteresis", offered_.hysteresis);
  }

  bool NotOffered(const std::string& key, bool offered) {
    if (offered || !doc_.contains(key)) return true;
    return Fail(error_, key, "the family " + set_.family + " does not offer it");
  }

  bool Whole(const std::string& key, std::optional<int64_t>& out) {
    const json* v = Member(key);
    if (v == nullptr) return false;
    if (!v->is_number_integer()) return Fail(error_, key, "not a whole number");
    if (v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX) {
      return Fail(error_, key, "too large");
    }
    out = v->get<int64_t>();
    return true;
  }

  template <size_t N>
  bool Choice(const std::string& key, const char* const (&words)[N], std::optional<int>& out) {
    const json* v = Member(key);
    if (v == nullptr) return false;
    std::string list;
    for (size_t i = 0; i < N; ++i) {
      if (v->is_string() && v->get<std::string>() == words[i]) {
        out = static_cast<int>(i);
        return true;
      }
      list += std::string(i == 0 ? "\"" : " or \"") + words[i] + "\"";
    }
    return Fail(error_, key, "not " + list);
  }

  bool Resolution() {
    if (offered_.resolution) return Whole("resolution", set_.resolution);
    const json* um = Member("resolution_um");
    if (um == nullptr) return false;
    if (!um->is_number()) return Fail(error_, "resolution_um", "not a number");
    set_.resolutionUm = um->get<double>();
    if (!Whole("interpolation", set_.interpolation)) return false;
    if (*set_.interpolation <= 0) return true;  // the limits check names it
    const double expected = Round4(LinearLength(set_.family) / double(*set_.interpolation));
    if (std::fabs(*set_.resolutionUm - expected) > 0.00005 + 1e-9) {
      return Fail(error_, "resolution_um",
                  ResolutionUmText(*set_.resolutionUm) + " does not belong to interpolation " +
                      std::to_string(*set_.interpolation) + " (" + ResolutionUmText(expected) +
                      ")");
    }
    return true;
  }

  bool Speed() {
    const json* v = Member("speed");
    if (v == nullptr) return false;
    if (!v->is_object()) return Fail(error_, "speed", "not an object with text and index");
    for (const auto& item : v->items()) {
      if (item.key() != "text" && item.key() != "index") {
        return Fail(error_, "speed." + item.key(), "unknown key");
      }
    }
    const auto text = v->find("text");
    if (text == v->end()) return Fail(error_, "speed.text", "missing");
    if (!text->is_string()) return Fail(error_, "speed.text", "not a text");
    const auto index = v->find("index");
    if (index == v->end()) return Fail(error_, "speed.index", "missing");
    if (!index->is_number_integer() || index->get<int64_t>() < 0 || index->get<int64_t>() > 1000) {
      return Fail(error_, "speed.index", "not a list position");
    }
    set_.speed = SpeedChoice{text->get<std::string>(), static_cast<int>(index->get<int64_t>())};
    return true;
  }

  const json& doc_;
  ParameterSet& set_;
  std::string& error_;
  Offered offered_;
};

bool Within(const std::optional<FieldLimits>& lim, double v, double slack = 0) {
  return lim && v >= lim->lowest - slack && v <= lim->highest + slack;
}

std::string LimitsText(const std::optional<FieldLimits>& lim) {
  if (!lim) return "the encoder takes none";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.10g to %.10g", lim->lowest, lim->highest);
  return std::string("outside ") + buf;
}

bool CheckSpeed(const ParameterSet& set, const FamilyProfile& family, std::string& error) {
  std::vector<std::string> entries;
  int32_t last = 0;
  switch (family.speeds) {
    case SpeedTable::RpmClasses:
      entries = RpmClassEntries(static_cast<uint32_t>(*set.resolution));
      break;
    case SpeedTable::RotaryFrequencies:
      entries = SpeedListEntries(family.kind, static_cast<uint32_t>(*set.resolution), last);
      break;
    case SpeedTable::LinearSpeeds:
      entries = SpeedListEntries(family.kind, static_cast<uint32_t>(*set.interpolation), last);
      break;
    case SpeedTable::None: break;
  }
  const SpeedChoice& s = *set.speed;
  if (static_cast<size_t>(s.index) >= entries.size()) {
    return Fail(error, "speed", "the list for this resolution has " +
                                    std::to_string(entries.size()) + " entries, no entry " +
                                    std::to_string(s.index));
  }
  if (entries[static_cast<size_t>(s.index)] != s.text) {
    return Fail(error, "speed", "entry " + std::to_string(s.index) +
                                    " of the list for this resolution is '" +
                                    entries[static_cast<size_t>(s.index)] + "', not '" + s.text +
                                    "'");
  }
  return true;
}

}  // namespace

bool OfferedBy(const std::string& family, Offered& offered) {
  const FamilyProfile& profile = ProfileNamed(family);
  if (!profile.Offered()) return false;
  offered.resolution = !profile.Linear();
  offered.linear = profile.Linear();
  offered.output = profile.outputCircuit;
  offered.hysteresis = profile.hysteresis;
  return true;
}

double LinearLength(const std::string& family) {
  const FamilyProfile& profile = ProfileNamed(family);
  return profile.Linear() ? profile.scale.lengthUm : 0;
}

std::string ResolutionUmText(double um) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", um);
  return buf;
}
std::string DirectionText(int index) {
  return index >= 0 && index < 2 ? kDirections[index] : "?";
}
std::string IndexLengthText(int index) {
  return index >= 0 && index < 2 ? kIndexLengths[index] : "?";
}
std::string OutputText(int index) {
  return index >= 0 && index < 2 ? kOutputs[index] : "?";
}

std::string ToJson(const ParameterSet& set) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["format"] = kSetFormat;
  doc["version"] = kSetVersion;
  doc["family"] = set.family;
  if (set.resolution) doc["resolution"] = *set.resolution;
  if (set.resolutionUm) doc["resolution_um"] = Round4(*set.resolutionUm);
  if (set.interpolation) doc["interpolation"] = *set.interpolation;
  if (set.direction) doc["direction"] = DirectionText(*set.direction);
  if (set.indexLength) doc["index_length"] = IndexLengthText(*set.indexLength);
  if (set.output) doc["output"] = OutputText(*set.output);
  if (set.speed) doc["speed"] = {{"text", set.speed->text}, {"index", set.speed->index}};
  if (set.hysteresis) doc["hysteresis"] = *set.hysteresis;
  return doc.dump(2) + "\n";
}

namespace {

// The checks of the set file speak English in both languages: their texts name keys.
Reason KeyReason(const std::string& error) { return {error, ""}; }

bool CheckKeys(const Station& st, const ParameterSet& set, std::string& error);

}  // namespace

Result<> CheckSetForEncoder(const Station& st, const ParameterSet& set) {
  std::string error;
  if (!CheckKeys(st, set, error)) return Result<>::Fail(KeyReason(error));
  return Done{};
}

Result<ParameterSet> ParseSet(const std::string& text) {
  std::string error;
  // JSON leaves a key given twice to the reader, and nlohmann keeps the last: a set whose
  // parameter is written twice says two things, so it is refused with the key named.
  struct Object {
    std::set<std::string> keys;
    std::string name;  // the key path of the object ("speed"), empty for the document
  };
  std::vector<Object> objects;
  std::string lastKey;
  std::string duplicate;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      std::string name = objects.empty() ? "" : lastKey;
      if (!objects.empty() && !objects.back().name.empty()) name = objects.back().name + "." + name;
      objects.push_back({{}, name});
    } else if (event == json::parse_event_t::object_end && !objects.empty()) {
      objects.pop_back();
    } else if (event == json::parse_event_t::key && !objects.empty()) {
      lastKey = parsed.get<std::string>();
      if (!objects.back().keys.insert(lastKey).second && duplicate.empty()) {
        duplicate = objects.back().name.empty() ? lastKey : objects.back().name + "." + lastKey;
      }
    }
    return true;
  };
  const json doc = json::parse(text, watch, /*allow_exceptions=*/false);
  ParameterSet read;
  if (doc.is_discarded()) {
    Fail(error, "(document)", "not valid JSON");
  } else if (!duplicate.empty()) {
    Fail(error, duplicate, "the key is given more than once");
  } else if (Reader(doc, read, error).Run()) {
    return read;
  }
  return Result<ParameterSet>::Fail(KeyReason(error));
}

namespace {

bool CheckKeys(const Station& st, const ParameterSet& set, std::string& error) {
  const int entry = st.form.ComboBox1.ItemIndex();
  if (!Family(st).Offered() || !st.enc.EncoderPresent || entry < 0 || entry > 6) {
    return Fail(error, "family", "no encoder is connected");
  }
  if (set.family != kCatalogueOptionNames[entry]) {
    return Fail(error, "family", "the set is for " + set.family + ", the connected encoder is " +
                                     kCatalogueOptionNames[entry]);
  }
  // Each number against its row's limits for the connected family.
  const auto number = [&](ParameterKey key, const char* setKey, const auto& value,
                          double slack = 0) {
    if (!value) return true;
    const std::optional<FieldLimits> lim = RowOf(key).limits(Family(st));
    return Within(lim, double(*value), slack) || Fail(error, setKey, LimitsText(lim));
  };
  // The window shows the µm with four decimals: the finest factor reads a little below the limit.
  if (!number(ParameterKey::Resolution, "resolution", set.resolution) ||
      !number(ParameterKey::Interpolation, "interpolation", set.interpolation) ||
      !number(ParameterKey::Resolution, "resolution_um", set.resolutionUm, 0.00005) ||
      !number(ParameterKey::Hysteresis, "hysteresis", set.hysteresis)) {
    return false;
  }
  return !set.speed || CheckSpeed(set, Family(st), error);
}

}  // namespace

}  // namespace enc::production
