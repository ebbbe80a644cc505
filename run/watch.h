// The stream of `watch`: one JSON line per position poll, as it happens, for another program to
// plot or check.
#pragma once

#include <string>

#include "kit/reason.h"
#include "rules/live_speed.h"

namespace enc::run {

// {"timeMs":…,"position":…,"speed":…,"unit":"rpm"|"m/s"} for a poll that answered (no speed on
// the first poll or after a failed one); {"timeMs":…,"error":"…"} for one that did not.
std::string WatchLine(const PositionSample& sample, const PositionScale& scale,
                      const Reason& failure);

}  // namespace enc::run
