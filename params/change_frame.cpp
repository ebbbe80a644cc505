// Confirmation icons and the frame every parameter change runs around its work.
#include "params/change_frame.h"

#include <utility>

#include "form/parameter_rows.h"
#include "form/station.h"
#include "monitor/monitor.h"
#include "params/parameters.h"

namespace enc {

namespace {

// Stops a running monitor (remembered), hides the icons where asked, shows the cross in the icon
// (at once for a long change), runs the work, shows the icon with its reason and restarts the
// monitor it stopped. A change inside another (the direction an index-length change rewrites)
// reports its outcome to the outer one as the icon it showed.
ChangeOutcome RunSteps(Station& st, Image& icon, bool& remembered, bool hideIcons,
                       const std::function<bool()>& work) {
  ChangeRecord outer = std::exchange(st.change, ChangeRecord{});
  st.change.Begin(icon.Name());
  if (st.form.Timer1.IsEnabled()) {
    remembered = true;
    StopPositionMonitor(st);
  }
  if (hideIcons) HideConfirmationIcons(st);
  SetFailPicture(st, icon);
  // Reasons of an earlier change never explain this one.
  icon.Hint = {};
  const ParameterRow* row = RowOfIcon(icon.Name());
  if (row != nullptr && row->iconAtOnce) icon.Visible = true;
  bool ran = false;
  const Result<> steps = KitOperation(st.kit, [&] { ran = work(); });
  if (ran) {
    icon.Visible = true;
    // A cause the work named stays; otherwise the latest step that failed explains the cross.
    ExplainOutcome(st, icon, icon.Hint.Empty() ? steps.Why() : icon.Hint);
    if (remembered) {
      remembered = false;
      StartPositionMonitor(st);
    }
  }
  ChangeOutcome outcome = st.change.End();
  st.change = std::move(outer);
  if (outcome.Ok()) {
    st.change.Confirmed(icon.Name());
  } else if (ran) {
    st.change.Failed(icon.Name(), outcome.reason);
  }
  st.LastChange = outcome;
  return outcome;
}

}  // namespace

void ParameterChangeFrame(Station& st, Image& icon, bool& remembered,
                          const std::function<bool()>& work) {
  if (st.enc.ReadoutBusy) return;
  RunSteps(st, icon, remembered, true, work);
}

void RunChangeWithoutGuard(Station& st, Image& icon, bool& remembered,
                           const std::function<bool()>& work) {
  RunSteps(st, icon, remembered, false, work);
}

ChangeOutcome RunParameterChange(Station& st, const ParameterRow& row,
                                 const std::function<bool()>& work) {
  if (st.enc.ReadoutBusy) return {};
  return RunSteps(st, IconOf(st.form, row), st.remembered.*row.remembered, true, work);
}

ChangeOutcome RunChangeWithoutGuard(Station& st, const ParameterRow& row,
                                    const std::function<bool()>& work) {
  return RunSteps(st, IconOf(st.form, row), st.remembered.*row.remembered, false, work);
}

}  // namespace enc
