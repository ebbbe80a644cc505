#include "run/recorded_outcome.h"

#include <algorithm>

#include "form/parameter_rows.h"
#include "form/station.h"

namespace enc::run {

void ForgetLastChange(Station& st) { st.LastChange = {}; }

std::optional<RecordedOutcome> RecordedOutcomeOf(const Station& st, const std::string& control) {
  const ParameterRow* row = RowOfField(control);
  const ChangeOutcome& change = st.LastChange;
  if (row == nullptr || change.status == ChangeStatus::None) return std::nullopt;
  if (change.Ok()) {
    // A change that also rewrote a second parameter names that one's icon when it showed OK too.
    const bool alsoShown =
        *row->alsoIcon != '\0' && std::find(change.confirmed.begin(), change.confirmed.end(),
                                            row->alsoIcon) != change.confirmed.end();
    return RecordedOutcome{alsoShown ? row->alsoIcon : row->icon, "ok", {}};
  }
  // A change that showed nothing: a long one shows its cross from the start.
  if (!change.shown) return RecordedOutcome{row->icon, row->iconAtOnce ? "fail" : "none", {}};
  return RecordedOutcome{change.icon, "fail", change.reason};
}

}  // namespace enc::run
