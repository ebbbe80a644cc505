/*
 * Checks how ChangeMarks reports what differs between two looks at a form. A look is a call of
 * Take, which lists the controls that differ from what the previous look saw, each with a bit mask
 * of what changed, and makes the present state the new base. The tests therefore take one look to
 * get past the initial mark-everything state, alter the form, and compare what the next look
 * gives.
 */
#include "form/change_marks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace enc {
namespace {

// The marks Take gives, by control name.
std::vector<std::pair<std::string, uint32_t>> Marked(ChangeMarks& marks) {
  // Calling this uses up the marks, like any other look. Names and masks are copied out so that
  // lists compare by value.
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const ChangeMarks::Change& c : marks.Take()) out.emplace_back(c.control->Name(), c.marks);
  return out;
}

TEST(ChangeMarks, TheFirstLookMarksEverythingAndAnUnchangedFormNothing) {
  TForm1 f;
  ChangeMarks marks(f);
  const auto& first = marks.Take();
  ASSERT_EQ(first.size(), f.Controls().size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].control, f.Controls()[i]);
    EXPECT_EQ(first[i].index, i);
    EXPECT_EQ(first[i].marks, kMarkAll);
  }
  EXPECT_TRUE(marks.Take().empty());
  // Writing what a control already holds is no change.
  f.Edit1.Text = f.Edit1.Text;
  // Both lines repeat design values: Button2 starts disabled and ComboBox1 starts at index 1.
  f.Button2.Enabled = false;
  f.ComboBox1.SetItemIndex(1);
  EXPECT_TRUE(marks.Take().empty());
  marks.MarkAll();
  EXPECT_EQ(marks.Take().size(), f.Controls().size());
}

TEST(ChangeMarks, EachChangeIsMarkedOnItsControlOnceWithWhatChanged) {
  // Each case holds the complete expected list, so an extra control or an extra bit in a mask
  // fails it too.
  struct Case {
    const char* name;
    std::function<void(TForm1&)> change;
    std::vector<std::pair<std::string, uint32_t>> marked;
  };
  const std::vector<Case> cases{
      {"text", [](TForm1& f) { f.Edit1.Text = "1234"; }, {{"Edit1", kMarkText}}},
      {"caption and visibility", [](TForm1& f) {
         // Two changes on one control give one entry with both bits set, not two entries.
         f.Label9.Text = "Warning";
         f.Label9.Visible = true;
       }, {{"Label9", kMarkText | kMarkVisible}}},
      {"enabled", [](TForm1& f) { f.Button2.Enabled = true; }, {{"Button2", kMarkEnabled}}},
      {"list entries", [](TForm1& f) { f.ComboBox6.AddItem("6000"); }, {{"ComboBox6", kMarkItems}}},
      {"selection", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }, {{"ComboBox3", kMarkItems}}},
      {"memo line", [](TForm1& f) { f.Memo3.Add("read 0x8046"); }, {{"Memo3", kMarkItems}}},
      {"memo scrolled", [](TForm1& f) { f.Memo1.GoToTextEnd(); }, {{"Memo1", kMarkItems}}},
      {"picture", [](TForm1& f) { f.Image10.CopyPictureFrom(f.Image2); }, {{"Image10", kMarkPicture}}},
      {"reason", [](TForm1& f) { f.Image8.Hint = Reason("no answer", "nessuna risposta"); },
       {{"Image8", kMarkPicture}}},
      {"place", [](TForm1& f) { f.Panel3.SetBounds(0, 200, 600, 400); }, {{"Panel3", kMarkPlace}}},
      {"colour", [](TForm1& f) { f.Rectangle21.FillColor = 0xFFFFFFFF; }, {{"Rectangle21", kMarkColour}}},
      {"raised", [](TForm1& f) { ++f.Panel4.ZOrder; }, {{"Panel4", kMarkOrder}}},
      {"checked", [](TForm1& f) { f.CheckBox1.Checked = false; }, {{"CheckBox1", kMarkState}}},
      {"progress", [](TForm1& f) { f.ProgressBar1.Value = 3; }, {{"ProgressBar1", kMarkState}}},
      {"two controls in creation order", [](TForm1& f) {
         // Memo1 changes first but Form1 is expected first: entries follow the order of
         // Controls(), not the order of the changes.
         f.Memo1.Add("No error");
         f.Form1.Text = "Encoder";
       }, {{"Form1", kMarkText}, {"Memo1", kMarkItems}}},
  };
  for (const Case& c : cases) {
    TForm1 f;
    ChangeMarks marks(f);
    marks.Take();
    c.change(f);
    EXPECT_EQ(Marked(marks), c.marked) << c.name;
    EXPECT_TRUE(marks.Take().empty()) << c.name << ": marked twice";
  }
}

TEST(ChangeMarks, AChangeUndoneBeforeTheNextLookIsNoChange) {
  TForm1 f;
  ChangeMarks marks(f);
  marks.Take();
  // Edit1 starts as "0" and Memo3 starts empty, so both end where the last look saw them.
  f.Edit1.Text = "5";
  f.Edit1.Text = "0";
  f.Memo3.Add("x");
  f.Memo3.ClearLines();
  EXPECT_TRUE(marks.Take().empty());
  // A memo whose lines were replaced by as many others is marked.
  f.Memo3.Add("a");
  marks.Take();
  // Written straight into Lines with the count staying at 1, so only a comparison of the contents
  // can find it.
  f.Memo3.Lines[0] = "b";
  EXPECT_EQ(Marked(marks), (std::vector<std::pair<std::string, uint32_t>>{{"Memo3", kMarkItems}}));
}

}  // namespace
}  // namespace enc
