// The parameter-change frame in its two shapes.
#pragma once

#include <functional>

namespace enc {

struct Station;
class Image;

// Steps 2 and 4 to 7 of the frame (the key handlers of Edit2 and Edit7 test ReadoutBusy and hide
// the icons themselves before the resolution work runs).
void RunChangeWithoutGuard(Station& st, Image& icon, bool& remembered,
                           const std::function<bool()>& work);

}  // namespace enc
