#include "run/readiness.h"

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
ModelKind FamilyOf(const Station& st) {
  if (st.enc.Kind != ModelKind::KindNone) return st.enc.Kind;
  return KindFromCatalogueIndex(st.form.ComboBox1.ItemIndex());
}

// What an action sets that only some families have; nullptr when every family has it.
const char* OfferedOnlyBy(ActionKind kind, ModelKind family, bool& offered) {
  const bool twoWire = IsTwoWireKind(family);
  switch (kind) {
    case ActionKind::SetInterpolation:
      offered = IsLinear(family);
      return "interpolation";
    case ActionKind::SetHysteresis:
      offered = twoWire;
      return "hysteresis";
    case ActionKind::SetOutput:
      offered = twoWire;
      return "output circuit";
    case ActionKind::SetIndexPosition:
      offered = twoWire || family == ModelKind::KindRF71;
      return "index position";
    case ActionKind::SaveTwoWire:
      offered = twoWire;
      return "the two-wire store";
    case ActionKind::Configure:
    case ActionKind::Calibrate:
    case ActionKind::Dump:
    case ActionKind::AbVtop:
    case ActionKind::MainFilter:
      offered = IsPulseKind(family);
      return "the service page";
    default:
      offered = true;
      return nullptr;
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
  if (st.enc.Kind != ModelKind::KindNone && st.enc.EncoderPresent) return {};
  Reason why = reason::NotConnected();
  const Image& icon = st.form.Image8;
  // The connect's own reason, where a connect failed.
  if (icon.Visible && !icon.Hint.Empty()) {
    why.en += " (" + icon.Hint.en + ")";
    why.it += " (" + icon.Hint.it + ")";
  }
  return why;
}

Reason NotOfferedFor(const Station& st, ActionKind kind) {
  const ModelKind family = FamilyOf(st);
  if (family == ModelKind::KindNone) return {};
  bool offered = true;
  const char* what = OfferedOnlyBy(kind, family, offered);
  return offered || what == nullptr ? Reason{} : reason::NotOffered(what);
}

Reason WhyCannotRun(const Station& st, ActionKind kind) {
  if (IsWindowLevel(kind)) return {};
  Reason why = KitMissing(st);
  if (why.Empty()) why = NotOfferedFor(st, kind);
  if (why.Empty() && kind != ActionKind::Connect) why = EncoderMissing(st);
  return why;
}

}  // namespace enc::run
