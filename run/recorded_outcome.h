// What an operator event on a parameter's field did, read from the outcome the change recorded
// (st.LastChange) rather than from the pictures its icons show. encoder-cli's action results and
// the window's run log both read it.
#pragma once

#include <optional>
#include <string>

#include "kit/reason.h"

namespace enc {
struct Station;
}

namespace enc::run {

struct RecordedOutcome {
  std::string icon;     // the icon that tells the outcome
  std::string outcome;  // "ok", "fail", or "none" for a change that showed nothing
  Reason reason;        // why it failed; empty when it gave no cause
};

// Clears the recorded change before an operator event, so that only a change the event ran counts.
void ForgetLastChange(Station& st);

// The outcome of the change an event on `control` ran; nullopt when the control is no parameter's
// field or the event ran no change (a refused or unconverted entry, the guard of a busy readout).
std::optional<RecordedOutcome> RecordedOutcomeOf(const Station& st, const std::string& control);

}  // namespace enc::run
