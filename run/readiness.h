// Whether an operator task can run in the state the window is in, and why not, in the operator's
// words: the window would show a disabled control, the command line says what disabled it.
#pragma once

#include "form/station.h"
#include "kit/reason.h"
#include "run/run_options.h"

namespace enc::run {

// Why no kit is connected (what the kit's icon tells); empty when one is.
Reason KitMissing(const Station& st);
// Why no encoder is connected; empty when one answered its probe.
Reason EncoderMissing(const Station& st);
// The connected family, or the chosen one before a connect, does not offer what the action sets.
Reason NotOfferedFor(const Station& st, const Action& action);
// For an operator or service action: the first of these that applies; empty when it can run.
// Window-level actions are judged by their controls alone.
Reason WhyCannotRun(const Station& st, const Action& action);

}  // namespace enc::run
