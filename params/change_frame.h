// The frame every parameter change runs around its work, in two shapes: with the guard the change
// handlers of the lists and Button3 use, and without it for the key handlers of Edit2 and Edit7,
// which test ReadoutBusy and hide the icons themselves before the resolution work runs.
#pragma once

#include <functional>

#include "form/change_outcome.h"

namespace enc {

struct Station;
class Image;
struct ParameterRow;

// Both give the change's outcome (also kept as st.LastChange); a change the guard kept from
// running has none.
ChangeOutcome RunParameterChange(Station& st, const ParameterRow& row,
                                 const std::function<bool()>& work);
ChangeOutcome RunChangeWithoutGuard(Station& st, const ParameterRow& row,
                                    const std::function<bool()>& work);

// The same for a change named by its icon and its own monitor memory.
void RunChangeWithoutGuard(Station& st, Image& icon, bool& remembered,
                           const std::function<bool()>& work);

}  // namespace enc
