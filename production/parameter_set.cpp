/*
 * Reads a parameter set from its JSON text, writes one back, and checks a set against the
 * connected encoder. ParseSet parses the text while watching for repeated keys, then Reader takes
 * the header, refuses unknown keys and reads the values row by row. CheckSetForEncoder is a
 * separate, later step, as it needs a station: it compares the family, the limits and the speed
 * entry. Both directions and the checks walk ParameterRows(), so a parameter's keys, choices and
 * limits come from its row. The first problem ends the work, with one error text that names the
 * key.
 */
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

// The keys of a document besides the parameters' own.
constexpr const char* kHeaderKeys[] = {"format", "version", "family"};

// Four decimals are the precision of µm values in a set file: 2.34567 becomes 2.3457. Writing and
// checking both round here, so a written value matches when it is read again.
double Round4(double v) {
  return std::round(v * 10000.0) / 10000.0;
}

// Returns false in every case, so a check can record its error and end in one return statement.
bool Fail(std::string& error, const std::string& key, const std::string& why) {
  error = "parameter set: key '" + key + "': " + why;
  return false;
}

// Reads the document one key at a time; the first problem ends it with the key named.
class Reader {
 public:
  // Keeps references, so the document, the set and the error text must outlive the reader.
  Reader(const json& doc, ParameterSet& set, std::string& error)
      : doc_(doc), set_(set), error_(error) {}

  // Header must come first: it sets profile_, which the values are read through. After a failure
  // the set may be partly filled, and the caller must drop it.
  bool Run() {
    if (!doc_.is_object()) return Fail(error_, "(document)", "not a JSON object");
    if (!Header()) return false;
    for (const auto& item : doc_.items()) {
      if (!Known(item.key())) return Fail(error_, item.key(), "unknown key");
    }
    // The parameters in the rows' order; the µm of a linear family as soon as its factor is read.
    for (const ParameterRow& row : ParameterRows()) {
      if (!Value(row) || !MicrometresFitTheFactor()) return false;
    }
    return true;
  }

 private:
  // Accepts the keys of all families; Header has already refused those that do not fit this one.
  // The empty-string test matters because a row without a key holds "", and a document key ""
  // would otherwise pass as known.
  static bool Known(const std::string& key) {
    for (const char* k : kHeaderKeys) {
      if (key == k) return true;
    }
    for (const ParameterRow& row : ParameterRows()) {
      for (const char* k : {row.setKey, row.linearSetKey}) {
        if (*k != '\0' && key == k) return true;
      }
    }
    return false;
  }

  // On a missing key the error is already recorded when null comes back, so callers just return
  // false. The pointer goes into doc_ and is not a copy.
  const json* Member(const std::string& key) {
    const auto it = doc_.find(key);
    if (it == doc_.end()) {
      Fail(error_, key, "missing");
      return nullptr;
    }
    return &*it;
  }

  // The type is tested before each get, because get throws on a value of the wrong type. Format
  // and version come before the family, so a foreign document is refused for what it is.
  bool Header() {
    const json* format = Member("format");
    if (format == nullptr) return false;
    if (!format->is_string() || format->get<std::string>() != kSetFormat) {
      return Fail(error_, "format", std::string("not \"") + kSetFormat + "\"");
    }
    const json* version = Member("version");
    if (version == nullptr) return false;
    // A version written as 1.0 is a floating-point number to the JSON library and is refused,
    // whatever its value.
    if (!version->is_number_integer() || version->get<int64_t>() != kSetVersion) {
      return Fail(error_, "version", "version " + std::to_string(kSetVersion) + " expected");
    }
    const json* family = Member("family");
    if (family == nullptr) return false;
    if (!family->is_string()) return Fail(error_, "family", "not a text");
    set_.family = family->get<std::string>();
    // An unknown name gets the profile of KindNone, which the Offered test then turns away.
    profile_ = &ProfileNamed(set_.family);
    if (!profile_->Offered()) {
      return Fail(error_, "family", "unknown family '" + set_.family + "'");
    }
    // A key of a parameter the family does not offer, or the other form of one it does (a
    // linear family's resolution is in µm).
    for (const ParameterRow& row : ParameterRows()) {
      // KeyIn gives the one key this family uses for the row, or "" when it does not offer it. Any
      // other key of the row must be absent. So a linear family refuses the plain key of a row
      // that also has a µm key, and a parameter that is not offered is refused under both.
      const std::string kept = KeyIn(*profile_, row);
      for (const char* key : {row.setKey, row.linearSetKey}) {
        if (*key != '\0' && kept != key && !NotOffered(key)) return false;
      }
    }
    return true;
  }

