#include "run/actions.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "form/operator_words.h"
#include "form/outcome_icons.h"
#include "links/link_reasons.h"
#include "production/set_file.h"
#include "run/clamp.h"
#include "run/parameters.h"
#include "run/readiness.h"
#include "run/recorded_outcome.h"
#include "run/watch.h"

namespace enc::run {

namespace {

// Walks from the control up through its parents, so one disabled container is enough to make
// everything inside it unusable, even where the control's own Enabled is true.
bool EffectivelyEnabled(const Control& c) {
  for (const Control* p = &c; p != nullptr; p = p->Parent()) {
    if (!p->Enabled) return false;
  }
  return true;
}

// Lines added to a memo: what follows the old lines, or everything when it was cleared.
size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind with position 0 can match only at the start of the line, so this is a prefix test: text
  // after the prefix is allowed, text before it is not.
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Uses the error_code overload so that a file that cannot be measured gives -1 instead of an
// exception. Calibrate relies on this, since the record file may not exist before the first
// record.
int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

class Runner {
 public:
  // The words are built before anything runs, so they describe the action against the lists as
  // they stood at the start. st_.errors is not emptied; only its size is kept, and Finish later
  // takes what lies beyond it.
  Runner(Session& s, const Action& a) : s_(s), st_(*s.st), form_(st_.form), a_(a) {
    r_.text = a.text;
    r_.words = ActionWords(st_, a);
    errorsBefore_ = st_.errors.size();
    // The window's status line names the latest failure an icon showed; what it names after the
    // action was shown during it.
    st_.FailedIcon.clear();
    // Cleared together with FailedIcon, because Finish uses this reason as the message whenever it
    // finds an icon named there.
    st_.FailedReason = {};
    // Without this, Finish could take a change recorded by an earlier action for the outcome of
    // this one.
    ForgetLastChange(st_);
    memo1Before_ = form_.Memo1.Lines;
    memo3Before_ = form_.Memo3.Lines;
  }

  ActionResult Run() {
    Perform();
    Finish();
    return r_;
  }

 private:
  void Perform() {
    // An operator task needs the kit, the encoder and a family that has what it sets.
    if (const Reason why = WhyCannotRun(st_, a_); !why.Empty()) return Refuse(Say(why));
    // No reason from an earlier action explains this one's failures.
    kitSteps_ = KitOperation(st_.kit, [&] { PerformTask(); });
  }

  void PerformTask() {
    switch (a_.kind) {
      case ActionKind::Click:
        return WithIcons(a_.control, [&] { Click(a_.control); });
      case ActionKind::Type:
        Type(a_.control, a_.value);
        return;
      case ActionKind::Key:
        return WithIcons(a_.control, [&] { Key(a_.control, a_.key, a_.keyChar); });
      case ActionKind::Exit:
        return WithIcons(a_.control, [&] { ExitEdit(a_.control); });
      case ActionKind::Select:
        return WithIcons(a_.control, [&] { Select(a_.control, static_cast<int>(a_.number)); });
      case ActionKind::Check:
        return Check(a_.control, a_.number != 0);
      case ActionKind::Wait:
        return RunTimersFor(s_, static_cast<uint32_t>(a_.number));
      case ActionKind::Connect:
        return WithIcons("Button2", [&] { Click("Button2"); });
      case ActionKind::SetParameter:
        return SetParameter(RowOf(a_.parameter));
      case ActionKind::Read:
        return ReadsOnly([&] { ReadAgain(); });
      case ActionKind::Status:
        return ReadsOnly([&] { WithIcons("Button4", [&] { Click("Button4"); }); });
      case ActionKind::ClearErrors:
        return WithIcons("Button5", [&] { Click("Button5"); });
      case ActionKind::Position:
        return Position();
      case ActionKind::Watch:
        return Watch();
      case ActionKind::Configure:
        return Configure();
      case ActionKind::Calibrate:
        return Calibrate();
      case ActionKind::Dump:
        return Dump();
      case ActionKind::AbVtop:
        return TypeAndClick("Edit3", "Button18");
      case ActionKind::MainFilter:
        return TypeAndClick("Edit4", "Button19");
      case ActionKind::SaveTwoWire:
        return SaveTwoWire();
      case ActionKind::PowerCycle:
        if (s_.powerCycle) s_.powerCycle();
        return;
      case ActionKind::SaveSet:
        return SaveSet();
      case ActionKind::ApplySet:
        return ApplySet();
    }
  }

