// Which controls changed since the window last showed them, and what in them. The window asks
// once per frame and touches only the widgets of the controls marked; a frame with no mark costs
// a comparison of the model with what was last taken, and no widget call at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "form/form.h"

namespace enc {

// What changed in a control.
enum ChangeMark : uint32_t {
  kMarkText = 1u << 0,     // caption or content
  kMarkItems = 1u << 1,    // list entries or selection, memo lines or scrolling
  kMarkVisible = 1u << 2,  // its own visibility (a parent's is the parent's mark)
  kMarkEnabled = 1u << 3,
  kMarkPicture = 1u << 4,  // picture, design picture or the reason it shows
  kMarkPlace = 1u << 5,    // place or size
  kMarkColour = 1u << 6,   // fill or text colour
  kMarkOrder = 1u << 7,    // raised among its siblings
  kMarkState = 1u << 8,    // checked, progress, alignment
  kMarkAll = (1u << 9) - 1,
};

class ChangeMarks {
 public:
  explicit ChangeMarks(const TForm1& form);
  ~ChangeMarks();
  ChangeMarks(const ChangeMarks&) = delete;
  ChangeMarks& operator=(const ChangeMarks&) = delete;

  struct Change {
    Control* control;
    size_t index;  // in the form's creation order
    uint32_t marks;
  };
  // The controls that changed since the last call, in creation order, with their marks; what they
  // hold now is taken as seen. The first call marks every control with every mark.
  const std::vector<Change>& Take();
  // Forgets what was seen: the next Take marks every control with every mark.
  void MarkAll() { first_ = true; }

 private:
  struct Seen;
  const TForm1& form_;
  std::vector<Seen> seen_;
  std::vector<Change> changes_;
  bool first_ = true;
};

}  // namespace enc
