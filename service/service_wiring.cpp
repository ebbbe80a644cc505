// The service page's controls and timers, attached to their operations.
#include "form/station.h"
#include "service/service.h"

namespace enc {

// Each handler holds a plain pointer to st, so the station must stay at the same address for as
// long as a control or timer can fire.
void WireServiceHandlers(Station& st) {
  TForm1& f = st.form;
  Station* s = &st;
  f.Button12.OnClick = [s] { ConfigureInterpolator(*s); };
  f.Button16.OnClick = [s] { PowerCycleDone(*s); };
  f.Button13.OnClick = [s] { ToggleCalibration(*s); };
  f.Button17.OnClick = [s] { ConfirmSerialNumber(*s); };
  // Enter takes the same path as Button17; key itself is left unchanged for whoever raised the
  // event.
  f.Edit5.OnKeyDown = [s](int& key, char32_t&) {
    if (key == kKeyEnter) ConfirmSerialNumber(*s);
  };
  f.Button10.OnClick = [s] { DumpInterpolatorRegisters(*s); };
  f.Button18.OnClick = [s] { WriteAbVtop(*s); };
  f.Button19.OnClick = [s] { WriteMainFilter(*s); };
  f.Button9.OnClick = [s] { StoreTwoWireParameters(*s); };
  f.Timer2.OnTimer = [s] { CalibrationTick(*s); };
  f.Timer3.OnTimer = [s] { ConfigurationTick(*s); };
}

}  // namespace enc