  // Messages speak the window's language.
  std::string Say(const std::string& english, const std::string& italian) const {
    return InLanguage(st_, english, italian);
  }
  const std::string& Say(const Reason& why) const { return InLanguage(st_, why); }

  // --- Operator events ------------------------------------------------------------------------

  // A disabled control (or one on a disabled page) takes no input, as in the window.
  bool Usable(const Control& c) {
    // The first refusal sticks: later steps of the same action get no input, and no second refusal
    // replaces the message that names the real cause.
    if (refused_) return false;
    if (EffectivelyEnabled(c)) return true;
    // What disabled it, where the state tells: the kit or the encoder missing.
    Reason cause = KitMissing(st_);
    if (cause.Empty()) cause = EncoderMissing(st_);
    Refuse(ControlWords(st_, c) + Say(" is disabled", " è disattivato") +
           (cause.Empty() ? "" : ": " + Say(cause)));
    return false;
  }

  // Finish applies refused_ after every other finding, so a refusal outranks a failure or a
  // conversion error as the outcome. It does not leave the running task; the caller has to return.
  void Refuse(const std::string& why) {
    refused_ = true;
    r_.message = why;
  }

  // True means the control was found and usable, not that its handler succeeded. Callers that need
  // to know must look at the station, the timers or the panels afterwards.
  bool Click(const std::string& name) {
    Control* c = form_.Find(name);
    if (c == nullptr || !Usable(*c)) return false;
    if (c->Kind() == ControlKind::Button) {
      auto* b = static_cast<Button*>(c);
      RunEvent(s_, [b] { b->Click(); });
    } else if (c->Kind() == ControlKind::Image) {
      auto* i = static_cast<Image*>(c);
      RunEvent(s_, [i] { i->Click(); });
    }
    return true;
  }

  // Null covers both a name that is no edit box and a box that takes no input; a disabled box has
  // then already been refused through Usable.
  Edit* EditBox(const std::string& name) {
    Edit* e = form_.FindAs<Edit>(name, ControlKind::Edit);
    return (e != nullptr && Usable(*e)) ? e : nullptr;
  }

  // Only puts the text into the box. Confirming it is a separate event, Enter through Key or a
  // button click, which is why the tasks pair this with a second step.
  bool Type(const std::string& name, const std::string& text) {
    Edit* e = EditBox(name);
    if (e == nullptr) return false;
    RunEvent(s_, [e, &text] { e->Text = text; });
    return true;
  }

  bool Key(const std::string& name, int key, char32_t keyChar) {
    Edit* e = EditBox(name);
    if (e == nullptr) return false;
    RunEvent(s_, [e, key, keyChar] { e->KeyPress(key, keyChar); });
    return true;
  }

  bool ExitEdit(const std::string& name) {
    Edit* e = EditBox(name);
    if (e == nullptr) return false;
    RunEvent(s_, [e] { e->Exit(); });
    return true;
  }

  // Entries count from 0. With 4 entries, index 3 is the last one, and index 4 is refused with
  // "has 4 entries; there is no entry 4". The list is left as it was.
  bool Select(const std::string& name, int index) {
    ComboBox* cb = form_.FindAs<ComboBox>(name, ControlKind::ComboBox);
    if (cb == nullptr || !Usable(*cb)) return false;
    if (index >= cb->Count()) {
      const std::string count = std::to_string(cb->Count());
      const std::string entry = std::to_string(index);
      Refuse(ControlWords(st_, *cb) + Say(" has " + count + " entries; there is no entry " + entry,
                                          " ha " + count + " voci; non c'è la voce " + entry));
      return false;
    }
    if (cb->ItemIndex() == index) {
      // Selecting the entry already selected runs nothing: an icon would tell an older outcome.
      // The selection is what the last read of the encoder gave, so the operator's task is done.
      unchanged_ = true;
      r_.message = ControlWords(st_, *cb) + ": '" + ListEntry(*cb, index) + "' " +
                   Say("is already selected", "è già selezionato");
      // A bare Select keeps the outcome "none" because no handler ran. When the list was reached
      // through a parameter task, the wanted value is already in place, so the task reports "ok"
      // and says that nothing was written.
      if (a_.kind != ActionKind::Select) {
        r_.outcome = "ok";
        r_.message += Say(" (as last read from the encoder); nothing written",
                          " (come letto dall'encoder); nulla scritto");
      }
      return true;
    }
    RunEvent(s_, [cb, index] { cb->SetItemIndex(index); });
    return true;
  }

