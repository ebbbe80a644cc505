/*
 * Finds what changed by keeping one Seen copy per control and comparing it field by field with the
 * live model. Take walks the controls in order, lets Compare refresh the copy and collect the mark
 * bits, and lists the controls whose bits are not zero. Copy and control are paired by position,
 * so the form's list must keep its size and order for as long as a ChangeMarks uses it.
 */
#include "form/change_marks.h"

#include <string>

namespace enc {

// One flat record serves every kind of control: the fields below zOrder are used only by the cases
// of Compare that need them and otherwise stay at their defaults.
struct ChangeMarks::Seen {
  std::string text;
  bool visible = false;
  bool enabled = false;
  int left = 0, top = 0, width = 0, height = 0;
  uint32_t fill = 0, textColor = 0;
  int zOrder = 0;
  // Lists and memos.
  std::vector<std::string> lines;
  int itemIndex = -1;
  bool scrolledToEnd = false;
  // Images.
  Picture pic = Picture::None;
  std::string designPicture;
  Reason hint;
  // Check boxes, progress bars, edits.
  bool checked = false;
  int value = 0, max = 0;
  bool rightAligned = false, centered = false;
};

namespace {

template <class T>
bool Differs(T& seen, const T& now) {
  // Leaving before the assignment keeps an unchanged frame free of string and list copies.
  if (seen == now) return false;
  seen = now;
  return true;
}

// The marks of what differs between a control and what was seen of it; takes the control as seen.
uint32_t Compare(const Control& c, auto& s) {
  uint32_t m = 0;
  if (Differs(s.text, c.Text)) m |= kMarkText;
  if (Differs(s.visible, c.Visible)) m |= kMarkVisible;
  if (Differs(s.enabled, c.Enabled)) m |= kMarkEnabled;
  // Each compared on its own: every one of them must be taken as seen.
  bool place = Differs(s.left, c.Left);
  // Differs stands left of || because the right side is skipped once place is true. With left and
  // width both changed, the reverse order would leave width unseen and mark kMarkPlace again on
  // the next call.
  place = Differs(s.top, c.Top) || place;
  place = Differs(s.width, c.Width) || place;
  place = Differs(s.height, c.Height) || place;
  if (place) m |= kMarkPlace;
  bool colour = Differs(s.fill, c.FillColor);
  colour = Differs(s.textColor, c.TextColor) || colour;
  if (colour) m |= kMarkColour;
  if (Differs(s.zOrder, c.ZOrder)) m |= kMarkOrder;
  switch (c.Kind()) {
    case ControlKind::ComboBox: {
      const auto& list = static_cast<const ComboBox&>(c);
      bool items = Differs(s.lines, list.Items());
      items = Differs(s.itemIndex, list.ItemIndex()) || items;
      if (items) m |= kMarkItems;
      break;
    }
    case ControlKind::Memo: {
      const auto& memo = static_cast<const Memo&>(c);
      bool lines = Differs(s.lines, memo.Lines);
      lines = Differs(s.scrolledToEnd, memo.ScrolledToEnd) || lines;
      if (lines) m |= kMarkItems;
      break;
    }
    case ControlKind::Image: {
      const auto& image = static_cast<const Image&>(c);
      bool picture = Differs(s.pic, image.Pic);
      picture = Differs(s.designPicture, image.DesignPicture) || picture;
      picture = Differs(s.hint, image.Hint) || picture;
      if (picture) m |= kMarkPicture;
      break;
    }
    case ControlKind::CheckBox:
      if (Differs(s.checked, static_cast<const CheckBox&>(c).Checked)) m |= kMarkState;
      break;
    case ControlKind::ProgressBar: {
      const auto& bar = static_cast<const ProgressBar&>(c);
      bool state = Differs(s.value, bar.Value);
      state = Differs(s.max, bar.Max) || state;
      if (state) m |= kMarkState;
      break;
    }
    case ControlKind::Edit: {
      const auto& edit = static_cast<const Edit&>(c);
      bool state = Differs(s.rightAligned, edit.RightAligned);
      state = Differs(s.centered, edit.Centered) || state;
      if (state) m |= kMarkState;
      break;
    }
    default:
      break;
  }
  return m;
}

}  // namespace

ChangeMarks::ChangeMarks(const TForm1& form) : form_(form), seen_(form.Controls().size()) {
  changes_.reserve(seen_.size());
}

// Defined here, where Seen is complete: destroying the vector of Seen needs the full type.
ChangeMarks::~ChangeMarks() = default;

// The result is one member vector that each call clears and refills, so a caller must be done with
// it before calling again.
const std::vector<ChangeMarks::Change>& ChangeMarks::Take() {
  changes_.clear();
  const auto& controls = form_.Controls();
  for (size_t i = 0; i < controls.size(); ++i) {
    uint32_t marks = Compare(*controls[i], seen_[i]);
    // Compare has already run at this point, so the copies are up to date and the following call
    // reports real changes only.
    if (first_) marks = kMarkAll;
    if (marks != 0) changes_.push_back(Change{controls[i], i, marks});
  }
  first_ = false;
  return changes_;
}

}  // namespace enc
