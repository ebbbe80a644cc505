/*
 * Holds the constant table of parameters and answers lookups in it by key, by command-line word,
 * by field or by icon. A key indexes the table directly, while the text lookups share one linear
 * search that returns the first match. The last two functions go from a row to the controls it
 * names in a given form. The table is never changed, so the rows handed out stay valid for the
 * whole run.
 */
#include "form/parameter_rows.h"

#include "form/form.h"

namespace enc {

namespace {

// Not unconditional: the row still depends on the family's Offered(), which can be false.
bool Always(const FamilyProfile& f) { return f.Offered(); }
bool Linear(const FamilyProfile& f) { return f.Linear(); }
bool IndexPosition(const FamilyProfile& f) { return f.indexPosition; }
bool Output(const FamilyProfile& f) { return f.outputCircuit; }
bool Hysteresis(const FamilyProfile& f) { return f.hysteresis; }

// The entries of the two-entry lists, as encoder-cli and a set file name them.
constexpr const char* kDirections[] = {"standard", "inverted"};
// A word's place is its position in the field's list, so "180" is entry 1; reordering the words
// changes which entry they select.
constexpr const char* kIndexLengths[] = {"90", "180"};
constexpr const char* kOutputs[] = {"5v", "5-30v"};

constexpr ParameterName kNoLimits{"", ""};

// Rows stand in the order of ParameterKey, because RowOf uses the key as the index. The last
// number, writeRank, is a separate order: IndexLength has 2 and Direction 3, though Direction
// comes first here. Where limits is nullptr, a caller must test the pointer before calling it.
constexpr ParameterRow kRows[] = {
    {ParameterKey::Resolution, "resolution", "resolution", "resolution", param_name::kResolution,
     "Edit2", "Label4", "Image10", "", &MonitorMemory::resolution, false, ResolutionLimits, Always,
     CliValue::Typed, {}, "resolution_um", {"resolution", "risoluzione"}, SetValue::Whole,
     "resolution_um", 0},
    {ParameterKey::Interpolation, "interpolation", "interpolation", "interpolation",
     param_name::kInterpolation, "Edit7", "Label33", "Image10", "", &MonitorMemory::interpolation,
     false, FactorLimits, Linear, CliValue::Typed, {}, "",
     {"interpolation factor", "fattore di interpolazione"}, SetValue::Whole, "", 1},
    {ParameterKey::Direction, "direction", "direction", "direction", param_name::kDirection,
     "ComboBox3", "Label5", "Image11", "", &MonitorMemory::direction, false, nullptr, Always,
     CliValue::Choice, kDirections, "", kNoLimits, SetValue::Choice, "", 3},
    {ParameterKey::IndexLength, "index-length", "index_length", "index_length",
     param_name::kIndexLength, "ComboBox4", "Label6", "Image12", "Image11",
     &MonitorMemory::indexLength, false, nullptr, Always, CliValue::Choice, kIndexLengths, "",
     kNoLimits, SetValue::Choice, "", 2},
    {ParameterKey::IndexPosition, "index-position", "", "", param_name::kIndexPosition, "Button3",
     "", "Image13", "", &MonitorMemory::indexPosition, true, nullptr, IndexPosition,
     CliValue::None, {}, "", kNoLimits, SetValue::None, "", 4},
    {ParameterKey::Output, "output", "output", "output", param_name::kOutputCircuit, "ComboBox5",
     "Label16", "Image17", "", &MonitorMemory::output, false, nullptr, Output, CliValue::Choice,
     kOutputs, "", kNoLimits, SetValue::Choice, "", 5},
    {ParameterKey::Speed, "speed", "speed", "speed", param_name::kSpeedFilter, "ComboBox6",
     "Label17", "Image18", "", &MonitorMemory::speed, false, nullptr, Always, CliValue::Index, {},
     "", kNoLimits, SetValue::Entry, "", 6},
    {ParameterKey::Hysteresis, "hysteresis", "hysteresis", "hysteresis", param_name::kHysteresis,
     "Edit6", "Label40", "Image31", "", &MonitorMemory::hysteresis, false, HysteresisLimits,
     Hysteresis, CliValue::Typed, {}, "", {"hysteresis", "isteresi"}, SetValue::Whole, "", 7},
};

template <class Pick>
const ParameterRow* Find(Pick pick, const std::string& name) {
  for (const ParameterRow& row : kRows) {
    // The std::string on the left makes this a comparison of contents, not of pointers.
    if (name == pick(row)) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const ParameterRow> ParameterRows() { return kRows; }

// The key is not range-checked: it must be one of the enumerators, each with its row.
const ParameterRow& RowOf(ParameterKey key) {
  return kRows[static_cast<size_t>(key)];
}

const ParameterRow* RowOfCliWord(const std::string& word) {
  return Find([](const ParameterRow& r) { return r.cliWord; }, word);
}

const ParameterRow* RowOfField(const std::string& control) {
  return Find([](const ParameterRow& r) { return r.field; }, control);
}

// Resolution and Interpolation share Image10, so "Image10" gives the Resolution row. alsoIcon is
// not searched: "Image11" gives Direction, not IndexLength.
const ParameterRow* RowOfIcon(const std::string& icon) {
  return Find([](const ParameterRow& r) { return r.icon; }, icon);
}

// The result is dereferenced unchecked, so a row's icon must name an Image that the form holds.
Image& IconOf(TForm1& form, const ParameterRow& row) {
  return *form.FindAs<Image>(row.icon, ControlKind::Image);
}

Control& FieldOf(const TForm1& form, const ParameterRow& row) { return *form.Find(row.field); }

}  // namespace enc