  void Check(const std::string& name, bool on) {
    CheckBox* cb = form_.FindAs<CheckBox>(name, ControlKind::CheckBox);
    if (cb == nullptr || !Usable(*cb)) return;
    RunEvent(s_, [cb, on] { cb->Checked = on; });
  }

  // --- Operator tasks -------------------------------------------------------------------------

  template <class F>
  void WithIcons(const std::string& control, F work) {
    // The icons are named before the work starts and stay named after it, because Finish reads
    // them once the action is over. A later call replaces the earlier choice, so one control's
    // icons tell the outcome. Tasks that never come here are judged by what they set themselves.
    icons_ = OutcomeIconsOf(control);
    iconsOf_ = control;
    work();
  }

  void SelectWithIcons(const std::string& combo) {
    WithIcons(combo, [&] { Select(combo, static_cast<int>(a_.number)); });
  }

  void TypeAndEnter(const std::string& edit, const std::string& text) {
    WithIcons(edit, [&] {
      if (Type(edit, text)) Key(edit, kKeyEnter, 0);
    });
  }

  // A number typed and confirmed. Where the window's limits will change it, the message says so;
  // with --strict nothing is typed.
  void SetNumber(Edit& field) {
    // The value is typed as given even when a limit applies; the window does the limiting. clamp_
    // is kept so that Finish can tell the operator which value took its place and why.
    clamp_ = ClampOf(st_, field, a_.value);
    if (clamp_ && s_.options.strict) {
      return Refuse(clamp_->Why() + " (" + clamp_->limit +
                    Say("): nothing written (--strict)", "): nulla scritto (--strict)"));
    }
    TypeAndEnter(field.Name(), a_.value);
  }

  // A number typed and confirmed in the row's field, an entry chosen in its list, or its button.
  void SetParameter(const ParameterRow& row) {
    // The kind of control behind the row picks the input: an edit box is typed into and confirmed,
    // a list gets the entry in a_.number, and anything else is clicked without a value.
    Control& field = FieldOf(form_, row);
    switch (field.Kind()) {
      case ControlKind::Edit:
        return SetNumber(static_cast<Edit&>(field));
      case ControlKind::ComboBox:
        return SelectWithIcons(row.field);
      default:
        return WithIcons(row.field, [&] { Click(row.field); });
    }
  }

  void TypeAndClick(const std::string& edit, const std::string& button) {
    // The outcome belongs to the button's icons, not the edit box's, since the click is what
    // carries the value out. If the box did not take the text, the button is not pressed.
    WithIcons(button, [&] {
      if (Type(edit, a_.value)) Click(button);
    });
  }

  // To the diagnostics page and back (or back and to it again): each switch re-reads every
  // parameter.
  void ReadAgain() {
    // Set directly rather than through WithIcons, because two buttons are pressed here and the
    // result is told by this one image. iconsOf_ therefore stays empty.
    icons_ = {"Image14"};
    const bool onDiagnostics = form_.Panel2.Visible;
    // The second click undoes the first, so the window ends on the page where it began. It is
    // skipped if the first click was not accepted.
    if (Click(onDiagnostics ? "Button7" : "Button6")) Click(onDiagnostics ? "Button6" : "Button7");
  }

  // A task that only reads: every read must answer. The links note why a read failed.
  template <class F>
  void ReadsOnly(F work) {
    const Result<> read = KitStep(st_.kit, work);
    if (!refused_ && !read) Fail(Say(read.Why()));
  }