  // True when the document does not have the key; when it does, the error is recorded and the
  // result is false.
  bool NotOffered(const std::string& key) {
    if (!doc_.contains(key)) return true;
    return Fail(error_, key, "the family " + set_.family + " does not offer it");
  }

  // The row's value under the key the family keeps it, as the row types it.
  bool Value(const ParameterRow& row) {
    const char* key = KeyIn(*profile_, row);
    if (*key == '\0') return true;
    // This compares pointers, not text. It works because KeyIn hands back the row's own pointer; a
    // copy of the key would not match here.
    if (key == row.linearSetKey) return Micrometres(row.key, key);
    switch (row.setValue) {
      case SetValue::Whole: return Whole(row.key, key);
      case SetValue::Choice: return Choice(row, key);
      case SetValue::Entry: return Entry(row.key, key);
      case SetValue::None: break;
    }
    return true;
  }

  bool Whole(ParameterKey parameter, const std::string& key) {
    const json* v = Member(key);
    if (v == nullptr) return false;
    if (!v->is_number_integer()) return Fail(error_, key, "not a whole number");
    // The library keeps non-negative numbers as unsigned 64-bit. 9223372036854775808 is one above
    // the int64_t range and would turn negative in the conversion below. Whether a value suits the
    // encoder is left to CheckKeys.
    if (v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX) {
      return Fail(error_, key, "too large");
    }
    set_.SetWhole(parameter, v->get<int64_t>());
    return true;
  }

  bool Micrometres(ParameterKey parameter, const std::string& key) {
    const json* um = Member(key);
    if (um == nullptr) return false;
    // Whole numbers are taken too, so 5 and 5.0 read the same.
    if (!um->is_number()) return Fail(error_, key, "not a number");
    set_.SetMicrometres(parameter, um->get<double>());
    return true;
  }

  // The text must equal one of the row's choices exactly, case included, and the set keeps its
  // position in the list. The loop gathers the choices on the way, so the error can name them all:
  // not "x" or "y".
  bool Choice(const ParameterRow& row, const std::string& key) {
    const json* v = Member(key);
    if (v == nullptr) return false;
    std::string list;
    for (size_t i = 0; i < row.choices.size(); ++i) {
      if (v->is_string() && v->get<std::string>() == row.choices[i]) {
        set_.SetChoice(row.key, static_cast<int>(i));
        return true;
      }
      list += std::string(i == 0 ? "\"" : " or \"") + row.choices[i] + "\"";
    }
    return Fail(error_, key, "not " + list);
  }

  // A linear family's resolution in µm is L / F: it must be the factor's, once both are read.
  bool MicrometresFitTheFactor() {
    const std::optional<double> um = set_.Micrometres(ParameterKey::Resolution);
    const std::optional<int64_t> factor = set_.Whole(ParameterKey::Interpolation);
    // Nothing is compared until both values are there, so the test can run after every row
    // whatever their order.
    if (!um || !factor || *factor <= 0) return true;  // the limits check names a factor below 1
    const double expected = Round4(LinearLength(set_.family) / double(*factor));
    // Half of the fourth decimal is allowed, plus a little for binary rounding. With a length of
    // 20 µm and factor 3 the expected value is 6.6667: 6.66666 passes, 6.6668 is refused.
    if (std::fabs(*um - expected) > 0.00005 + 1e-9) {
      return Fail(error_, RowOf(ParameterKey::Resolution).linearSetKey,
                  ResolutionUmText(*um) + " does not belong to interpolation " +
                      std::to_string(*factor) + " (" + ResolutionUmText(expected) + ")");
    }
    return true;
  }

  // An entry of a list: its text and its position.
  bool Entry(ParameterKey parameter, const std::string& key) {
    // Both text and index are required and nothing else may be present. The text is what a person
    // reads, the index is the place in the list, and CheckSpeed later tests that they belong
    // together.
    const json* v = Member(key);
    if (v == nullptr) return false;
    if (!v->is_object()) return Fail(error_, key, "not an object with text and index");
    for (const auto& item : v->items()) {
      if (item.key() != "text" && item.key() != "index") {
        return Fail(error_, key + "." + item.key(), "unknown key");
      }
    }
    const auto text = v->find("text");
    if (text == v->end()) return Fail(error_, key + ".text", "missing");
    if (!text->is_string()) return Fail(error_, key + ".text", "not a text");
    const auto index = v->find("index");
    if (index == v->end()) return Fail(error_, key + ".index", "missing");
    // The bound of 1000 is a coarse one that keeps the index well inside an int; the real length
    // of the list is tested in CheckSpeed. An unsigned number too large for int64_t turns negative
    // in get and is refused as well.
    if (!index->is_number_integer() || index->get<int64_t>() < 0 || index->get<int64_t>() > 1000) {
      return Fail(error_, key + ".index", "not a list position");
    }
    set_.SetEntry(parameter,
                  SpeedChoice{text->get<std::string>(), static_cast<int>(index->get<int64_t>())});
    return true;
  }

