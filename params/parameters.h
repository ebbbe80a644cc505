// Operator parameter changes of the parameter page: resolution and interpolation, speed limit and
// filter, count direction, index length and position, output circuit, hysteresis.
#pragma once

#include <cstdint>
#include <string>

namespace enc {

struct Station;
class Image;

void HideConfirmationIcons(Station& st);

void ApplyResolution(Station& st);
void ApplyInterpolation(Station& st);
// Rebuilds ComboBox6 for the pulse kinds; returns the frequency of the last entry (KindRF71).
int32_t BuildSpeedList(Station& st, uint32_t a);
void BuildRpmClassList(Station& st, uint32_t pulsesPerRevolution);
void ApplySpeedLimit(Station& st);
void ApplyCountDirection(Station& st);
void ApplyIndexLength(Station& st);
void SetIndexPosition(Station& st);
void ApplyOutputCircuit(Station& st);
void ApplyHysteresis(Station& st);

// Key and exit handlers of Edit2, Edit7 and Edit6, and the change handlers; attaches them.
void WireParameterHandlers(Station& st);

}  // namespace enc
