// Confirmation icons and the frame every parameter change runs around its work.
#include "params/change_frame.h"

#include "form/station.h"
#include "monitor/monitor.h"
#include "params/parameters.h"

namespace enc {

namespace {

void RunSteps(Station& st, Image& icon, bool& remembered, bool hideIcons,
              const std::function<bool()>& work) {
  if (st.form.Timer1.IsEnabled()) {
    remembered = true;
    StopPositionMonitor(st);
  }
  if (hideIcons) HideConfirmationIcons(st);
  SetFailPicture(st, icon);
  // Reasons of an earlier change never explain this one.
  icon.Hint = {};
  st.kit.Failure = {};
  // The index position takes a while and shows its cross for the whole of it.
  if (&icon == &st.form.Image13) icon.Visible = true;
  if (!work()) return;
  icon.Visible = true;
  // A cause the work named stays; otherwise the kit's latest explains the cross.
  ExplainOutcome(st, icon, icon.Hint);
  if (remembered) {
    remembered = false;
    StartPositionMonitor(st);
  }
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

}  // namespace enc
