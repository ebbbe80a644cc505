#include "form/change_outcome.h"

namespace enc {

void ChangeRecord::Begin(const std::string& ownIcon) {
  *this = ChangeRecord{};
  running_ = true;
  ownIcon_ = ownIcon;
}

void ChangeRecord::Confirmed(const std::string& icon) {
  if (!running_) return;
  if (icon == ownIcon_) confirmed_ = true;
  if (icon == otherIcon_) {
    otherIcon_.clear();
    other_ = {};
  }
}

void ChangeRecord::Failed(const std::string& icon, const Reason& why) {
  if (!running_) return;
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
    out = {ChangeStatus::Failed, own_};
  } else if (!otherIcon_.empty()) {
    out = {ChangeStatus::Failed, other_};
  } else if (confirmed_) {
    out = {ChangeStatus::Ok, {}};
  } else {
    out = {ChangeStatus::Failed, {}};
  }
  running_ = false;
  return out;
}

}  // namespace enc