  const json& doc_;
  ParameterSet& set_;
  std::string& error_;
  // Null until Header has read the family; Value relies on it being set.
  const FamilyProfile* profile_ = nullptr;
};

// No limits means no value is accepted, not that every value is. The slack widens the range at
// both ends.
bool Within(const std::optional<FieldLimits>& lim, double v, double slack = 0) {
  return lim && v >= lim->lowest - slack && v <= lim->highest + slack;
}

std::string LimitsText(const std::optional<FieldLimits>& lim) {
  if (!lim) return "the encoder takes none";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.10g to %.10g", lim->lowest, lim->highest);
  return std::string("outside ") + buf;
}

// The speed entry against the list the window builds for the set's resolution (the linear
// families': its factor).
bool CheckSpeed(const ParameterSet& set, const FamilyProfile& family, std::string& error) {
  const std::optional<SpeedChoice> speed = set.Entry(ParameterKey::Speed);
  if (!speed) return true;
  const auto number = [&set](ParameterKey key) {
    // The cast cuts the number to 32 bits without a test, so this must run after the limits have
    // been checked, as CheckKeys does. A missing number counts as 0.
    return static_cast<uint32_t>(set.Whole(key).value_or(0));
  };
  std::vector<std::string> entries;
  int32_t last = 0;
  // The list depends on the resolution or factor, so it is built anew from the set's own numbers.
  // A family without a speed table leaves it empty, and then any entry is refused below.
  switch (family.speeds) {
    case SpeedTable::RpmClasses:
      entries = RpmClassEntries(number(ParameterKey::Resolution));
      break;
    case SpeedTable::RotaryFrequencies:
      entries = SpeedListEntries(family.kind, number(ParameterKey::Resolution), last);
      break;
    case SpeedTable::LinearSpeeds:
      entries = SpeedListEntries(family.kind, number(ParameterKey::Interpolation), last);
      break;
    case SpeedTable::None: break;
  }
  const std::string key = RowOf(ParameterKey::Speed).setKey;
  const SpeedChoice& s = *speed;
  // A negative index becomes a huge number in the cast and fails here too, before the list is
  // indexed.
  if (static_cast<size_t>(s.index) >= entries.size()) {
    return Fail(error, key, "the list for this resolution has " +
                                std::to_string(entries.size()) + " entries, no entry " +
                                std::to_string(s.index));
  }
  // The same position can mean another speed under another resolution. Comparing the text as well
  // catches a set whose resolution was changed but whose speed was not.
  if (entries[static_cast<size_t>(s.index)] != s.text) {
    return Fail(error, key, "entry " + std::to_string(s.index) +
                                " of the list for this resolution is '" +
                                entries[static_cast<size_t>(s.index)] + "', not '" + s.text +
                                "'");
  }
  return true;
}

}  // namespace

// The position of the name in kCatalogueOptionNames is the catalogue index the kind is taken from,
// so the order of that table matters. The match is exact.
const FamilyProfile& ProfileNamed(const std::string& family) {
  for (int i = 0; i < 7; ++i) {
    if (family == kCatalogueOptionNames[i]) return ProfileOf(KindFromCatalogueIndex(i));
  }
  return ProfileOf(ModelKind::KindNone);
}

// Returns "" when the row has no key or the family does not offer it. A linear family uses the µm
// key where the row has one and the plain key otherwise. The result is the row's own pointer,
// which Reader's Value depends on.
const char* KeyIn(const FamilyProfile& family, const ParameterRow& row) {
  if (*row.setKey == '\0' || !row.offered(family)) return "";
  return family.Linear() && *row.linearSetKey != '\0' ? row.linearSetKey : row.setKey;
}

// Gives 0 for a family that is not linear, unknown names included.
double LinearLength(const std::string& family) {
  const FamilyProfile& profile = ProfileNamed(family);
  return profile.Linear() ? profile.scale.lengthUm : 0;
}

