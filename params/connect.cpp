// Connecting an encoder: the kind from the family choice, the parameter page laid out for it, the
// probe, and the readout.
#include "form/parameter_rows.h"
#include "form/station.h"
#include "links/link_reasons.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "params/parameters.h"

namespace enc {

namespace {

// Rows and captions of the parameter page that differ by kind.
struct PageLayout {
  // Shows or hides Label16 and ComboBox5 together.
  bool outputRow;
  bool indexPositionRow;
  bool interpolationField;
  int speedRowTop;  // Label17; ComboBox6, Image18 and Label20 sit 4 higher
  // Pointers to the labels that hold the wording for each kind. LayOutPage copies their text into
  // the labels the page shows, so the source labels themselves are not moved.
  Label TForm1::*resolutionCaption;
  Label TForm1::*indexCaption;
  Label TForm1::*speedCaption;
  Label TForm1::*speedHint;
};

// The link is tested first, so a two-wire family gets its layout whatever its resolution rule.
// What matches neither test gets the layout with the interpolation field.
PageLayout LayoutOf(const FamilyProfile& family) {
  if (family.link == FamilyLink::TwoWire) {
    return {true,
            true,
            false,
            250,
            &TForm1::Label34,
            &TForm1::Label36,
            &TForm1::Label38,
            &TForm1::Label21};
  }
  if (family.resolution == ResolutionRule::RotaryPulses) {
    return {false,           true, false, 210, &TForm1::Label34, &TForm1::Label36, &TForm1::Label38,
            &TForm1::Label22};
  }
  // The speed row moves up 40 for each row hidden above it: 250 with both rows, 210 without the
  // output row, 170 without the index position row as well.
  return {false,           false, true, 170, &TForm1::Label35, &TForm1::Label37, &TForm1::Label39,
          &TForm1::Label32};
}

void LayOutPage(Station& st, const FamilyProfile& family) {
  TForm1& f = st.form;
  const PageLayout l = LayoutOf(family);
  f.Label16.Visible = l.outputRow;
  f.ComboBox5.Visible = l.outputRow;
  f.Label7.Visible = l.indexPositionRow;
  f.Button3.Visible = l.indexPositionRow;
  f.Rectangle4.Visible = l.indexPositionRow;
  if (!family.hysteresis) {
    f.Label40.Visible = false;
    f.Edit6.Visible = false;
  }
  f.Label33.Visible = l.interpolationField;
  f.Edit7.Visible = l.interpolationField;
  f.Image13.Visible = false;
  f.Image17.Visible = false;
  f.Image31.Visible = false;
  // Everything from the speed row down hangs on this one value. With 250, ComboBox6 sits at 246,
  // Label8 at 290 and Button6 at 325.
  const int y = l.speedRowTop;
  f.Label17.Top = y;
  f.ComboBox6.Top = y - 4;
  f.Image18.Top = y - 4;
  f.Label20.Top = y - 4;
  f.Label8.Top = y + 40;
  f.Label9.Top = y + 40;
  f.Button4.Top = y + 35;
  f.Button5.Top = y + 35;
  f.Image14.Top = y + 36;
  f.Button6.Top = y + 75;
  f.Label4.Text = (f.*l.resolutionCaption).Text;
  f.Label6.Text = (f.*l.indexCaption).Text;
  f.Label17.Text = (f.*l.speedCaption).Text;
  f.Label20.Text = (f.*l.speedHint).Text;
  f.Button11.Enabled = family.link != FamilyLink::TwoWire;
}

// For a pulse link, any successful read of the status word counts as an answer; the flags in it
// are not looked at here.
bool ProbeEncoder(Station& st, const FamilyProfile& family) {
  if (family.link == FamilyLink::TwoWire) return I2cEncoderAnswers(st);
  return PulseRead(st, reg::kRead16, reg::kStatusWord);
}

// Must run after LayOutPage, which moves the three buttons. Each frame takes its button's left
// edge and sits 1 lower.
void AlignButtonFrames(TForm1& f) {
  for (auto [frame, button] : {std::pair<Rectangle*, Button*>{&f.Rectangle5, &f.Button4},
                               {&f.Rectangle6, &f.Button5},
                               {&f.Rectangle7, &f.Button6}}) {
    frame->Left = button->Left;
    frame->Top = button->Top + 1;
  }
}

// The index is checked against both ends of the table before it is used, so a negative
// CurrentDevice simply counts as no open kit.
bool KitOpenNow(const Station& st) {
  const int cur = st.kit.CurrentDevice;
  return st.kit.KitConnected && cur >= 0 && cur < static_cast<int>(kDeviceTableSize) &&
         st.kit.DeviceTable[static_cast<size_t>(cur)].open;
}

// Why no encoder is connected: no kit (the kit icon tells why), no family, or why the probe had
// no answer (a two-wire probe that ran but read an identity outside the family's range is silent).
Reason NoEncoderReason(const Station& st, const Reason& probe) {
  if (!KitOpenNow(st)) {
    return st.form.Image7.Hint.Empty() ? reason::NoKitFound() : st.form.Image7.Hint;
  }
  if (!Family(st).Offered()) return reason::NoFamilyChosen();
  return probe;
}

}  // namespace

void ConnectEncoder(Station& st) {
  TForm1& f = st.form;
  EncoderState& e = st.enc;
  e.Kind = ModelKind::KindNone;
  e.EncoderPresent = false;
  f.Panel1.Visible = true;
  if (KitOpenNow(st)) e.Kind = KindFromCatalogueIndex(f.ComboBox1.ItemIndex());

  const FamilyProfile& family = Family(st);
  const Result<> probe = KitOperation(
      st.kit,
      [&] {
        if (!family.Offered()) return false;
        LayOutPage(st, family);
        return ProbeEncoder(st, family);
      },
      reason::EncoderSilent());
  e.EncoderPresent = probe.Ok();
  AlignButtonFrames(f);

  if (e.EncoderPresent) {
    f.Image9.Enabled = true;
    f.Image28.Enabled = true;
    f.Memo1.ClearLines();
    SetOkPicture(st, f.Image8);
    if (family.link == FamilyLink::TwoWire) {
      ReadTwoWireParameters(st);
    } else {
      ReadPulseParameters(st);
    }
    f.Panel1.Enabled = true;
  } else {
    const Reason why = NoEncoderReason(st, probe.Why());
    ShowFailure(st, f.Image8, why);
    ShowNothingRead(st, why);
    f.Panel1.Enabled = false;
    f.Image9.Enabled = false;
    f.Image28.Enabled = false;
  }

  f.Panel2.Visible = false;
  f.Image8.Visible = true;
  for (const ParameterRow& row : ParameterRows()) IconOf(f, row).Visible = false;
}

// The handler keeps a reference to st, so st must outlive every click on Button2.
void WireConnectionHandlers(Station& st) {
  st.form.Button2.OnClick = [&st] { ConnectEncoder(st); };
}

}  // namespace enc
