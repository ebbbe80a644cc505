/*
 * Links a control's name to the icons that show its result, and finds the log lines that an event
 * added. Parameter rows are consulted before the local table, and a name found in neither gives an
 * empty list.
 */
#include "form/outcome_icons.h"

#include <algorithm>
#include <iterator>

#include "form/parameter_rows.h"

namespace enc {

namespace {

// An unused second slot is null and is skipped; slot order is kept, so ComboBox1 gives Image7
// before Image8.
struct ControlIcons {
  const char* control;
  const char* icons[2];
};

// The controls that are no parameter's (the parameters' icons are in their rows).
constexpr ControlIcons kIcons[] = {
    {"Button1", {"Image7", nullptr}},   {"ComboBox1", {"Image7", "Image8"}},
    {"Button2", {"Image8", nullptr}},   {"Button4", {"Image14", nullptr}},
    {"Button5", {"Image14", nullptr}},  {"Button8", {"Image14", nullptr}},
    {"Button14", {"Image14", nullptr}}, {"Button18", {"Image29", nullptr}},
    {"Button19", {"Image30", nullptr}},
};

// Looked up separately from kIcons, so a new status-reading control needs an entry in both.
constexpr const char* kStatusReaders[] = {"Button2", "ComboBox1", "Button4",
                                          "Button5", "Button8",   "Button14"};

}  // namespace

std::vector<std::string> OutcomeIconsOf(const std::string& control) {
  std::vector<std::string> icons;
  if (const ParameterRow* row = RowOfField(control)) {
    icons.emplace_back(row->icon);
    // A row without a second icon holds an empty string here, not null, as the pointer is
    // dereferenced unchecked.
    if (*row->alsoIcon != '\0') icons.emplace_back(row->alsoIcon);
    return icons;
  }
  for (const ControlIcons& entry : kIcons) {
    if (control != entry.control) continue;
    for (const char* icon : entry.icons) {
      if (icon != nullptr) icons.emplace_back(icon);
    }
  }
  return icons;
}

bool RefillsStatusList(const std::string& control) {
  return std::any_of(std::begin(kStatusReaders), std::end(kStatusReaders),
                     [&control](const char* name) { return control == name; });
}

std::vector<std::string> LinesAddedSince(const std::vector<std::string>& before,
                                         const std::vector<std::string>& after) {
  // The size test must come first, because std::equal reads as many lines from after as before
  // has. With before {a, b}, after {a, b, c} gives {c}, while {x, c} is returned whole.
  if (after.size() >= before.size() && std::equal(before.begin(), before.end(), after.begin())) {
    return {after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()};
  }
  return after;
}

}  // namespace enc
