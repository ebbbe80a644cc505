// One row per parameter of the parameter page: every place that names a parameter (its field and
// caption, its icon, its limits and what a clamp to them calls it, its word and value in
// encoder-cli, its key in a set file, its column in the results file) reads it from here. Adding a
// parameter is a row here and its plan in rules/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "form/param_state.h"
#include "rules/family_profile.h"
#include "rules/parameter_plans.h"

namespace enc {

class TForm1;
class Image;
class Control;

// A parameter in the operator's words, for log lines and reasons.
struct ParameterName {
  const char* en;
  const char* it;
};

namespace param_name {
inline constexpr ParameterName kResolution{"Resolution", "Risoluzione"};
inline constexpr ParameterName kInterpolation{"Interpolation", "Interpolazione"};
inline constexpr ParameterName kDirection{"Count direction", "Direzione conteggio"};
inline constexpr ParameterName kIndexLength{"Index length", "Lunghezza index"};
inline constexpr ParameterName kIndexPosition{"Index position", "Posizione index"};
inline constexpr ParameterName kOutputCircuit{"Output circuit", "Circuito di uscita"};
inline constexpr ParameterName kSpeedFilter{"Speed filter", "Filtro di velocità"};
inline constexpr ParameterName kSpeedClass{"Speed class", "Classe di velocità"};
inline constexpr ParameterName kHysteresis{"Hysteresis", "Isteresi"};
}  // namespace param_name

// What encoder-cli's `set WORD` takes after the word.
enum class CliValue : uint8_t {
  None,    // nothing: the field is a button
  Typed,   // VALUE, typed into the field as it stands
  Index,   // INDEX, an entry of the list by its position
  Choice,  // one of the row's choices
};

// How a parameter set (its file, the verify report, the results file) keeps the row's value.
enum class SetValue : uint8_t {
  None,    // not kept: the row has no set-file key
  Whole,   // a whole number as typed; a linear family keeps a length in µm instead (linearSetKey)
  Choice,  // one of the row's choices, by its word
  Entry,   // an entry of the field's list: its text and its position
};

enum class ParameterKey : uint8_t {
  Resolution,
  Interpolation,
  Direction,
  IndexLength,
  IndexPosition,
  Output,
  Speed,
  Hysteresis,
};

struct ParameterRow {
  ParameterKey key;
  const char* cliWord;    // encoder-cli's `set WORD`
  const char* setKey;     // key in a parameter-set file and the verify report; "" for none
  const char* csvColumn;  // column of the results file; "" for none
  ParameterName name;
  const char* field;      // the control the operator changes it with
  const char* caption;    // the label that names that control; "" when the control names itself
  const char* icon;       // the confirmation icon the change ends with
  const char* alsoIcon;   // a second icon the change may end (the direction it rewrites); ""
  bool MonitorMemory::*remembered;  // whether this change stopped a running position monitor
  bool iconAtOnce;        // the failure picture shows for the whole change (a long one)
  // The range of the typed number for a family; nullopt for a choice or a family without it.
  std::optional<FieldLimits> (*limits)(const FamilyProfile&);
  bool (*offered)(const FamilyProfile&);
  CliValue cliValue;  // what encoder-cli's `set WORD` takes after the word
  // The entries of the field's list as encoder-cli and a set file name them, in the list's order;
  // empty where the list is taken by position or there is none.
  std::span<const char* const> choices;
  const char* linearSetKey;  // a linear family's key, whose value is a length in µm; "" for none
  ParameterName limited;     // what its limits bound, as a clamp names it; "" for no limits
  SetValue setValue;         // how a parameter set keeps its value
  const char* linearCsvColumn;  // the results column of a linear family's µm; "" for none
  // Where applying a set writes it, lowest first: a change that rewrites other parameters comes
  // before them (the resolution rebuilds the speed list, the index length the direction code).
  uint8_t writeRank;
};

std::span<const ParameterRow> ParameterRows();
const ParameterRow& RowOf(ParameterKey key);
// The row encoder-cli's `set WORD` names; nullptr for none.
const ParameterRow* RowOfCliWord(const std::string& word);
// The row whose field, or whose icon, is the named control; nullptr for none.
const ParameterRow* RowOfField(const std::string& control);
const ParameterRow* RowOfIcon(const std::string& icon);

// The row's controls in a form.
Image& IconOf(TForm1& form, const ParameterRow& row);
Control& FieldOf(const TForm1& form, const ParameterRow& row);

}  // namespace enc
