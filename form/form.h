// The main window's controls, created with their design texts, items, places, visibility and
// enabled state. Handlers are attached by the operations' wiring functions, not here.
#pragma once

#include <string>
#include <vector>

#include "form/controls.h"

namespace enc {

class TForm1 {
 public:
  TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Every control in creation order (parents before children).
  const std::vector<Control*>& Controls() const { return controls_; }
  Control* Find(const std::string& name) const;
  template <class T>
  T* FindAs(const std::string& name, ControlKind kind) const {
    Control* c = Find(name);
    return (c != nullptr && c->Kind() == kind) ? static_cast<T*>(c) : nullptr;
  }
  std::vector<Timer*> Timers() const;

  // The window itself: Text is the caption, Width and Height the client size.
  Panel Form1{"Form1", nullptr};
  // Header: banner band and its fill, the language flags (Image15 Italian, Image1 English).
  Rectangle Rectangle1{"Rectangle1", &Form1};
  Rectangle Rectangle11{"Rectangle11", &Form1};
  Image Image15{"Image15", &Form1};
  Image Image1{"Image1", &Form1};
  // Kit interface: its caption, the interface list, Connect (ConnectKit), the kit result icon.
  Label Label1{"Label1", &Form1};
  ComboBox ComboBox2{"ComboBox2", &Form1};
  Rectangle Rectangle2{"Rectangle2", &Form1};
  Button Button1{"Button1", &Form1};
  Image Image7{"Image7", &Form1};
  // Encoder: its caption, the family list, Connect (ConnectEncoder), the encoder result icon.
  Label Label3{"Label3", &Form1};
  ComboBox ComboBox1{"ComboBox1", &Form1};
  Rectangle Rectangle3{"Rectangle3", &Form1};
  Button Button2{"Button2", &Form1};
  Image Image8{"Image8", &Form1};
  // Live position: caption, position field, start (Image9) and stop (Image28) of the monitor;
  // with the service switch the modified and raw position words (Label28, Label29).
  Label Label2{"Label2", &Form1};
  Edit Edit1{"Edit1", &Form1};
  Image Image9{"Image9", &Form1};
  Image Image28{"Image28", &Form1};
  Label Label28{"Label28", &Form1};
  Label Label29{"Label29", &Form1};
  // Service page button (only with the service switch).
  Rectangle Rectangle16{"Rectangle16", &Form1};
  Button Button11{"Button11", &Form1};
  // Position poll (200 ms), calibration run (100 ms), configuration run (10 ms).
  Timer Timer1{"Timer1", &Form1};
  Timer Timer2{"Timer2", &Form1};
  Timer Timer3{"Timer3", &Form1};
  // Parameter page.
  Panel Panel1{"Panel1", &Form1};
  Rectangle Rectangle21{"Rectangle21", &Panel1};
  Label Label19{"Label19", &Panel1};
  // Resolution field (pulses per turn, or resolution in µm for the linear kinds) and its icon.
  Label Label4{"Label4", &Panel1};
  Edit Edit2{"Edit2", &Panel1};
  Image Image10{"Image10", &Panel1};
  // Interpolation factor of the linear kinds: caption and field.
  Label Label33{"Label33", &Panel1};
  Edit Edit7{"Edit7", &Panel1};
  // Count direction list and its icon.
  Label Label5{"Label5", &Panel1};
  ComboBox ComboBox3{"ComboBox3", &Panel1};
  Image Image11{"Image11", &Panel1};
  // Index length list (90 or 180 °el) and its icon.
  Label Label6{"Label6", &Panel1};
  ComboBox ComboBox4{"ComboBox4", &Panel1};
  Image Image12{"Image12", &Panel1};
  // Index position: the "set" button and its icon.
  Label Label7{"Label7", &Panel1};
  Rectangle Rectangle4{"Rectangle4", &Panel1};
  Button Button3{"Button3", &Panel1};
  Image Image13{"Image13", &Panel1};
  // Output circuit list (5 V line driver or 5-30 V) and its icon.
  Label Label16{"Label16", &Panel1};
  ComboBox ComboBox5{"ComboBox5", &Panel1};
  Image Image17{"Image17", &Panel1};
  // Speed limit / edge-distance filter list, its icon and hint.
  Label Label17{"Label17", &Panel1};
  ComboBox ComboBox6{"ComboBox6", &Panel1};
  Image Image18{"Image18", &Panel1};
  Label Label20{"Label20", &Panel1};
  // Hysteresis field of the two-wire family and its icon.
  Label Label40{"Label40", &Panel1};
  Edit Edit6{"Edit6", &Panel1};
  Image Image31{"Image31", &Panel1};
  // Encoder status: Read, its icon and the status word; Clear error; to the diagnostics page;
  // the two-wire store button (Button9, hidden).
  Label Label8{"Label8", &Panel1};
  Rectangle Rectangle5{"Rectangle5", &Panel1};
  Button Button4{"Button4", &Panel1};
  Image Image14{"Image14", &Panel1};
  Label Label9{"Label9", &Panel1};
  Rectangle Rectangle6{"Rectangle6", &Panel1};
  Button Button5{"Button5", &Panel1};
  Rectangle Rectangle7{"Rectangle7", &Panel1};
  Button Button6{"Button6", &Panel1};
  Button Button9{"Button9", &Panel1};
  // Diagnostics page: the status list (Memo1), Read, Clear error, back to the parameters.
  Panel Panel2{"Panel2", &Form1};
  Rectangle Rectangle22{"Rectangle22", &Panel2};
  Label Label10{"Label10", &Panel2};
  Memo Memo1{"Memo1", &Panel2};
  Rectangle Rectangle8{"Rectangle8", &Panel2};
  Button Button8{"Button8", &Panel2};
  Rectangle Rectangle10{"Rectangle10", &Panel2};
  Button Button14{"Button14", &Panel2};
  Rectangle Rectangle9{"Rectangle9", &Panel2};
  Button Button7{"Button7", &Panel2};
  // Service page: configuration run (Button12, ProgressBar1, CheckBox1 calibrate after it),
  // calibration run (Button13, the seven channel icons and labels, Image26 done), register
  // listing (Button10), the link and service log (Memo3), back to the parameters (Button15).
  Panel Panel3{"Panel3", &Form1};
  Button Button12{"Button12", &Panel3};
  ProgressBar ProgressBar1{"ProgressBar1", &Panel3};
  CheckBox CheckBox1{"CheckBox1", &Panel3};
  Button Button13{"Button13", &Panel3};
  Image Image16{"Image16", &Panel3};
  Label Label11{"Label11", &Panel3};
  Image Image19{"Image19", &Panel3};
  Label Label15{"Label15", &Panel3};
  Image Image20{"Image20", &Panel3};
  Label Label23{"Label23", &Panel3};
  Image Image21{"Image21", &Panel3};
  Label Label24{"Label24", &Panel3};
  Image Image22{"Image22", &Panel3};
  Label Label25{"Label25", &Panel3};
  Image Image23{"Image23", &Panel3};
  Label Label26{"Label26", &Panel3};
  Image Image24{"Image24", &Panel3};
  Label Label27{"Label27", &Panel3};
  Image Image26{"Image26", &Panel3};
  Button Button10{"Button10", &Panel3};
  Memo Memo3{"Memo3", &Panel3};
  Button Button15{"Button15", &Panel3};
  // Power-cycle prompt of the configuration run.
  Panel Panel4{"Panel4", &Panel3};
  Rectangle Rectangle18{"Rectangle18", &Panel4};
  Label Label30{"Label30", &Panel4};
  Button Button16{"Button16", &Panel4};
  // Serial-number prompt at the end of a calibration run.
  Panel Panel7{"Panel7", &Panel3};
  Rectangle Rectangle20{"Rectangle20", &Panel7};
  Label Label31{"Label31", &Panel7};
  Edit Edit5{"Edit5", &Panel7};
  Button Button17{"Button17", &Panel7};
  // Register tweaks: AB_VTOP value and button, MAIN_FLTR value and button, each with its icon.
  Panel Panel5{"Panel5", &Form1};
  Edit Edit3{"Edit3", &Panel5};
  Button Button18{"Button18", &Panel5};
  Image Image29{"Image29", &Panel5};
  Edit Edit4{"Edit4", &Panel5};
  Button Button19{"Button19", &Panel5};
  Image Image30{"Image30", &Panel5};
  // Hidden store: the OK, failure, warning and in-progress pictures (Image2, Image3, Image4,
  // Image25) and the translated texts that operations copy into visible controls.
  Panel CalloutPanel1{"CalloutPanel1", &Form1};
  Image Image2{"Image2", &CalloutPanel1};
  Image Image3{"Image3", &CalloutPanel1};
  Image Image4{"Image4", &CalloutPanel1};
  Image Image25{"Image25", &CalloutPanel1};
  Label Label12{"Label12", &CalloutPanel1};
  Label Label13{"Label13", &CalloutPanel1};
  Label Label14{"Label14", &CalloutPanel1};
  Label Label18{"Label18", &CalloutPanel1};
  Label Label21{"Label21", &CalloutPanel1};
  Label Label22{"Label22", &CalloutPanel1};
  Label Label32{"Label32", &CalloutPanel1};
  Label Label34{"Label34", &CalloutPanel1};
  Label Label35{"Label35", &CalloutPanel1};
  Label Label36{"Label36", &CalloutPanel1};
  Label Label37{"Label37", &CalloutPanel1};
  Label Label38{"Label38", &CalloutPanel1};
  Label Label39{"Label39", &CalloutPanel1};

 private:
  void Register();
  void ApplyDesign();
  std::vector<Control*> controls_;
};

}  // namespace enc
