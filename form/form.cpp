/*
 * Builds the window as a set of plain controls: their order, their lookup by name, and their
 * starting place, text, colour and visibility. The constructor fills controls_ through Register,
 * then ApplyDesign sets the values directly on the members. No handler is attached here, so the
 * selections made while building find none set by this code. The window is 600 by 600, with a
 * header above pages that start at 200 and are 400 high; the coordinates of a page's controls
 * count from the corner of that page.
 */
#include "form/form.h"

namespace enc {

TForm1::TForm1() {
  Register();
  ApplyDesign();
}

// The list holds pointers to the form's own members: it owns nothing, and the pointers are good
// for as long as the form lives. A member left out here cannot be reached by Find, and nothing
// checks for an omission or a double entry. The position in the list carries meaning for code that
// walks it, so add a new control beside its neighbours.
void TForm1::Register() {
  controls_.push_back(&Form1);
  controls_.push_back(&Rectangle1);
  controls_.push_back(&Rectangle11);
  controls_.push_back(&Image15);
  controls_.push_back(&Image1);
  controls_.push_back(&Label1);
  controls_.push_back(&ComboBox2);
  controls_.push_back(&Rectangle2);
  controls_.push_back(&Button1);
  controls_.push_back(&Image7);
  controls_.push_back(&Label3);
  controls_.push_back(&ComboBox1);
  controls_.push_back(&Rectangle3);
  controls_.push_back(&Button2);
  controls_.push_back(&Image8);
  controls_.push_back(&Label2);
  controls_.push_back(&Edit1);
  controls_.push_back(&Image9);
  controls_.push_back(&Image28);
  controls_.push_back(&Label28);
  controls_.push_back(&Label29);
  controls_.push_back(&Rectangle16);
  controls_.push_back(&Button11);
  // Timers are controls too and are listed so that Find reaches them by name; Timers hands out the
  // same three with their own type.
  controls_.push_back(&Timer1);
  controls_.push_back(&Timer2);
  controls_.push_back(&Timer3);
  controls_.push_back(&Panel1);
  controls_.push_back(&Rectangle21);
  controls_.push_back(&Label19);
  controls_.push_back(&Label4);
  controls_.push_back(&Edit2);
  controls_.push_back(&Image10);
  controls_.push_back(&Label33);
  controls_.push_back(&Edit7);
  controls_.push_back(&Label5);
  controls_.push_back(&ComboBox3);
  controls_.push_back(&Image11);
  controls_.push_back(&Label6);
  controls_.push_back(&ComboBox4);
  controls_.push_back(&Image12);
  controls_.push_back(&Label7);
  controls_.push_back(&Rectangle4);
  controls_.push_back(&Button3);
  controls_.push_back(&Image13);
  controls_.push_back(&Label16);
  controls_.push_back(&ComboBox5);
  controls_.push_back(&Image17);
  controls_.push_back(&Label17);
  controls_.push_back(&ComboBox6);
  controls_.push_back(&Image18);
  controls_.push_back(&Label20);
  controls_.push_back(&Label40);
  controls_.push_back(&Edit6);
  controls_.push_back(&Image31);
  controls_.push_back(&Label8);
  controls_.push_back(&Rectangle5);
  controls_.push_back(&Button4);
  controls_.push_back(&Image14);
  controls_.push_back(&Label9);
  controls_.push_back(&Rectangle6);
  controls_.push_back(&Button5);
  controls_.push_back(&Rectangle7);
  controls_.push_back(&Button6);
  controls_.push_back(&Button9);
  controls_.push_back(&Panel2);
  controls_.push_back(&Rectangle22);
  controls_.push_back(&Label10);
  controls_.push_back(&Memo1);
  controls_.push_back(&Rectangle8);
  controls_.push_back(&Button8);
  controls_.push_back(&Rectangle10);
  controls_.push_back(&Button14);
  controls_.push_back(&Rectangle9);
  controls_.push_back(&Button7);
  controls_.push_back(&Panel3);
  controls_.push_back(&Button12);
  controls_.push_back(&ProgressBar1);
  controls_.push_back(&CheckBox1);
  controls_.push_back(&Button13);
  controls_.push_back(&Image16);
  controls_.push_back(&Label11);
  controls_.push_back(&Image19);
  controls_.push_back(&Label15);
  controls_.push_back(&Image20);
  controls_.push_back(&Label23);
  controls_.push_back(&Image21);
  controls_.push_back(&Label24);
  controls_.push_back(&Image22);
  controls_.push_back(&Label25);
  controls_.push_back(&Image23);
  controls_.push_back(&Label26);
  controls_.push_back(&Image24);
  controls_.push_back(&Label27);
  controls_.push_back(&Image26);
  controls_.push_back(&Button10);
  controls_.push_back(&Memo3);
  controls_.push_back(&Button15);
  controls_.push_back(&Panel4);
  controls_.push_back(&Rectangle18);
  controls_.push_back(&Label30);
  controls_.push_back(&Button16);
  controls_.push_back(&Panel7);
  controls_.push_back(&Rectangle20);
  controls_.push_back(&Label31);
  controls_.push_back(&Edit5);
  controls_.push_back(&Button17);
  controls_.push_back(&Panel5);
  controls_.push_back(&Edit3);
  controls_.push_back(&Button18);
  controls_.push_back(&Image29);
  controls_.push_back(&Edit4);
  controls_.push_back(&Button19);
  controls_.push_back(&Image30);
  // The store of pictures and texts is listed like the rest although it is never shown, so its
  // entries can be looked up by name.
  controls_.push_back(&CalloutPanel1);
  controls_.push_back(&Image2);
  controls_.push_back(&Image3);
  controls_.push_back(&Image4);
  controls_.push_back(&Image25);
  controls_.push_back(&Label12);
  controls_.push_back(&Label13);
  controls_.push_back(&Label14);
  controls_.push_back(&Label18);
  controls_.push_back(&Label21);
  controls_.push_back(&Label22);
  controls_.push_back(&Label32);
  controls_.push_back(&Label34);
  controls_.push_back(&Label35);
  controls_.push_back(&Label36);
  controls_.push_back(&Label37);
  controls_.push_back(&Label38);
  controls_.push_back(&Label39);
}

// Compares the whole name, case included, from the front of the list and returns the first match.
// An unknown name gives nullptr, which the caller must test for.
Control* TForm1::Find(const std::string& name) const {
  for (Control* c : controls_) {
    if (c->Name() == name) return c;
  }
  return nullptr;
}

std::vector<Timer*> TForm1::Timers() const {
  // Inside a const method the members are const, hence the casts: whoever fires a timer has to
  // change its due time and tick count. The order counts when the timers are added to a Dispatcher
  // one after the other, since for ticks due at the same time RunUntil picks the timer added
  // first.
  return {const_cast<Timer*>(&Timer1), const_cast<Timer*>(&Timer2), const_cast<Timer*>(&Timer3)};
}

// Design state of the window as it is built, before the creation handler runs.
void TForm1::ApplyDesign() {
  // Fields not set below keep what their class gave them; for a plain control that means visible,
  // enabled and colour 0, the default colour.
  Form1.Text = "Form1";
  Form1.SetBounds(0, 0, 600, 600);

  // Header.
  Rectangle1.SetBounds(0, 0, 600, 70);
  Rectangle11.SetBounds(0, 0, 600, 70);
  // Rectangle11 has the same bounds as Rectangle1, so it starts hidden and only one of the two
  // shows.
  Rectangle11.Visible = false;
  Image15.SetBounds(510, 35, 40, 20);
  // Naming the design picture is enough to show it, because Pic starts as Picture::Design.
  Image15.DesignPicture = "flag_it";
  Image1.SetBounds(555, 35, 40, 20);
  Image1.DesignPicture = "flag_en";
  Label1.Text = "Interface type:";
  Label1.SetBounds(10, 82, 130, 22);
  ComboBox2.SetBounds(150, 80, 200, 24);
  ComboBox2.AddItem("BOX RD71/RF71");
  // The entry must be added first: on an empty list index 0 would be turned into -1 and nothing
  // would be selected.
  ComboBox2.SetItemIndex(0);
  Button1.Text = "Connect";
  Button1.SetBounds(360, 79, 100, 26);
  // Same size as Button1 and one pixel lower. The other pairs of button and rectangle follow the
  // same pattern, so move or resize both together.
  Rectangle2.SetBounds(360, 80, 100, 26);
  Image7.SetBounds(470, 76, 32, 32);
  Image7.Visible = false;
  Image7.Pic = Picture::None;
  // Pic and told are separate fields. Left at Told::Design, the icon would be reported as "design"
  // by ToldWord instead of "none".
  Image7.told = Told::Nothing;
  Label3.Text = "Encoder:";
  Label3.SetBounds(10, 118, 130, 22);
  ComboBox1.SetBounds(150, 116, 200, 24);
  for (const char* s : {"RD71, RD71X, GHD71", "RF71, RF71X, GHF71", "RF42, GHF42", "TWA83-N",
                        "TWA83-UB, TWA83-U"}) {
    // The place in this list becomes the ItemIndex, so inserting or reordering entries changes the
    // meaning of an index for any code that reads it.
    ComboBox1.AddItem(s);
  }
  // Index 1 is the second entry, "RF71, RF71X, GHF71".
  ComboBox1.SetItemIndex(1);
  Button2.Text = "Connect";
  Button2.SetBounds(360, 115, 100, 26);
  // Starts disabled, unlike Button1, so something has to enable it before it can be used.
  Button2.Enabled = false;
  Rectangle3.SetBounds(360, 116, 100, 26);
  Image8.SetBounds(470, 112, 32, 32);
  Image8.Visible = false;
  Image8.Pic = Picture::None;
  Image8.told = Told::Nothing;
  Label2.Text = "Current position:";
  Label2.SetBounds(10, 158, 150, 22);
  Edit1.Text = "0";
  Edit1.RightAligned = true;
  Edit1.SetBounds(170, 154, 140, 28);
  Image9.SetBounds(320, 152, 32, 32);
  Image9.DesignPicture = "play";
  Image28.SetBounds(360, 152, 32, 32);
  Image28.DesignPicture = "stop";
  Label28.Text = "pos_modificata";
  Label28.SetBounds(410, 150, 180, 20);
  Label29.Text = "pos_grezza";
  Label29.SetBounds(410, 172, 180, 20);
  // Colours are ARGB: the leading FF makes them opaque, and a value of 0 would mean the default
  // colour.
  Label28.TextColor = 0xFFD9D4CF;  // light grey on the dark header
  Label29.TextColor = 0xFFD9D4CF;
  Button11.Text = "Configurazione e taratura";
  Button11.SetBounds(80, 543, 409, 33);
  Rectangle16.SetBounds(80, 544, 409, 33);
  // Milliseconds, so up to 5, 10 and 100 ticks a second. Only the interval is set: the Timer
  // constructor leaves a timer off, and SetEnabled works out the first due time from this value.
  Timer1.Interval = 200;
  Timer2.Interval = 100;
  Timer3.Interval = 10;

  // Parameter page.
  Panel1.SetBounds(0, 200, 600, 400);
  // Covers the whole of Panel1 as its background, so the two sizes must stay equal.
  Rectangle21.SetBounds(0, 0, 600, 400);
  Rectangle21.FillColor = 0xFF45403B;  // a shade lighter than the header
  Label19.Text = "Programmable parameters:";
  Label19.SetBounds(10, 10, 300, 22);
  Label4.Text = "Resolution:";
  Label4.SetBounds(10, 54, 160, 22);
  Edit2.Text = "0";
  Edit2.SetBounds(180, 50, 92, 28);
  Label33.Text = "interpolation";
  Label33.SetBounds(280, 32, 120, 18);
  Label33.Visible = false;
  Label33.TextColor = 0xFFFFFFFF;
  Edit7.Text = "0";
  // Edit2 runs from 180 to 272 and Edit7 from 280 to 370, so side by side they end where the combo
  // boxes below end (180 + 190). Edit7 and its caption Label33 start hidden.
  Edit7.SetBounds(280, 50, 90, 28);
  Edit7.Visible = false;
  Image10.SetBounds(378, 48, 32, 32);
  Label5.Text = "Count direction:";
  Label5.SetBounds(10, 94, 160, 22);
  ComboBox3.SetBounds(180, 90, 190, 26);
  // Entries are added without a selection: ItemIndex stays -1 and SelectedText is empty until
  // something selects one. The same holds for ComboBox4 and ComboBox5.
  ComboBox3.AddItem("Standard");
  ComboBox3.AddItem("Inverted");
  Image11.SetBounds(378, 87, 32, 32);
  Label6.Text = "Index length:";
  Label6.SetBounds(10, 134, 160, 22);
  ComboBox4.SetBounds(180, 130, 190, 26);
  ComboBox4.AddItem("90°el");
  ComboBox4.AddItem("180°el");
  Image12.SetBounds(378, 127, 32, 32);
  Label7.Text = "Index position:";
  Label7.SetBounds(10, 174, 160, 22);
  Button3.Text = "set";
  Button3.SetBounds(180, 170, 100, 26);
  Rectangle4.SetBounds(180, 171, 100, 26);
  Image13.SetBounds(378, 167, 32, 32);
  Label16.Text = "Output circuit:";
  Label16.SetBounds(10, 214, 160, 22);
  ComboBox5.SetBounds(180, 210, 190, 26);
  ComboBox5.AddItem("5V (Line driver)");
  ComboBox5.AddItem("5-30V (PP/LD)");
  Image17.SetBounds(378, 207, 32, 32);
  Label17.Text = "Max rpm:";
  Label17.SetBounds(10, 250, 160, 22);
  // Has no entries yet, and until some are added SetItemIndex can only give -1.
  ComboBox6.SetBounds(180, 246, 190, 26);
  Image18.SetBounds(378, 243, 32, 32);
  Label20.Text = "best performance";
  Label20.SetBounds(418, 240, 178, 40);
  Label40.Text = "Hysteresis:";
  Label40.SetBounds(10, 330, 160, 22);
  Label40.Visible = false;
  Label40.TextColor = 0xFFFFFFFF;
  Edit6.Text = "0";
  Edit6.SetBounds(180, 326, 110, 28);
  // Edit6 lies over the place of Button6 (180, 325), so showing it calls for hiding or moving that
  // button. Its caption Label40 starts hidden as well.
  Edit6.Visible = false;
  Image31.SetBounds(378, 324, 32, 32);
  Label8.Text = "Encoder status:";
  Label8.SetBounds(10, 290, 160, 22);
  Button4.Text = "Read";
  Button4.SetBounds(180, 285, 90, 26);
  Rectangle5.SetBounds(180, 286, 90, 26);
  Image14.SetBounds(378, 286, 32, 32);
  Label9.Text = "No_error";
  Label9.SetBounds(418, 290, 178, 22);
  Label9.Visible = false;
  Button5.Text = "Clear error";
  Button5.SetBounds(280, 285, 90, 26);
  Rectangle6.SetBounds(280, 286, 90, 26);
  Button6.Text = "Advance diagnostic status";
  Button6.SetBounds(180, 325, 190, 26);
  Rectangle7.SetBounds(180, 326, 190, 26);
  Button9.Text = "save";
  Button9.SetBounds(512, 8, 80, 26);
  Button9.Visible = false;
  // The list holds pointers, so the loop changes the members themselves. Only width and height are
  // written again; the places set above stay.
  for (Image* icon : {&Image10, &Image11, &Image12, &Image13, &Image14, &Image17, &Image18, &Image31}) {
    icon->Visible = false;
    icon->Pic = Picture::None;
    icon->Width = 32;
    icon->Height = 32;
  }

  // Diagnostics page.
  Panel2.SetBounds(0, 200, 600, 400);
  // Panel2 has the same bounds as Panel1 and neither is hidden here, so which page is seen depends
  // on visibility or ZOrder set later.
  Rectangle22.SetBounds(0, 0, 600, 400);
  Rectangle22.FillColor = 0xFF45403B;
  Label10.Text = "Encoder status:";
  Label10.SetBounds(10, 10, 200, 22);
  Memo1.SetBounds(10, 40, 580, 270);
  Button8.Text = "Read";
  Button8.SetBounds(10, 320, 110, 28);
  Rectangle8.SetBounds(10, 321, 110, 28);
  Button14.Text = "Clear error";
  Button14.SetBounds(130, 320, 110, 28);
  Rectangle10.SetBounds(130, 321, 110, 28);
  Button7.Text = "Back to main page";
  Button7.SetBounds(370, 320, 220, 28);
  Rectangle9.SetBounds(370, 321, 220, 28);

  // Service page.
  Panel3.SetBounds(600, 200, 600, 400);
  // Panel3 stands at left 600 in a window 600 wide: the page lies just past the right edge while
  // its Visible stays true, and it has to be moved to be seen.
  Button12.Text = "Configura i registri ic-TW8";
  Button12.SetBounds(20, 10, 250, 30);
  // Replaces the default of 100: a Value of 7 is now a fifth of the bar, and 35 fills it.
  ProgressBar1.Max = 35;
  ProgressBar1.SetBounds(290, 16, 290, 18);
  CheckBox1.Text = "Avvia taratura dopo la configurazione";
  CheckBox1.Checked = true;
  CheckBox1.SetBounds(20, 48, 350, 22);
  CheckBox1.TextColor = 0xFFFFFFFF;
  Button13.Text = "start taratura";
  Button13.SetBounds(20, 78, 250, 30);
  // The three arrays are read with the same index, so entry i of each must belong to the same row,
  // and the count of 7 in the loop must match their length.
  Image* channelImages[] = {&Image16, &Image19, &Image20, &Image21, &Image22, &Image23, &Image24};
  Label* channelLabels[] = {&Label11, &Label15, &Label23, &Label24, &Label25, &Label26, &Label27};
  const char* channelNames[] = {"DGAIN", "DOFFS", "DOFFC", "DPH", "AGAIN", "AOFFS", "AOFFC"};
  for (int i = 0; i < 7; ++i) {
    // Rows are 22 apart: row 0 has its icon at 118 and row 6 at 250. The label starts 2 higher and
    // is 4 taller, which puts both on the same centre line.
    channelImages[i]->SetBounds(20, 118 + i * 22, 16, 16);
    channelImages[i]->Pic = Picture::Arrow;
    channelLabels[i]->Text = channelNames[i];
    channelLabels[i]->SetBounds(42, 116 + i * 22, 160, 20);
    channelLabels[i]->TextColor = 0xFFFFFFFF;
  }
  Image26.SetBounds(230, 150, 50, 50);
  Image26.DesignPicture = "done";
  Image26.Visible = false;
  Button10.Text = "Leggi attuale config";
  Button10.SetBounds(330, 78, 250, 30);
  Memo3.SetBounds(300, 118, 280, 230);
  Button15.Text = "Back to main page";
  Button15.SetBounds(360, 360, 220, 28);
  Panel4.SetBounds(140, 90, 320, 160);
  // Fills Panel4, which is centred across the page: 140 on the left, 320 wide, 140 on the right.
  Rectangle18.SetBounds(0, 0, 320, 160);
  Rectangle18.FillColor = 0xFFF08080;  // light coral
  Label30.Text = "SPEGNERE E ACCENDERE L'ENCODER";
  Label30.SetBounds(20, 30, 280, 40);
  Button16.Text = "FATTO";
  Button16.SetBounds(110, 110, 100, 30);
  Panel7.SetBounds(230, 90, 220, 140);
  // Panel7 overlaps the area of Panel4, from 230 to 450 across, and starts hidden.
  Panel7.Visible = false;
  Rectangle20.SetBounds(0, 0, 220, 140);
  Rectangle20.FillColor = 0xFFD8BFD8;  // thistle
  Label31.Text = "Serial_number";
  Label31.SetBounds(20, 10, 180, 22);
  Edit5.Centered = true;
  Edit5.SetBounds(20, 40, 180, 28);
  Button17.Text = "OK";
  Button17.SetBounds(60, 90, 100, 30);

  // Register tweaks, never shown.
  Panel5.SetBounds(424, 160, 329, 193);
  // Hiding the panel is enough for the controls inside it: their own Visible stays true, but
  // Showing is false as soon as one parent is hidden.
  Panel5.Visible = false;
  Edit3.Text = "127";
  Edit3.SetBounds(20, 20, 100, 28);
  Button18.Text = "AB_VTOP";
  Button18.SetBounds(130, 20, 120, 28);
  Image29.SetBounds(260, 18, 32, 32);
  // This is the name of a design picture, not Picture::Ok: Pic and told both stay at Design, so
  // the icon tells no outcome.
  Image29.DesignPicture = "ok";
  Edit4.Text = "124";
  Edit4.SetBounds(20, 80, 100, 28);
  Button19.Text = "MAIN_FLTR";
  Button19.SetBounds(130, 80, 120, 28);
  Image30.SetBounds(260, 78, 32, 32);
  Image30.DesignPicture = "ok";

  // Store of pictures and texts, never shown.
  CalloutPanel1.Visible = false;
  // These four hold the pictures that other icons take with CopyPictureFrom. It copies Pic alone,
  // so told and Hint have to be set along with it, and a change here alters what later copies
  // show.
  Image2.Pic = Picture::Ok;
  Image3.Pic = Picture::Fail;
  Image4.Pic = Picture::Warning;
  Image25.Pic = Picture::Arrow;
  Label12.Text = "1_No_error";
  Label13.Text = "3_Warn_code";
  Label14.Text = "2_Warning";
  Label18.Text = "Form1_str";
  Label21.Text = "best performance RD71";
  Label22.Text = "best performance RF71";
  Label32.Text = "max possible speed TWA83";
  // Label34, Label36 and Label38 hold the same words as the starting captions of Label4, Label6
  // and Label17, so a change of wording has to be made in both places.
  Label34.Text = "Resolution:";
  Label35.Text = "Interpolation:";
  Label36.Text = "Index length:";
  Label37.Text = "Reference length:";
  Label38.Text = "Max rpm:";
  Label39.Text = "Max m/s:";
}

}  // namespace enc
