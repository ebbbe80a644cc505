#include "form/parameter_rows.h"

#include "form/form.h"

namespace enc {

namespace {

bool Always(const FamilyProfile& f) { return f.Offered(); }
bool Linear(const FamilyProfile& f) { return f.Linear(); }
bool IndexPosition(const FamilyProfile& f) { return f.indexPosition; }
bool Output(const FamilyProfile& f) { return f.outputCircuit; }
bool Hysteresis(const FamilyProfile& f) { return f.hysteresis; }

constexpr ParameterRow kRows[] = {
    {ParameterKey::Resolution, "resolution", "resolution", "resolution", param_name::kResolution,
     "Edit2", "Label4", "Image10", "", &MonitorMemory::resolution, false, ResolutionLimits,
     Always},
    {ParameterKey::Interpolation, "interpolation", "interpolation", "interpolation",
     param_name::kInterpolation, "Edit7", "Label33", "Image10", "", &MonitorMemory::interpolation,
     false, FactorLimits, Linear},
    {ParameterKey::Direction, "direction", "direction", "direction", param_name::kDirection,
     "ComboBox3", "Label5", "Image11", "", &MonitorMemory::direction, false, nullptr, Always},
    {ParameterKey::IndexLength, "index-length", "index_length", "index_length",
     param_name::kIndexLength, "ComboBox4", "Label6", "Image12", "Image11",
     &MonitorMemory::indexLength, false, nullptr, Always},
    {ParameterKey::IndexPosition, "index-position", "", "", param_name::kIndexPosition, "Button3",
     "", "Image13", "", &MonitorMemory::indexPosition, true, nullptr, IndexPosition},
    {ParameterKey::Output, "output", "output", "output", param_name::kOutputCircuit, "ComboBox5",
     "Label16", "Image17", "", &MonitorMemory::output, false, nullptr, Output},
    {ParameterKey::Speed, "speed", "speed", "speed", param_name::kSpeedFilter, "ComboBox6",
     "Label17", "Image18", "", &MonitorMemory::speed, false, nullptr, Always},
    {ParameterKey::Hysteresis, "hysteresis", "hysteresis", "hysteresis", param_name::kHysteresis,
     "Edit6", "Label40", "Image31", "", &MonitorMemory::hysteresis, false, HysteresisLimits,
     Hysteresis},
};

template <class Pick>
const ParameterRow* Find(Pick pick, const std::string& name) {
  for (const ParameterRow& row : kRows) {
    if (name == pick(row)) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const ParameterRow> ParameterRows() { return kRows; }

const ParameterRow& RowOf(ParameterKey key) {
  return kRows[static_cast<size_t>(key)];
}

const ParameterRow* RowOfField(const std::string& control) {
  return Find([](const ParameterRow& r) { return r.field; }, control);
}

const ParameterRow* RowOfIcon(const std::string& icon) {
  return Find([](const ParameterRow& r) { return r.icon; }, icon);
}

Image& IconOf(TForm1& form, const ParameterRow& row) {
  return *form.FindAs<Image>(row.icon, ControlKind::Image);
}

Control& FieldOf(TForm1& form, const ParameterRow& row) { return *form.Find(row.field); }

}  // namespace enc