  void Position() {
    const uint64_t ticksBefore = form_.Timer1.Ticks;
    bool clicked = false;
    const Result<> start = KitStep(st_.kit, [&] { clicked = Click("Image9"); });
    if (!clicked) return;
    const bool started = form_.Timer1.IsEnabled();
    const Result<> polled =
        KitStep(st_.kit, [&] { RunTimersFor(s_, static_cast<uint32_t>(a_.number)); });
    const uint64_t polls = form_.Timer1.Ticks - ticksBefore;
    Click("Image28");
    if (!started) {
      return Fail(Say("the position monitor did not start", "il monitor posizione non è partito") +
                  (start ? std::string() : ": " + Say(start.Why())));
    }
    const std::string unread = Say("the position could not be read", "posizione non letta");
    // A poll that failed may be followed by good ones: the box alone would not tell it. The
    // latest failure since the start tells why.
    const Reason& pollFailure = polled ? start.Why() : polled.Why();
    if (!pollFailure.Empty()) return Fail(unread + ": " + Say(pollFailure));
    if (form_.Edit1.Text == "? ? ?") return Fail(unread);
    if (polls == 0) {
      const std::string within = std::to_string(a_.number);
      const std::string every = std::to_string(form_.Timer1.Interval);
      return Fail(
          Say("no position was read within " + within + " ms (one read every " + every + " ms)",
              "nessuna posizione letta in " + within + " ms (una lettura ogni " + every + " ms)"));
    }
    r_.outcome = "ok";
    r_.message = Say("position ", "posizione ") + form_.Edit1.Text;
  }

  // The position monitor with its polls streamed to standard output as they happen.
  void Watch() {
    // hook is a reference to the station's own callback, while previous is a copy of what it held.
    // The new callback calls the old one first, so whoever listened before still gets each sample.
    auto& hook = st_.monitor.OnSample;
    const auto previous = hook;
    hook = [&](const PositionSample& sample) {
      if (previous) previous(sample);
      const PositionScale scale =
          ScaleOf(st_.enc.Kind, st_.enc.PulseResolution, st_.enc.TwoWireResolution);
      // std::endl flushes after each line, so a reader on a pipe sees a sample when it happens and
      // not when the buffer fills.
      std::cout << WatchLine(sample, scale, st_.kit.Failure) << std::endl;
    };
    Position();
    // The callback refers to locals of this method, so it must be taken out before Watch returns.
    hook = previous;
  }

  bool OpenServicePage() {
    if (form_.Panel3.Visible) return true;
    return Click("Button11");
  }

  // Timer3 being enabled is the sign that the run is still going. The run either ends by itself or
  // stops at the prompt in Panel4, where the encoder has to be switched off and on and Button16
  // pressed. Each of the two waits has its own bound of 120 s, so the whole run may take longer
  // than one bound.
  void Configure() {
    if (!OpenServicePage() || !Click("Button12")) return;
    Timer& run = form_.Timer3;
    const auto promptOrEnd = [&] { return !run.IsEnabled() || form_.Panel4.Visible; };
    const std::string bound = Seconds(kConfigureBoundMs);
    if (!RunTimersUntil(s_, promptOrEnd, kConfigureBoundMs)) {
      return Fail(Say("the configuration run did not reach the power-cycle prompt within " + bound,
                      "la configurazione non è arrivata alla richiesta di spegnere e riaccendere "
                      "entro " +
                          bound));
    }
    // A run that ended without reaching the prompt skips the power cycle and goes straight to the
    // checks below, which find out why.
    if (run.IsEnabled() && form_.Panel4.Visible) {
      // The session may have no way to switch the encoder; that counts the same as a switch that
      // failed. Button16 is not pressed in either case, so the run does not continue on an encoder
      // that never restarted.
      if (!s_.powerCycle || !s_.powerCycle()) {
        return Fail(Say("the encoder was not switched off and on; the run waits at the prompt",
                        "l'encoder non è stato spento e riacceso; la configurazione attende"));
      }
      if (!Click("Button16")) return;
      if (!RunTimersUntil(
              s_, [&] { return !run.IsEnabled(); }, kConfigureBoundMs)) {
        return Fail(Say("the configuration run did not end within " + bound,
                        "la configurazione non è finita entro " + bound));
      }
    }
    const std::vector<std::string>& log = form_.Memo3.Lines;
    // The recorded reason is checked first because it names the cause. The mismatch and the
    // missing confirmations below say only what was seen at the end.
    if (!st_.service.RunFailure.Empty()) return Fail(Say(st_.service.RunFailure));
    if (st_.service.SecondPassMismatch) {
      return Fail(Say("the configuration still differs after the repair",
                      "la configurazione differisce ancora dopo la correzione"));
    }
    // A silent encoder makes every read back count as a match: only the two confirmed apply and
    // store handshakes show that the encoder took the configuration.
    if (CountLines(log, "Attiva e salva... ok") < 2) {
      return Fail(Say("the encoder did not confirm apply and store",
                      "l'encoder non ha confermato attivazione e salvataggio"));
    }
    r_.outcome = "ok";
  }

