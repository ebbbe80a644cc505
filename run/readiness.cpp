#include "run/readiness.h"

#include <cctype>
#include <string>

#include "form/parameter_rows.h"
#include "links/link_reasons.h"
#include "rules/model_kind.h"

namespace enc::run {

namespace {

bool IsWindowLevel(ActionKind kind) {
  switch (kind) {
    case ActionKind::Click:
    case ActionKind::Type:
    case ActionKind::Key:
    case ActionKind::Exit:
    case ActionKind::Select:
    case ActionKind::Check:
    case ActionKind::Wait:
    case ActionKind::PowerCycle:
      return true;
    default:
      return false;
  }
}

// The family the actions are judged by: the connected one, else the one chosen in ComboBox1.
const FamilyProfile& FamilyOf(const Station& st) {
  if (Family(st).Offered()) return Family(st);
  return ProfileOf(KindFromCatalogueIndex(st.form.ComboBox1.ItemIndex()));
}

// A parameter's name as a reason names it: "output circuit".
std::string InReason(const ParameterName& name) {
  std::string what = name.en;
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return what;
}

// What an action needs that only some families have, with whether `family` has it; empty when
// every family has it.
std::string OfferedOnlyBy(const Action& action, const FamilyProfile& family, bool& offered) {
  offered = true;
  if (const ParameterRow* row = RowOfAction(action)) {
    offered = row->offered(family);
    return InReason(row->name);
  }
  switch (action.kind) {
    case ActionKind::SaveTwoWire:
      offered = family.link == FamilyLink::TwoWire;
      return "the two-wire store";
    case ActionKind::Configure:
    case ActionKind::Calibrate:
    case ActionKind::Dump:
    case ActionKind::AbVtop:
    case ActionKind::MainFilter:
      offered = family.link == FamilyLink::PulseLink;
      return "the service page";
    default:
      return {};
  }
}

}  // namespace

Reason KitMissing(const Station& st) {
  if (st.kit.KitConnected) return {};
  if (!st.form.Image7.Hint.Empty()) return st.form.Image7.Hint;
  if (!st.kit.Failure.Empty()) return st.kit.Failure;
  return reason::NoKitFound();
}

Reason EncoderMissing(const Station& st) {
  if (Family(st).Offered() && st.enc.EncoderPresent) return {};
  Reason why = reason::NotConnected();
  const Image& icon = st.form.Image8;
  // The connect's own reason, where a connect failed.
  if (icon.Visible && !icon.Hint.Empty()) {
    why.en += " (" + icon.Hint.en + ")";
    why.it += " (" + icon.Hint.it + ")";
  }
  return why;
}

Reason NotOfferedFor(const Station& st, const Action& action) {
  const FamilyProfile& family = FamilyOf(st);
  if (!family.Offered()) return {};
  bool offered = true;
  const std::string what = OfferedOnlyBy(action, family, offered);
  return offered ? Reason{} : reason::NotOffered(what);
}

Reason WhyCannotRun(const Station& st, const Action& action) {
  if (IsWindowLevel(action.kind)) return {};
  Reason why = KitMissing(st);
  if (why.Empty()) why = NotOfferedFor(st, action);
  if (why.Empty() && action.kind != ActionKind::Connect) why = EncoderMissing(st);
  return why;
}

}  // namespace enc::run
