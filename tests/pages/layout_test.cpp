/*
 * Applies the layout to a window and checks the resulting positions, colours, visibility and
 * stacking. Several tests first move or hide controls, so that a value left over from the form's
 * construction cannot pass as the work of the layout. Expected places are partly fixed numbers and
 * partly derived from another control, such as a button or a parent page.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/pages/page_fixture.h"

namespace enc {
namespace {

// Colours are written as alpha, red, green, blue from the highest byte down; all four are fully
// opaque.
constexpr uint32_t kWindowFill = 0xFF3D3935;
constexpr uint32_t kGreen = 0xFF00B08B;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// Does not apply the layout itself, which lets each test disturb the window beforehand.
class Layout : public ::testing::Test {
 protected:
  test::PageBench b;
  TForm1& f = b.st.form;
};

TEST_F(Layout, WindowFlagsAndPagesArePlaced) {
  // Start from a disturbed window so every value comes from the layout.
  f.Form1.Width = 1200;
  f.Form1.Height = 480;
  f.Panel1.Visible = f.Panel2.Visible = f.Panel3.Visible = true;
  f.Panel1.SetBounds(5, 5, 600, 10);
  f.Panel2.SetBounds(7, 7, 600, 10);
  f.Panel3.SetBounds(9, 9, 600, 10);
  ApplyLayout(b.st);

  EXPECT_EQ(f.Form1.Width, 600);
  EXPECT_EQ(f.Form1.Height, 600);
  EXPECT_EQ(f.Form1.FillColor, kWindowFill);
  EXPECT_EQ(f.Image1.Left, 555);
  EXPECT_EQ(f.Image1.Top, 35);
  EXPECT_EQ(f.Image15.Left, 510);
  EXPECT_EQ(f.Image15.Top, 35);
  struct Page {
    const Panel* panel;
    int left;
  };
  // The third page starts at 600, just past the right edge of the 600-wide window, so it can be
  // seen only after the window has been widened.
  for (const Page& p : {Page{&f.Panel1, 0}, Page{&f.Panel2, 0}, Page{&f.Panel3, 600}}) {
    SCOPED_TRACE(p.panel->Name());
    EXPECT_FALSE(p.panel->Visible);
    EXPECT_EQ(p.panel->Left, p.left);
    EXPECT_EQ(p.panel->Top, 200);
    EXPECT_EQ(p.panel->Height, 400);
  }
  // Only the header shows after the layout.
  EXPECT_TRUE(f.Button1.Showing());
  EXPECT_FALSE(f.Edit2.Showing());
  EXPECT_FALSE(f.Memo1.Showing());
  EXPECT_FALSE(f.Memo3.Showing());
}

TEST_F(Layout, ButtonBackgroundsFollowTheirButtonOneUnitLower) {
  struct Pair {
    Rectangle* frame;
    Button* button;
  };
  // The numbers do not run in parallel: Rectangle8 belongs to Button8, but Rectangle9 to Button7
  // and Rectangle10 to Button14.
  const Pair pairs[] = {
      {&f.Rectangle2, &f.Button1}, {&f.Rectangle3, &f.Button2}, {&f.Rectangle4, &f.Button3},
      {&f.Rectangle5, &f.Button4}, {&f.Rectangle6, &f.Button5}, {&f.Rectangle7, &f.Button6},
      {&f.Rectangle8, &f.Button8}, {&f.Rectangle9, &f.Button7}, {&f.Rectangle10, &f.Button14}};
  // Each button moves by a different amount, the first by 1 and 2, the ninth by 9 and 18. A frame
  // placed by fixed numbers or after the wrong button would then miss its target.
  int shift = 1;
  for (const Pair& p : pairs) {
    p.button->Left += shift;
    p.button->Top += 2 * shift;
    ++shift;
  }
  ApplyLayout(b.st);
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.frame->Name());
    EXPECT_EQ(p.frame->Left, p.button->Left);
    EXPECT_EQ(p.frame->Top, p.button->Top + 1);
  }
}

// Text and background have to be changed together: the backgrounds of Button3 and Button4 are
// white, so these two need black text, while white text belongs to the green ones.
TEST_F(Layout, ColourScheme) {
  ApplyLayout(b.st);
  for (const char* name :
       {"Label1",  "Label2",   "Label3",  "Button1", "Button2", "Label19", "Label4", "Label5",
        "Label6",  "Label7",   "Label16", "Label17", "Label8",  "Label20", "Label9", "Button5",
        "Button6", "Button11", "Label10", "Button7", "Button8", "Button14"}) {
    EXPECT_EQ(f.Find(name)->TextColor, kWhite) << name;
  }
  EXPECT_EQ(f.Button3.TextColor, kBlack);
  EXPECT_EQ(f.Button4.TextColor, kBlack);
  for (const char* name : {"Rectangle2", "Rectangle3", "Rectangle6", "Rectangle7", "Rectangle16",
                           "Rectangle8", "Rectangle9", "Rectangle10"}) {
    EXPECT_EQ(f.Find(name)->FillColor, kGreen) << name;
  }
  EXPECT_EQ(f.Rectangle4.FillColor, kWhite);
  EXPECT_EQ(f.Rectangle5.FillColor, kWhite);
}

TEST_F(Layout, PageBackgroundsFillTheirPage) {
  // One background is hidden and the other misplaced, so both visibility and bounds must be
  // restored by the layout.
  f.Rectangle21.Visible = false;
  f.Rectangle22.SetBounds(3, 3, 10, 10);
  ApplyLayout(b.st);
  for (const Control* bg :
       {static_cast<Control*>(&f.Rectangle21), static_cast<Control*>(&f.Rectangle22)}) {
    SCOPED_TRACE(bg->Name());
    EXPECT_TRUE(bg->Visible);
    EXPECT_EQ(bg->Left, 0);
    EXPECT_EQ(bg->Top, 0);
    // Compared with the parent instead of a number, so the check still holds if the page size
    // changes.
    EXPECT_EQ(bg->Width, bg->Parent()->Width);
    EXPECT_EQ(bg->Height, bg->Parent()->Height);
  }
}

// The service button lies over the lower edge of the page area and must stay reachable there.
TEST_F(Layout, ServiceButtonStaysAbovePages) {
  ApplyLayout(b.st);
  for (const Control* page : {&f.Panel1, &f.Panel2}) {
    // A higher ZOrder lies in front. The button and its background must both be in front of the
    // pages, and the button in front of its background, or its caption would be covered.
    EXPECT_GT(f.Button11.ZOrder, page->ZOrder) << page->Name();
    EXPECT_GT(f.Rectangle16.ZOrder, page->ZOrder) << page->Name();
  }
  EXPECT_GT(f.Button11.ZOrder, f.Rectangle16.ZOrder);
}

}  // namespace
}  // namespace enc
