/*
 * Gives the controls their behaviour without a screen: words for their enums, visibility through
 * the parents, typing, combo box selection and timer scheduling. A combo box changes its state
 * first and then runs its handler, while an edit box runs its handler before the character is
 * added, so that the handler can still alter it. Handlers run inside the call that causes them,
 * and an unset one is skipped.
 */
#include "form/controls.h"

#include "kit/clock.h"

namespace enc {

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label: return "Label";
    case ControlKind::Button: return "Button";
    case ControlKind::Edit: return "Edit";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::Image: return "Image";
    case ControlKind::Memo: return "Memo";
    case ControlKind::CheckBox: return "CheckBox";
    case ControlKind::ProgressBar: return "ProgressBar";
    case ControlKind::Panel: return "Panel";
    case ControlKind::Rectangle: return "Rectangle";
    case ControlKind::Timer: return "Timer";
  }
  return "Control";
}

const char* PictureName(Picture p) {
  switch (p) {
    case Picture::None: return "none";
    case Picture::Ok: return "ok";
    case Picture::Fail: return "fail";
    case Picture::Warning: return "warning";
    case Picture::Arrow: return "arrow";
    case Picture::Design: return "design";
  }
  return "none";
}

const char* ToldWord(Told t) {
  switch (t) {
    case Told::Design: return "design";
    case Told::Nothing: return "none";
    case Told::Ok: return "ok";
    case Told::Warning: return "warning";
    case Told::Failure: return "fail";
    case Told::InProgress: return "arrow";
  }
  return "none";
}

Control::Control(ControlKind kind, std::string name, Control* parent)
    : kind_(kind), name_(std::move(name)), parent_(parent) {}

bool Control::Showing() const {
  for (const Control* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Visible) return false;
  }
  return true;
}

namespace {
void AppendUtf8(std::string& s, char32_t c) {
  // The first byte tells the length and each later byte carries six bits: U+20AC, the euro sign,
  // becomes E2 82 AC.
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

void Edit::KeyPress(int key, char32_t keyChar) {
  HasFocus = true;
  if (OnKeyDown) OnKeyDown(key, keyChar);
  // OnKeyDown took keyChar by reference, so this tests what the handler left. Control characters
  // below 0x20 add no text.
  if (keyChar != 0 && keyChar >= 0x20) AppendUtf8(Text, keyChar);
}

std::string ComboBox::SelectedText() const {
  // MutableItems can shorten the list without touching itemIndex_, so the upper bound is checked
  // too.
  if (itemIndex_ < 0 || itemIndex_ >= Count()) return {};
  return items_[static_cast<size_t>(itemIndex_)];
}

void ComboBox::SetItemIndex(int index) {
  // Brought to -1 before the comparison, so an index outside the list runs no OnChange when
  // nothing was selected.
  if (index < 0 || index >= Count()) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  if (OnChange) OnChange();
}

void ComboBox::ItemsClear() {
  // Read before the reset below; OnChange then finds the list empty and the index at -1.
  const bool hadSelection = itemIndex_ != -1;
  items_.clear();
  itemIndex_ = -1;
  if (hadSelection && OnChange) OnChange();
}

void Timer::SetEnabled(bool on) {
  // Enabling a timer that is already on leaves its due time alone. Interval is widened before it
  // becomes microseconds: 200 ms gives 200000, but above 4294967 ms a 32-bit product would wrap.
  if (on && !Enabled) NextDueUs = (clock_ ? clock_->NowUs() : 0) + int64_t{Interval} * 1000;
  Enabled = on;
}

}  // namespace enc
