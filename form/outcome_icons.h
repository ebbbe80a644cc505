// Which confirmation icon tells the outcome of an operator event on a control: the window's run
// log and encoder-cli read the same icons.
#pragma once

#include <string>
#include <vector>

namespace enc {

// The icons beside the control, the one that decides first; empty when it has none.
std::vector<std::string> OutcomeIconsOf(const std::string& control);

// True for the controls whose event refills the status list (Memo1) as a whole.
bool RefillsStatusList(const std::string& control);

}  // namespace enc
