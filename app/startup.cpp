// Window creation and destruction.
#include "app/startup.h"

#include "connect/connect_kit.h"
#include "connect/family.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "rules/model_kind.h"
#include "params/parameters.h"
#include "service/service.h"
#include "form/station.h"

namespace enc {

namespace {

// The families offered in ComboBox1: the first five catalogue entries.
constexpr int kOfferedFamilies = 5;

void StretchOver(Rectangle& background, const Panel& panel) {
  background.SetBounds(0, 0, panel.Width, panel.Height);
}

}  // namespace

void WireAllHandlers(Station& st) {
  WireKitHandlers(st);
  WireConnectHandlers(st);
  WireConnectionHandlers(st);
  WireMonitorHandlers(st);
  WireParameterHandlers(st);
  WireServiceHandlers(st);
  WirePageHandlers(st);
}

void StartUpLayout(Station& st, const StartOptions& options) {
  TForm1& f = st.form;
  st.LightTheme = false;
  st.ServiceMode = options.serviceMode;
  f.Rectangle1.FillColor = f.Rectangle11.FillColor;  // the header band takes the banner's fill

  f.Button11.Visible = st.ServiceMode;
  f.Rectangle16.Visible = st.ServiceMode;
  f.Label28.Visible = st.ServiceMode;
  f.Label29.Visible = st.ServiceMode;
  if (st.ServiceMode) {
    f.Panel4.Left = 140;
    f.Panel4.Top = 90;
    f.Panel7.Left = 230;
    f.Panel7.Top = 90;
    StretchOver(f.Rectangle18, f.Panel4);
    StretchOver(f.Rectangle20, f.Panel7);
    st.service.SerialEntered = false;
    st.service.CalibrationFinished = false;
  }

  f.Form1.Text = f.Label18.Text;

  f.ComboBox2.ItemsClear();
  f.ComboBox2.AddItem(kKitName);
  f.ComboBox2.SetItemIndex(0);

  ApplyLayout(st);
  // Until the kit search has ended, the kit's icon says that it runs.
  SetArrowPicture(st, f.Image7);
  f.Image7.Visible = true;
}

void StartUpKitSearch(Station& st) {
  TForm1& f = st.form;
  // Both changes run ComboBox1's handler: first with no family (the kit is opened and closed
  // again), then with the second family.
  f.ComboBox1.ItemsClear();
  for (int i = 0; i < kOfferedFamilies; ++i) f.ComboBox1.AddItem(kCatalogueNames[i]);
  f.ComboBox1.SetItemIndex(1);
  ConnectKit(st);
}

void FormCreate(Station& st, const StartOptions& options) {
  StartUpLayout(st, options);
  StartUpKitSearch(st);
}

void FormDestroy(Station& st) {
  KitCloseAll(st.kit);
}

}  // namespace enc