  void Calibrate() {
    if (!OpenServicePage()) return;
    const std::string& path = st_.service.RecordPath;
    // Measured before the run, as the growth of this file is the last proof that a record was
    // really appended.
    const int64_t sizeBefore = FileSize(path);
    Timer& run = form_.Timer2;
    // Button13 both starts and stops the run, as the timeout below shows. A run already under way
    // is therefore joined without a click, which would stop it.
    if (!run.IsEnabled() && !Click("Button13")) return;
    const auto promptOrStop = [&] { return form_.Panel7.Visible || !run.IsEnabled(); };
    if (!RunTimersUntil(s_, promptOrStop, kCalibrationBoundMs)) {
      // As the operator does with a run that does not settle.
      Click("Button13");
      const std::string bound = Seconds(kCalibrationBoundMs);
      return Fail(Say("the calibration did not settle within " + bound + "; stopped",
                      "la taratura non si è stabilizzata entro " + bound + "; fermata"));
    }
    // The wait ended without the prompt, so the timer must have been switched off: the run stopped
    // by itself, and its recorded reason is preferred to the general sentence.
    if (!form_.Panel7.Visible) {
      return Fail(RunFailureOr(Say("the calibration run stopped before it settled",
                                   "la taratura si è fermata prima di stabilizzarsi")));
    }
    // Taken before the serial number goes in, so that an error left by an earlier try does not end
    // the wait below at once.
    const std::string recordErrorBefore = st_.service.RecordError;
    // The serial number is typed and confirmed at the prompt. If this adds to st_.errors, the
    // method returns without an outcome of its own, and Finish turns the new error into
    // "conversion-error" with its text.
    if (!Type("Edit5", a_.value) || !Click("Button17")) return;
    // A serial number the prompt refuses leaves it open; the error tells why.
    if (st_.errors.size() > errorsBefore_) return;
    // A record that cannot be written leaves the run open for another try: its error ends the wait.
    const auto endOrRecordError = [&] {
      return !run.IsEnabled() || st_.service.RecordError != recordErrorBefore;
    };
    if (!RunTimersUntil(s_, endOrRecordError, kRecordBoundMs)) {
      const std::string bound = Seconds(kRecordBoundMs);
      return Fail(Say("the production record was not written within " + bound,
                      "il record di produzione non è stato scritto entro " + bound));
    }
    if (!st_.service.RecordError.empty()) {
      return Fail(Say("no production record in ", "nessun record di produzione in ") + path + ": " +
                  st_.service.RecordError);
    }
    if (!st_.service.RunFailure.Empty()) return Fail(Say(st_.service.RunFailure));
    // The file must have grown. From 200 bytes it needs at least 201; a file that was missing gave
    // -1, which max raises to 0, so a file that now exists but is empty still counts as no record.
    if (FileSize(path) <= std::max<int64_t>(sizeBefore, 0)) {
      return Fail(
          Say("no production record was appended to ", "nessun record di produzione aggiunto a ") +
          path);
    }
    r_.outcome = "ok";
    const std::string& serial = st_.service.EncoderSerial;
    r_.message = Say("record appended to " + path + " for serial " + serial,
                     "record aggiunto a " + path + " per il numero di serie " + serial);
  }

  void Dump() {
    bool listed = false;
    const Result<> read =
        KitStep(st_.kit, [&] { listed = OpenServicePage() && Click("Button10"); });
    if (!listed) return;
    const ServiceState& sv = st_.service;
    const std::string answered = std::to_string(sv.DumpAnswered);
    if (sv.DumpAsked > 0 && sv.DumpAnswered == sv.DumpAsked) {
      r_.outcome = "ok";
      r_.message = answered + Say(" registers listed", " registri elencati");
      return;
    }
    const Reason why = read ? reason::EncoderSilent() : read.Why();
    const std::string asked = std::to_string(sv.DumpAsked);
    Fail(Say(answered + " of " + asked + " registers answered: ",
             answered + " di " + asked + " registri hanno risposto: ") +
         Say(why));
  }

