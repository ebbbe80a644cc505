// How the outcome of an operator event on a control is read: the window's run log and encoder-cli
// read the same icons and the same new log lines.
#pragma once

#include <string>
#include <vector>

namespace enc {

// The icons beside the control, the one that decides first; empty when it has none.
std::vector<std::string> OutcomeIconsOf(const std::string& control);

// True for the controls whose event refills the status list (Memo1) as a whole.
bool RefillsStatusList(const std::string& control);

// The lines a log gained since `before`; all of `after` when it was cleared or refilled meanwhile.
std::vector<std::string> LinesAddedSince(const std::vector<std::string>& before,
                                         const std::vector<std::string>& after);

}  // namespace enc
