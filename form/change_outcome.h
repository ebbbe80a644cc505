// The outcome of a parameter change as the change itself decides it: the operations record each
// confirmation and each failure as they show it, so that whoever reports the change (apply-set,
// the verify report, a log) reads the outcome here and never from a picture.
#pragma once

#include <string>
#include <vector>

#include "kit/reason.h"

namespace enc {

enum class ChangeStatus { None, Ok, Failed };

struct ChangeOutcome {
  ChangeStatus status = ChangeStatus::None;  // None: no change ran
  Reason reason;                             // why it failed; empty when ok
  std::string icon;  // the icon that decides: the change's own, or the other that failed
  bool shown = false;  // an icon showed OK or a cause; false for a change that showed neither
  std::vector<std::string> confirmed;  // the icons showing OK at the end, own and others
  bool Ok() const { return status == ChangeStatus::Ok; }
};

// What one change has shown so far. Its own icon decides first: the first failure shown there is
// the cause. A failure shown in another icon meanwhile (the direction an index-length change
// rewrites) fails the change as well, unless that icon shows OK again before the end.
class ChangeRecord {
 public:
  void Begin(const std::string& ownIcon);
  bool Running() const { return running_; }
  void Confirmed(const std::string& icon);
  void Failed(const std::string& icon, const Reason& why);
  // Ends the change; a change that showed neither OK nor a cause failed without one.
  ChangeOutcome End();

 private:
  bool running_ = false;
  std::string ownIcon_;
  bool confirmed_ = false;
  bool ownFailed_ = false;
  Reason own_;
  std::string otherIcon_;
  Reason other_;
  std::vector<std::string> confirmedIcons_;
};

}  // namespace enc
