/*
 * Checks the form model without a window: its control list and design values, the change events of
 * combo boxes, the key filter of edits and the JSON snapshot. Each test builds its own TForm1 and
 * drives it through its setters and handlers. Control names must be unique because both Find and
 * the snapshot use them as keys.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "form/form.h"
#include "form/snapshot.h"
#include "kit/clock.h"

namespace enc {
namespace {

TEST(FormModel, EveryControlHasAUniqueNameAndItsParentComesFirst) {
  TForm1 f;
  std::set<std::string> seen;
  for (const Control* c : f.Controls()) {
    // The second member is false for a name already in the set, which catches duplicates. Names go
    // in as the list is walked, so the parent check below passes only if the parent stood earlier.
    EXPECT_TRUE(seen.insert(c->Name()).second) << c->Name();
    if (c->Parent() != nullptr) {
      EXPECT_TRUE(seen.count(c->Parent()->Name())) << c->Name();
    }
  }
  EXPECT_EQ(f.Find("Button17"), &f.Button17);
  EXPECT_EQ(f.Find("NoSuchControl"), nullptr);
}

// Other tests start from these values. The change mark tests, for one, write a disabled Button2
// and index 1 of ComboBox1 and expect no change.
TEST(FormModel, DesignState) {
  TForm1 f;
  EXPECT_FALSE(f.Button2.Enabled);
  EXPECT_EQ(f.ComboBox1.ItemIndex(), 1);
  EXPECT_EQ(f.ComboBox2.ItemIndex(), 0);
  EXPECT_TRUE(f.CheckBox1.Checked);
  EXPECT_EQ(f.ProgressBar1.Max, 35);
  EXPECT_FALSE(f.Panel5.Visible);
  EXPECT_FALSE(f.Panel7.Visible);
  EXPECT_FALSE(f.CalloutPanel1.Visible);
  EXPECT_FALSE(f.Label9.Visible);
  EXPECT_FALSE(f.Timer1.IsEnabled());
  EXPECT_EQ(f.Timer1.Interval, 200u);
  EXPECT_EQ(f.Timer2.Interval, 100u);
  EXPECT_EQ(f.Timer3.Interval, 10u);
  for (Image* icon : {&f.Image10, &f.Image11, &f.Image12, &f.Image13, &f.Image14, &f.Image17,
                      &f.Image18, &f.Image31}) {
    EXPECT_FALSE(icon->Visible) << icon->Name();
  }
  EXPECT_EQ(f.Edit3.Text, "127");
  EXPECT_EQ(f.Edit4.Text, "124");
}

// The list-control rules the operations rely on.
TEST(ComboBoxRules, ChangeEventsFollowTheListRules) {
  TForm1 f;
  ComboBox& cb = f.ComboBox6;
  int changes = 0;
  cb.OnChange = [&] { ++changes; };
  cb.AddItem("a");
  cb.AddItem("b");
  cb.SetItemIndex(1);
  // Adding entries raises no event; the single one comes from the selection moving to index 1.
  EXPECT_EQ(changes, 1);
  cb.SetItemIndex(1);  // already selected: nothing
  EXPECT_EQ(changes, 1);
  cb.ItemsClear();  // clearing through the item list with a selection: runs
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(cb.ItemIndex(), -1);
  cb.ItemsClear();  // no selection: nothing
  EXPECT_EQ(changes, 2);
  cb.AddItem("c");
  cb.SetItemIndex(0);
  EXPECT_EQ(changes, 3);
  cb.Clear();  // own Clear: no event
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(cb.ItemIndex(), -1);
  EXPECT_EQ(cb.Count(), 0);
  cb.AddItem("d");
  cb.SetItemIndex(5);  // beyond the items: no selection, nothing changed
  EXPECT_EQ(cb.ItemIndex(), -1);
  EXPECT_EQ(changes, 3);
}

TEST(EditKeys, HandlerMayChangeOrDropTheCharacter) {
  TForm1 f;
  f.Edit2.Text = "1";
  // The character comes by reference, so what the handler leaves in it is what gets typed, and 0
  // types nothing. From "1", the point becomes a comma, x is dropped and 5 passes unchanged, which
  // gives "1,5".
  f.Edit2.OnKeyDown = [](int&, char32_t& ch) {
    if (ch == U'.') ch = U',';
    if (ch == U'x') ch = 0;
  };
  f.Edit2.KeyPress(0, U'.');
  f.Edit2.KeyPress(0, U'x');
  f.Edit2.KeyPress(0, U'5');
  // Enter arrives as a key code without a character, so the text stays as it is.
  f.Edit2.KeyPress(kKeyEnter, 0);
  EXPECT_EQ(f.Edit2.Text, "1,5");
}

TEST(Snapshot, JsonCarriesEachKindsFields) {
  TForm1 f;
  f.Memo1.Add("line \"1\"");
  f.Edit2.Text = "12\xFF";  // typed bytes that are no UTF-8
  // The parser is told not to throw; bad text gives a discarded value, which the next check stops
  // on. ordered_json keeps the keys in the order of the text, as the comparison at the end needs.
  const auto json = nlohmann::ordered_json::parse(ControlsJson(f), nullptr, false);
  ASSERT_FALSE(json.is_discarded());
  EXPECT_EQ(json["ComboBox1"]["kind"], "ComboBox");
  EXPECT_EQ(json["ComboBox1"]["index"], f.ComboBox1.ItemIndex());
  EXPECT_EQ(json["ComboBox1"]["items"].size(), static_cast<size_t>(f.ComboBox1.Count()));
  EXPECT_EQ(json["Memo1"]["lines"], nlohmann::ordered_json::array({"line \"1\""}));
  // The whole object is compared, so a field too many on an Image fails as well as one missing.
  EXPECT_EQ(json["Image7"], nlohmann::ordered_json({{"kind", "Image"},
                                                    {"text", ""},
                                                    {"visible", false},
                                                    {"enabled", true},
                                                    {"picture", "none"}}));
  EXPECT_EQ(json["CheckBox1"]["checked"], f.CheckBox1.Checked);
  // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(json["Edit2"]["text"], "12\xEF\xBF\xBD");
  // Every control, in the window's order.
  std::vector<std::string> names;
  for (const Control* c : f.Controls()) names.push_back(c->Name());
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, names);
}

}  // namespace
}  // namespace enc
