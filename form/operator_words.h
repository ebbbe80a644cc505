// The words an operator reads for the window's controls, in the window's language. Design names
// (Button4, Edit2, Image9) stay where scripts read them: the JSON snapshot of the controls, the
// icons' names, the link trace, and a field of its own in the run log.
#pragma once

#include <string>

#include "form/station.h"

namespace enc {

// What a control is to the operator: fixed words where its own text does not say what it does
// ("Read status" for the status Read, "Start the live position" for the play icon, "Connect
// encoder"), else the caption beside a field or a list ("Resolution", "Count direction") or a
// button's own text, without its colon. The control's name when it has no words at all.
std::string ControlWords(const Station& st, const Control& c);
// The same for a control given by its design name; the name itself when no control has it.
std::string ControlWords(const Station& st, const std::string& name);

// The text of the window's language: `italian` in the Italian window, `english` otherwise.
std::string InLanguage(const Station& st, const std::string& english, const std::string& italian);
// A reason in the window's language.
const std::string& InLanguage(const Station& st, const Reason& why);

// The entry of a list as the operator reads it; "" when the list has no such entry.
std::string ListEntry(const ComboBox& box, int index);

}  // namespace enc
