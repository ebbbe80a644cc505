// Attaches the parameter page's controls to their operations.
#include "form/station.h"
#include "params/parameters.h"

namespace enc {

// The handlers hold the station by reference, so it has to outlive the last event its controls
// raise.
void WireParameterHandlers(Station& st) {
  TForm1& f = st.form;
  f.Edit2.OnKeyDown = [&st](int& key, char32_t& keyChar) { Edit2KeyDown(st, key, keyChar); };
  f.Edit2.OnExit = [&st] { Edit2Exit(st); };
  // Key and character go through by reference, so a change made in the handler reaches the
  // control: Edit7KeyDown sets a non-digit character to 0.
  f.Edit7.OnKeyDown = [&st](int& key, char32_t& keyChar) { Edit7KeyDown(st, key, keyChar); };
  f.Edit7.OnExit = [&st] { Edit7Exit(st); };
  f.Edit6.OnKeyDown = [&st](int& key, char32_t& keyChar) { Edit6KeyDown(st, key, keyChar); };
  f.Edit6.OnExit = [&st] { ApplyHysteresis(st); };
  f.ComboBox3.OnChange = [&st] { ApplyCountDirection(st); };
  f.ComboBox4.OnChange = [&st] { ApplyIndexLength(st); };
  f.ComboBox5.OnChange = [&st] { ApplyOutputCircuit(st); };
  f.ComboBox6.OnChange = [&st] { ApplySpeedLimit(st); };
  f.Button3.OnClick = [&st] { SetIndexPosition(st); };
}

}  // namespace enc