std::string ResolutionUmText(double um) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", um);
  return buf;
}
// An index outside the choices gives "?" and does not read past the list.
std::string ChoiceText(const ParameterRow& row, int index) {
  return index >= 0 && static_cast<size_t>(index) < row.choices.size()
             ? row.choices[static_cast<size_t>(index)]
             : "?";
}

// What the set holds decides what is written; the family is not consulted. A value that is not set
// leaves its key out. Keys follow the header and then the rows' order, so equal sets give equal
// text.
std::string ToJson(const ParameterSet& set) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["format"] = kSetFormat;
  doc["version"] = kSetVersion;
  doc["family"] = set.family;
  for (const ParameterRow& row : ParameterRows()) {
    if (*row.setKey == '\0') continue;
    if (const auto v = set.Whole(row.key)) doc[row.setKey] = *v;
    if (const auto um = set.Micrometres(row.key)) doc[row.linearSetKey] = Round4(*um);
    if (const auto c = set.Choice(row.key)) doc[row.setKey] = ChoiceText(row, *c);
    if (const auto e = set.Entry(row.key)) {
      doc[row.setKey] = {{"text", e->text}, {"index", e->index}};
    }
  }
  return doc.dump(2) + "\n";
}

namespace {

// The checks of the set file speak English in both languages: their texts name keys.
Reason KeyReason(const std::string& error) { return {error, ""}; }

// Declared ahead because CheckSetForEncoder uses it before its definition further down.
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
  // Keeps a stack of the open objects, each with the keys seen so far. In {"speed": {"text": "a",
  // "text": "b"}} the inner object is named "speed" from the last key, the second "text" cannot be
  // inserted, and the duplicate is "speed.text". The first one found is the one reported.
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
    // Returning false would make the parser drop the value; this callback watches and keeps
    // everything.
    return true;
  };
  // With exceptions off, bad JSON gives a discarded value, which must be tested before the
  // document is used.
  const json doc = json::parse(text, watch, /*allow_exceptions=*/false);
  ParameterSet read;
  if (doc.is_discarded()) {
    Fail(error, "(document)", "not valid JSON");
  } else if (!duplicate.empty()) {
    Fail(error, duplicate, "the key is given more than once");
  } else if (Reader(doc, read, error).Run()) {
    // The set leaves this function only after Run has succeeded, so a partly filled one is not
    // passed on.
    return read;
  }
  return Result<ParameterSet>::Fail(KeyReason(error));
}

namespace {

bool CheckKeys(const Station& st, const ParameterSet& set, std::string& error) {
  const int entry = st.form.ComboBox1.ItemIndex();
  // The index test also guards the table lookups below, which have entries 0 to 6; an index below
  // 0 means nothing is chosen.
  if (!Family(st).Offered() || !st.enc.EncoderPresent || entry < 0 || entry > 6) {
    return Fail(error, "family", "no encoder is connected");
  }
  if (set.family != kCatalogueOptionNames[entry]) {
    return Fail(error, "family", "the set is for " + set.family + ", the connected encoder is " +
                                     kCatalogueOptionNames[entry]);
  }
  // Each number against its row's limits for the connected family.
  const auto number = [&](const ParameterRow& row, const char* key, const auto& value,
                          double slack = 0) {
    // A parameter the set does not hold passes. One it holds in a row without limits for this
    // family is refused, since Within rejects absent limits.
    if (!value) return true;
    const std::optional<FieldLimits> lim =
        row.limits != nullptr ? row.limits(Family(st)) : std::nullopt;
    return Within(lim, double(*value), slack) || Fail(error, key, LimitsText(lim));
  };
  for (const ParameterRow& row : ParameterRows()) {
    if (!number(row, row.setKey, set.Whole(row.key))) return false;
  }
  // The µm after the factor they follow from. The window shows them with four decimals: the
  // finest factor reads a little below the limit.
  for (const ParameterRow& row : ParameterRows()) {
    // Example for the slack: a lowest limit of 0.00244 is shown as 0.0024, which is 0.00004 below
    // it and still passes with 0.00005.
    if (!number(row, row.linearSetKey, set.Micrometres(row.key), 0.00005)) return false;
  }
  // Comes last because the speed list is built from the resolution or factor, which by now is
  // known to be within its limits.
  return CheckSpeed(set, Family(st), error);
}

}  // namespace

}  // namespace enc::production
