/*
 * Keeps the running verdict of one change: Begin clears it, Confirmed and Failed update it while
 * the change runs and do nothing otherwise, and End turns it into a ChangeOutcome. End tests the
 * own failure first, then another icon's, then the own confirmation.
 */
#include "form/change_outcome.h"

#include <algorithm>

namespace enc {

void ChangeRecord::Begin(const std::string& ownIcon) {
  *this = ChangeRecord{};
  running_ = true;
  ownIcon_ = ownIcon;
}

void ChangeRecord::Confirmed(const std::string& icon) {
  if (!running_) return;
  if (icon == ownIcon_) confirmed_ = true;
  if (std::find(confirmedIcons_.begin(), confirmedIcons_.end(), icon) == confirmedIcons_.end()) {
    confirmedIcons_.push_back(icon);
  }
  // OK in the other icon lifts the failure held for it. A failure of the own icon is not lifted:
  // ownFailed_ goes back to false only in Begin.
  if (icon == otherIcon_) {
    otherIcon_.clear();
    other_ = {};
  }
}

void ChangeRecord::Failed(const std::string& icon, const Reason& why) {
  if (!running_) return;
  confirmedIcons_.erase(std::remove(confirmedIcons_.begin(), confirmedIcons_.end(), icon),
                        confirmedIcons_.end());
  if (icon != ownIcon_) {
    otherIcon_ = icon;
    other_ = why;
    return;
  }
  // The first cause shown in the change's own icon stays.
  if (!ownFailed_) own_ = why;
  ownFailed_ = true;
}

ChangeOutcome ChangeRecord::End() {
  ChangeOutcome out;
  if (ownFailed_) {
    out = {ChangeStatus::Failed, own_, ownIcon_, true};
  } else if (!otherIcon_.empty()) {
    out = {ChangeStatus::Failed, other_, otherIcon_, true};
  } else if (confirmed_) {
    out = {ChangeStatus::Ok, {}, ownIcon_, true};
  } else {
    out = {ChangeStatus::Failed, {}, ownIcon_, false};
  }
  // Set after the branches, since each of them assigns the whole outcome and would empty this
  // list.
  out.confirmed = confirmedIcons_;
  running_ = false;
  return out;
}

}  // namespace enc
