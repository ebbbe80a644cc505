// Window layout, the page switches and the header's language flags.
#include <algorithm>

#include "monitor/monitor.h"
#include "params/parameters.h"
#include "app/lang.h"
#include "app/startup.h"
#include "form/station.h"
#include "params/connection.h"

namespace enc {

namespace {

// The colours have the alpha byte first, 0xFF for opaque, then red, green and blue: here 0x3D,
// 0x39 and 0x35.
constexpr uint32_t kWindowFill = 0xFF3D3935;
constexpr uint32_t kActionGreen = 0xFF00B08B;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr int kHeaderHeight = 200;

void SetClientSize(TForm1& f, int width, int height) {
  f.Form1.Width = width;
  f.Form1.Height = height;
}

// Raises a control above every sibling.
void BringToFront(TForm1& f, Control& c) {
  // Leaving c itself out keeps repeated calls from pushing it ever higher: with siblings up to 7
  // it gets 8 each time. Controls under another parent are ignored, and a control without siblings
  // gets 1.
  int top = 0;
  for (const Control* other : f.Controls()) {
    if (other != &c && other->Parent() == c.Parent()) top = std::max(top, other->ZOrder);
  }
  c.ZOrder = top + 1;
}

// Only the position is set; the frame keeps its own size. A button at Top 100 puts its frame at
// 101.
void PlaceUnder(Rectangle& frame, const Button& button) {
  frame.Left = button.Left;
  frame.Top = button.Top + 1;
}

// The parameters are read again before a page switch so the page shows the encoder's values.
void RereadParameters(Station& st) {
  // The family's link decides which protocol is used; a family without a link reads nothing, and
  // the page switch goes on.
  switch (Family(st).link) {
    case FamilyLink::PulseLink:
      ReadPulseParameters(st);
      break;
    case FamilyLink::TwoWire:
      ReadTwoWireParameters(st);
      break;
    case FamilyLink::None:
      break;
  }
}

}  // namespace

void ApplyLayout(Station& st) {
  TForm1& f = st.form;
  // The size comes first because the header images and the page panels below are placed from
  // Form1's width and height.
  SetClientSize(f, 600, 600);  // the window centres itself on the screen when it opens

  f.Image1.Left = f.Form1.Width - f.Image1.Width - 5;
  f.Image1.Top = f.Rectangle1.Height - f.Image1.Height - 15;
  f.Image15.Left = f.Image1.Left - f.Image15.Width - 5;
  f.Image15.Top = f.Image1.Top;

  f.Panel1.Left = 0;
  f.Panel1.Top = kHeaderHeight;
  f.Panel1.Height = f.Form1.Height - kHeaderHeight;
  f.Panel1.Visible = false;
  // Panel2 takes Panel1's position and height, as the two pages replace each other by visibility.
  // In a window 600 high each is 600 - 200 = 400 high.
  f.Panel2.Left = f.Panel1.Left;
  f.Panel2.Top = f.Panel1.Top;
  f.Panel2.Height = f.Panel1.Height;
  f.Panel2.Visible = false;
  // Panel3 starts at Panel1's right edge instead of covering it; ShowServicePage widens the window
  // to make room.
  f.Panel3.Left = f.Panel1.Left + f.Panel1.Width;
  f.Panel3.Top = f.Panel1.Top;
  f.Panel3.Height = f.Panel1.Height;
  f.Panel3.Visible = false;

  // The numbers do not run in step: Rectangle8 belongs to Button8, but Rectangle9 to Button7 and
  // Rectangle10 to Button14.
  PlaceUnder(f.Rectangle2, f.Button1);
  PlaceUnder(f.Rectangle3, f.Button2);
  PlaceUnder(f.Rectangle4, f.Button3);
  PlaceUnder(f.Rectangle5, f.Button4);
  PlaceUnder(f.Rectangle6, f.Button5);
  PlaceUnder(f.Rectangle7, f.Button6);
  PlaceUnder(f.Rectangle8, f.Button8);
  PlaceUnder(f.Rectangle9, f.Button7);
  PlaceUnder(f.Rectangle10, f.Button14);

  f.Form1.FillColor = kWindowFill;
  for (Control* c : std::initializer_list<Control*>{
           &f.Label1,  &f.Label2,  &f.Label3,  &f.Button1, &f.Button2, &f.Label19,
           &f.Label4,  &f.Label5,  &f.Label6,  &f.Label7,  &f.Label16, &f.Label17,
           &f.Label8,  &f.Label20, &f.Label9,  &f.Button5, &f.Button6, &f.Button11,
           &f.Label10, &f.Button7, &f.Button8, &f.Button14}) {
    c->TextColor = kWhite;
  }
  // These two buttons lie on Rectangle4 and Rectangle5, which are filled white below, so white
  // text would vanish there.
  f.Button3.TextColor = kBlack;
  f.Button4.TextColor = kBlack;
  for (Rectangle* r : {&f.Rectangle2, &f.Rectangle3, &f.Rectangle6, &f.Rectangle7, &f.Rectangle16,
                       &f.Rectangle8, &f.Rectangle9, &f.Rectangle10}) {
    r->FillColor = kActionGreen;
  }
  f.Rectangle4.FillColor = kWhite;
  f.Rectangle5.FillColor = kWhite;
  f.Rectangle21.Visible = true;
  // This needs the panel heights assigned above; done earlier, the background would keep the
  // panel's former height.
  f.Rectangle21.SetBounds(0, 0, f.Panel1.Width, f.Panel1.Height);
  f.Rectangle22.Visible = true;
  f.Rectangle22.SetBounds(0, 0, f.Panel2.Width, f.Panel2.Height);

  // The service button sits over the lower edge of the page area, above whichever page shows.
  BringToFront(f, f.Rectangle16);
  // The button is raised after its rectangle so that it ends on top; in the other order the green
  // fill would come above it.
  BringToFront(f, f.Button11);
}

void ToggleDiagnosticsPage(Station& st) {
  HideConfirmationIcons(st);
  RereadParameters(st);
  TForm1& f = st.form;
  // Panel2 alone decides the direction, so Button6 and Button7 can share this function. With both
  // pages hidden, as ApplyLayout leaves them, it shows Panel2.
  if (f.Panel2.Visible) {
    f.Panel1.Visible = true;
    f.Panel2.Visible = false;
  } else {
    f.Panel1.Visible = false;
    f.Panel2.Visible = true;
  }
}

void ShowServicePage(Station& st) {
  // The factory functions are reachable only on a service installation.
  if (!st.ServiceMode) return;
  TForm1& f = st.form;
  SetClientSize(f, 1200, 600);
  // Both flags are cleared at each opening, so that neither carries over from an earlier visit to
  // the page.
  st.service.SerialEntered = false;
  st.service.CalibrationFinished = false;
  f.Panel4.Visible = false;
  f.Panel3.Visible = true;
  BringToFront(f, f.Panel3);
  f.Image26.Visible = false;
  for (Image* channel :
       {&f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22, &f.Image23, &f.Image24}) {
    channel->Visible = false;
  }
}

void CloseServicePage(Station& st) {
  TForm1& f = st.form;
  SetClientSize(f, 600, 600);
  HideConfirmationIcons(st);
  RereadParameters(st);
  f.Panel3.Visible = false;
  f.Panel1.Visible = true;
}

void WirePageHandlers(Station& st) {
  TForm1& f = st.form;
  // The handlers hold a reference to the station, so it must stay alive and at the same address
  // while its controls can be clicked.
  f.Button6.OnClick = [&st] { ToggleDiagnosticsPage(st); };
  f.Button7.OnClick = [&st] { ToggleDiagnosticsPage(st); };
  f.Button11.OnClick = [&st] { ShowServicePage(st); };
  f.Button15.OnClick = [&st] { CloseServicePage(st); };
  f.Image1.OnClick = [&st] { SetLanguageEnglish(st); };
  f.Image15.OnClick = [&st] { SetLanguageItalian(st); };
}

}  // namespace enc
