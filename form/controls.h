// The window's controls as plain objects, independent of any toolkit. Operations read and write
// them by name; the Qt window renders them; the command-line tool drives them without a screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/reason.h"

namespace enc {

class Clock;

enum class ControlKind {
  Label,
  Button,
  Edit,
  ComboBox,
  Image,
  Memo,
  CheckBox,
  ProgressBar,
  Panel,
  Rectangle,
  Timer,
};

const char* ControlKindName(ControlKind kind);

// Pictures an image can show: nothing, one of the four copied from the picture store, or the
// image's own design picture.
enum class Picture { None, Ok, Fail, Warning, Arrow, Design };

const char* PictureName(Picture p);

// What an icon tells of the operation that last set it: set with its picture by the code that
// decided the outcome, and what every report of the outcome reads (never the picture). An icon
// still at its design, or showing the arrow of a step in progress, tells no finished outcome.
enum class Told { Design, Nothing, Ok, Warning, Failure, InProgress };

// "design", "none", "ok", "warning", "fail", "arrow".
const char* ToldWord(Told t);
inline bool TellsFailure(Told t) { return t == Told::Warning || t == Told::Failure; }
inline bool TellsOutcome(Told t) { return t == Told::Ok || TellsFailure(t); }

class Control {
 public:
  Control(ControlKind kind, std::string name, Control* parent);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  Control* Parent() const { return parent_; }

  // Text of the control: caption of labels, buttons, check boxes; content of edit boxes.
  std::string Text;
  bool Visible = true;
  bool Enabled = true;
  int Left = 0;
  int Top = 0;
  int Width = 80;
  int Height = 22;
  // Fill or text colour where the colour scheme sets one (ARGB, 0 = default).
  uint32_t FillColor = 0;
  uint32_t TextColor = 0;
  // Raised to the top of its siblings (BringToFront).
  int ZOrder = 0;

  void SetBounds(int left, int top, int width, int height) {
    Left = left;
    Top = top;
    Width = width;
    Height = height;
  }
  // Visible on screen: this control and every parent visible.
  bool Showing() const;

 private:
  ControlKind kind_;
  std::string name_;
  Control* parent_;
};

class Label : public Control {
 public:
  Label(std::string name, Control* parent) : Control(ControlKind::Label, std::move(name), parent) {}
};

class Panel : public Control {
 public:
  Panel(std::string name, Control* parent) : Control(ControlKind::Panel, std::move(name), parent) {}
};

class Rectangle : public Control {
 public:
  Rectangle(std::string name, Control* parent)
      : Control(ControlKind::Rectangle, std::move(name), parent) {}
};

class Button : public Control {
 public:
  Button(std::string name, Control* parent) : Control(ControlKind::Button, std::move(name), parent) {}
  std::function<void()> OnClick;
  void Click() {
    if (OnClick) OnClick();
  }
};

// Key codes seen by OnKeyDown; a typed character comes with key 0 and the character.
constexpr int kKeyEnter = 13;

class Edit : public Control {
 public:
  Edit(std::string name, Control* parent) : Control(ControlKind::Edit, std::move(name), parent) {}
  // May change the character (a full stop into a comma) or drop it (set it to 0).
  std::function<void(int& key, char32_t& keyChar)> OnKeyDown;
  std::function<void()> OnExit;
  bool RightAligned = false;
  bool Centered = false;
  bool HasFocus = false;

  // A key press as the operator makes it: the handler sees it first, then a character that was not
  // dropped is typed at the end of the text.
  void KeyPress(int key, char32_t keyChar);
  void Exit() {
    HasFocus = false;
    if (OnExit) OnExit();
  }
};

class ComboBox : public Control {
 public:
  ComboBox(std::string name, Control* parent)
      : Control(ControlKind::ComboBox, std::move(name), parent) {}
  std::function<void()> OnChange;

  const std::vector<std::string>& Items() const { return items_; }
  int ItemIndex() const { return itemIndex_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Text of the selected entry, empty without a selection.
  std::string SelectedText() const;

  // Changing the selection runs OnChange at once; selecting the entry already selected runs
  // nothing. An index outside the items selects nothing (-1).
  void SetItemIndex(int index);
  void AddItem(const std::string& text) { items_.push_back(text); }
  // Clearing through the item list: no selection afterwards, OnChange runs if one was selected.
  void ItemsClear();
  // The control's own Clear: removes the items, no selection, runs nothing.
  void Clear() {
    items_.clear();
    itemIndex_ = -1;
  }
  // Replaces item texts without touching the selection (used by the translation).
  std::vector<std::string>& MutableItems() { return items_; }

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};

class Image : public Control {
 public:
  Image(std::string name, Control* parent) : Control(ControlKind::Image, std::move(name), parent) {}
  Picture Pic = Picture::Design;
  // Name of the image's own design picture ("flag_en", "play", "stop", "done", ...).
  std::string DesignPicture;
  // Why the icon shows a failure or warning (the window's tool tip); empty otherwise.
  Reason Hint;
  Told told = Told::Design;
  std::function<void()> OnClick;
  void Click() {
    if (OnClick) OnClick();
  }
  // Copying a picture from another image of the store is one assignment.
  void CopyPictureFrom(const Image& other) { Pic = other.Pic; }
};

class Memo : public Control {
 public:
  Memo(std::string name, Control* parent) : Control(ControlKind::Memo, std::move(name), parent) {}
  std::vector<std::string> Lines;
  bool ScrolledToEnd = false;
  void Add(const std::string& line) { Lines.push_back(line); }
  void ClearLines() {
    Lines.clear();
    ScrolledToEnd = false;
  }
  void GoToTextEnd() { ScrolledToEnd = true; }
};

class CheckBox : public Control {
 public:
  CheckBox(std::string name, Control* parent)
      : Control(ControlKind::CheckBox, std::move(name), parent) {}
  bool Checked = false;
};

class ProgressBar : public Control {
 public:
  ProgressBar(std::string name, Control* parent)
      : Control(ControlKind::ProgressBar, std::move(name), parent) {}
  int Value = 0;
  int Max = 100;
  // Number of immediate repaints asked for (the window repaints the bar at once).
  int Repaints = 0;
  std::function<void()> OnRepaint;
  void Repaint() {
    ++Repaints;
    if (OnRepaint) OnRepaint();
  }
};

// A periodic tick. The dispatcher fires it between handlers, never during one.
class Timer : public Control {
 public:
  Timer(std::string name, Control* parent) : Control(ControlKind::Timer, std::move(name), parent) {
    Visible = false;
    Enabled = false;
  }
  uint32_t Interval = 1000;
  std::function<void()> OnTimer;
  // Enabling (when off) schedules the first tick one interval from now.
  void SetEnabled(bool on);
  bool IsEnabled() const { return Enabled; }
  // Time of the next tick in microseconds of the clock.
  int64_t NextDueUs = 0;
  void AttachClock(const Clock* clock) { clock_ = clock; }
  // Number of ticks fired so far.
  uint64_t Ticks = 0;

 private:
  const Clock* clock_ = nullptr;
};

}  // namespace enc