  // The two-wire store has no confirmation to read: only a step that failed tells.
  void SaveTwoWire() {
    bool clicked = false;
    const Result<> sent = KitStep(st_.kit, [&] { clicked = Click("Button9"); });
    if (!clicked) return;
    if (!sent) return Fail(Say(sent.Why()));
    r_.message = Say("store command sent; the encoder does not confirm it",
                     "comando di salvataggio inviato; l'encoder non lo conferma");
  }

  // A set file from a fresh readout; a readout that failed writes no file.
  void SaveSet() {
    const Result<production::ParameterSet> held = production::ReadHeld(st_);
    if (!held) return Fail(Say(held.Why()));
    const Result<> saved = production::SaveSetFile(a_.value, *held);
    if (!saved) return Fail(Say(saved.Why()));
    r_.outcome = "ok";
    r_.message = Say("parameter set of " + held->family + " written to " + a_.value,
                     "set di parametri di " + held->family + " scritto in " + a_.value);
  }

  // A set that does not load or does not fit the encoder is refused before anything is written.
  void ApplySet() {
    const Result<production::ParameterSet> wanted = production::LoadSetFile(a_.value);
    if (!wanted) return Refuse(Say(wanted.Why()));
    production::ApplyOutcome out = production::ApplySet(st_, *wanted, s_.options.applyAll);
    r_.report = std::move(out.report);
    if (r_.report.empty() && !out.ok) return Refuse(out.reason);
    if (!out.ok) return Fail(out.reason);
    r_.outcome = "ok";
    const std::string written = std::to_string(out.written.size());
    r_.message = out.written.empty()
                     ? Say("the encoder already held every parameter; nothing written",
                           "l'encoder aveva già ogni parametro; nulla scritto")
                     : Say(written + " parameters written, every one verified",
                           written + " parametri scritti, ognuno verificato");
  }

  // --- Outcome --------------------------------------------------------------------------------

  // A warning without a reason of its own: the flags the status list shows.
  std::string FlagsMessage() const {
    // Joins the flags with commas: two flags A and B end the sentence with ": A, B", and with no
    // flag listed the sentence stands without the colon.
    std::string flags;
    for (const std::string& flag : ListedStatusFlags(form_)) {
      flags += (flags.empty() ? "" : ", ") + flag;
    }
    return Say("the encoder reports status flags", "l'encoder segnala flag di stato") +
           (flags.empty() ? "" : ": " + flags);
  }

  // Whole seconds by integer division: 120000 ms gives "120 s" and 10000 ms gives "10 s", while a
  // bound under 1000 ms would read "0 s".
  static std::string Seconds(uint32_t ms) { return std::to_string(ms / 1000) + " s"; }

  // Only notes the failure; the caller has to return. Finish applies failed_ after the icons, so
  // this overrides an icon that shows "ok", but a conversion error or a refusal still outranks it.
  // A second call replaces the message of the first.
  void Fail(const std::string& message) {
    failed_ = true;
    r_.message = message;
  }

  std::string RunFailureOr(const std::string& message) const {
    return st_.service.RunFailure.Empty() ? message : Say(st_.service.RunFailure);
  }

  // The controls that run no parameter change (connect, the status reads, the service page's
  // buttons) tell their outcome by their icons alone.
  void OutcomeFromIcons() {
    // Icons are read in order, skipping those that are hidden or tell nothing. An "ok" lets the
    // search go on, and the first icon that tells anything else ends it: with ok, fail, warning
    // the outcome is "fail" with the second icon. If no icon tells anything, the outcome the task
    // set stays.
    for (const std::string& name : unchanged_ ? std::vector<std::string>{} : icons_) {
      const Image* img = form_.FindAs<Image>(name, ControlKind::Image);
      if (img == nullptr || !img->Visible) continue;
      const std::string told = ToldWord(img->told);
      if (told == "none") continue;
      r_.icon = name;
      r_.outcome = told;
      if (told != "ok") {
        if (r_.message.empty()) r_.message = Say(img->Hint);
        break;
      }
    }
  }

