// The work of the list changes with the chosen entry given: what the handlers run inside the
// change frame, shared by the handlers and the typed operations.
#pragma once

#include "form/parameter_rows.h"

namespace enc {

struct Station;

// Runs the work of the connected family's link; a family without a link shows that the
// parameter is not offered. True: the change ran.
bool WorkOnLink(Station& st, ParameterKey key, int choice, void (*pulseLink)(Station&, int),
                void (*twoWire)(Station&, int));

bool DirectionWork(Station& st, int choice);
bool IndexLengthWork(Station& st, int choice);
bool OutputWork(Station& st, int choice);
bool SpeedWork(Station& st, int choice);

}  // namespace enc
