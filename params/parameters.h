// Operator parameter changes of the parameter page: resolution and interpolation, speed limit and
// filter, count direction, index length and position, output circuit, hysteresis.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "rules/parameter_plans.h"

namespace enc {

struct Station;
class Image;
class Edit;

// Limits the window applies to a typed value of Edit2, Edit7 or Edit6 for the connected kind;
// nullopt where the field takes no number for that kind.
std::optional<FieldLimits> LimitsOf(const Station& st, const Edit& field);

// The frame every parameter change runs around its own work: nothing while a readout fills the
// controls; stop a running monitor (remembered in `remembered`); hide the icons; failure picture
// into `icon` (Image13 shows at once); the work; show `icon`; restart the monitor it stopped.
// The work puts the OK picture into `icon` where the encoder holds what it wrote, and names the
// cause where it fails (a cross without a named cause gets the kit's latest). It returns false to
// end the change at once (a field that holds no number): the icon then stays hidden and the
// monitor stopped.
void ParameterChangeFrame(Station& st, Image& icon, bool& remembered,
                          const std::function<bool()>& work);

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

// Key handlers of the number fields: a typed full stop becomes a comma in Edit2, non-digits are
// dropped in Edit7; Enter applies.
void Edit2KeyDown(Station& st, int& key, char32_t& keyChar);
void Edit2Exit(Station& st);
void Edit7KeyDown(Station& st, int& key, char32_t& keyChar);
void Edit7Exit(Station& st);
void Edit6KeyDown(Station& st, int& key, char32_t& keyChar);

// Key and exit handlers of Edit2, Edit7 and Edit6, and the change handlers; attaches them.
void WireParameterHandlers(Station& st);

}  // namespace enc