  void Finish() {
    if (!icons_.empty() && !unchanged_) r_.icon = icons_.front();
    if (const auto change = unchanged_ ? std::nullopt : RecordedOutcomeOf(st_, iconsOf_)) {
      // A parameter change: what it recorded.
      r_.icon = change->icon;
      r_.outcome = change->outcome;
      if (r_.outcome == "fail" && r_.message.empty()) r_.message = Say(change->reason);
    } else {
      OutcomeFromIcons();
    }
    // A step of the action failed where its own icon does not tell (the speed filter rewritten by a
    // resolution change, with its icon hidden again by the status read).
    if ((r_.outcome == "ok" || r_.outcome == "none") && !st_.FailedIcon.empty()) {
      const Image* img = form_.FindAs<Image>(st_.FailedIcon, ControlKind::Image);
      r_.icon = st_.FailedIcon;
      r_.outcome = img != nullptr && img->told == Told::Warning ? "warning" : "fail";
      if (r_.message.empty()) r_.message = Say(st_.FailedReason);
    }
    if (failed_) r_.outcome = "fail";
    r_.errors.assign(st_.errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore_),
                     st_.errors.end());
    if (!r_.errors.empty()) {
      r_.outcome = "conversion-error";
      r_.message = r_.errors.back();
    }
    if (refused_) r_.outcome = "refused";
    if (clamp_ && !refused_) {
      r_.message = r_.Failed() ? (r_.message.empty() ? "" : r_.message + "; ") + clamp_->Why() +
                                     " (" + clamp_->limit + Say(" was sent)", " inviato)")
                               : clamp_->limit + Say(" written: ", " scritto: ") + clamp_->Why();
    }
    if (r_.outcome == "warning" && r_.message.empty()) r_.message = FlagsMessage();
    // A failure always says why; the action's latest kit failure where the icon had none.
    if (r_.Failed() && r_.message.empty()) {
      r_.message =
          !kitSteps_ ? Say(kitSteps_.Why()) : Say("the action failed", "azione non riuscita");
    }
    // Memo1 is the status list, refilled by every status read: the tasks that read the status
    // report it whole.
    const bool statusTask =
        !refused_ && (a_.kind == ActionKind::Connect || a_.kind == ActionKind::Read ||
                      a_.kind == ActionKind::Status || a_.kind == ActionKind::ClearErrors);
    r_.memo1 = statusTask ? form_.Memo1.Lines : LinesAddedSince(memo1Before_, form_.Memo1.Lines);
    r_.memo3 = LinesAddedSince(memo3Before_, form_.Memo3.Lines);
  }

  Session& s_;
  Station& st_;
  TForm1& form_;
  const Action& a_;
  ActionResult r_;
  std::vector<std::string> icons_;
  bool refused_ = false;
  bool failed_ = false;
  Result<> kitSteps_ = Done{};  // the task's steps over the kit: why the latest failed
  bool unchanged_ = false;
  std::string iconsOf_;  // the control whose icons tell the outcome
  // Filled only by SetNumber, and only when a limit would change the given number.
  std::optional<Clamp> clamp_;
  size_t errorsBefore_ = 0;
  std::vector<std::string> memo1Before_;
  std::vector<std::string> memo3Before_;
};

}  // namespace

ActionResult RunAction(Session& s, const Action& action) {
  // A fresh Runner for each action, since its snapshots hold for one run. The result is complete
  // before NoteTypedText is called, so that call cannot change what is reported.
  ActionResult result = Runner(s, action).Run();
  NoteTypedText(s, action);
  return result;
}

namespace {

// Encodes one code point by its size. For è, U+00E8, the two-byte branch gives 0xC0 | 3 = C3 and
// 0x80 | 0x28 = A8. For the euro sign, U+20AC, the three-byte branch gives E2 82 AC.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

// Only reads the station, so it can name an action before it runs or without running it at all.
// The labels come from the controls themselves, and the remaining phrases are given in both
// languages.
std::string ActionWords(const Station& st, const Action& a) {
  const auto say = [&](const std::string& en, const std::string& it) {
    return InLanguage(st, en, it);
  };
  const auto words = [&](const std::string& name) { return ControlWords(st, name); };
  // A list and the entry the action picks, as the list shows it.
  const auto choice = [&](const std::string& name) {
    const ComboBox* box = st.form.FindAs<ComboBox>(name, ControlKind::ComboBox);
    // Falls back to the bare number when there is no such list or no text for the entry, so a
    // wrong index still shows what was asked for.
    const std::string entry = box != nullptr ? ListEntry(*box, static_cast<int>(a.number)) : "";
    return words(name) + " " + (entry.empty() ? std::to_string(a.number) : entry);
  };
  // A parameter's field with the number typed, the entry picked, or the button alone.
  const auto parameter = [&](const ParameterRow& row) {
    // The looked-up control is used without a null check, so the field of each row must name a
    // control on the form.
    switch (st.form.Find(row.field)->Kind()) {
      case ControlKind::Edit:
        return words(row.field) + " " + a.value;
      case ControlKind::ComboBox:
        return choice(row.field);
      default:
        return words(row.field);
    }
  };
  const std::string ms = std::to_string(a.number) + " ms";
  // There is no default case, which lets compilers warn when a new ActionKind has no wording here;
  // such a kind would get the text as it was given.
  switch (a.kind) {
    case ActionKind::Click:
      return words(a.control);
    case ActionKind::Type:
      return words(a.control) + say(" typed '", " digitato '") + a.value + "'";
    case ActionKind::Key:
      // Enter has no printable character to show, so it is named; other keys are shown as their
      // character in quotes.
      return words(a.control) + " " +
             (a.key == kKeyEnter ? std::string("Enter") : "'" + Utf8(a.keyChar) + "'");
    case ActionKind::Exit:
      return words(a.control) + say(" left", " lasciato");
    case ActionKind::Select:
      return choice(a.control);
    case ActionKind::Check:
      return words(a.control) + (a.number != 0 ? say(" on", " attivo") : say(" off", " disattivo"));
    case ActionKind::Wait:
      return say("Wait ", "Attesa ") + ms;
    case ActionKind::Connect:
      return words("Button2");
    case ActionKind::SetParameter:
      return parameter(RowOf(a.parameter));
    case ActionKind::Read:
      return say("Read parameters", "Leggi parametri");
    case ActionKind::Status:
      return words("Button4");
    case ActionKind::ClearErrors:
      return words("Button5");
    case ActionKind::Position:
      return say("Position monitor for ", "Monitor posizione per ") + ms;
    case ActionKind::Watch:
      return say("Watch the position for ", "Osserva la posizione per ") + ms;
    case ActionKind::Configure:
      return words("Button12");
    case ActionKind::Calibrate:
      // The serial number is added only when one was given, so the words do not end in an empty
      // field.
      return words("Button13") +
             (a.value.empty() ? std::string() : ", " + words("Edit5") + " " + a.value);
    case ActionKind::Dump:
      return words("Button10");
    case ActionKind::AbVtop:
      return words("Button18") + " " + a.value;
    case ActionKind::MainFilter:
      return words("Button19") + " " + a.value;
    case ActionKind::SaveTwoWire:
      return words("Button9");
    case ActionKind::PowerCycle:
      return say("Switch the encoder off and on", "Spegnere e riaccendere l'encoder");
    case ActionKind::SaveSet:
      return say("Save parameter set ", "Salva set di parametri ") + a.value;
    case ActionKind::ApplySet:
      return say("Apply parameter set ", "Applica set di parametri ") + a.value;
  }
  return a.text;
}

// Looks the outcome up by its text. "none" reads as "done", since an action without an icon still
// ran. A word that is not in the table, such as "design", comes back unchanged.
std::string OutcomeWords(const Station& st, const std::string& outcome) {
  const struct {
    const char* outcome;
    const char* english;
    const char* italian;
  } kWords[] = {
      {"ok", "ok", "ok"},
      {"fail", "failed", "non riuscito"},
      {"warning", "warning", "attenzione"},
      {"conversion-error", "not a number", "numero non valido"},
      {"refused", "refused", "rifiutato"},
      {"none", "done", "eseguito"},
  };
  for (const auto& w : kWords) {
    if (outcome == w.outcome) return InLanguage(st, w.english, w.italian);
  }
  return outcome;
}

}  // namespace enc::run
