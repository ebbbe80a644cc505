/*
 * Plays one action of the command line on the station's form by clicking, typing and selecting as
 * an operator would, then sums up the result. A runner is built for each action: its constructor
 * notes how the error list and both memos stand, the action's steps run, and a closing step
 * compares the new state with the noted one. Input steps first ask whether the control is enabled,
 * and one refusal blocks those that follow within the action. Longer tasks drive the form's timers
 * until a panel shows or a timer stops, within a time bound. The outcome comes from the icons
 * named for the task, or from the task itself where no icon tells it, with failures, conversion
 * errors and refusals laid over it in that order.
 */
#include "cli/actions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace enc::cli {

namespace {

// The confirmation icons beside a control, the one that decides first.
struct ControlIcons {
  const char* control;
  // Unused places are null and are skipped when the names are collected.
  const char* icons[2];
};

// With two icons, the first visible one that is not "ok" settles the outcome. For ComboBox1,
// Image7 "ok" and Image8 "fail" report Image8 and "fail"; if Image7 itself shows "fail", Image8 is
// not looked at.
constexpr ControlIcons kIcons[] = {
    {"Button1", {"Image7", nullptr}},      {"ComboBox1", {"Image7", "Image8"}},
    {"Button2", {"Image8", nullptr}},      {"Edit2", {"Image10", nullptr}},
    {"Edit7", {"Image10", nullptr}},       {"ComboBox3", {"Image11", nullptr}},
    {"ComboBox4", {"Image12", "Image11"}}, {"Button3", {"Image13", nullptr}},
    {"Button4", {"Image14", nullptr}},     {"Button5", {"Image14", nullptr}},
    {"Button8", {"Image14", nullptr}},     {"Button14", {"Image14", nullptr}},
    {"ComboBox5", {"Image17", nullptr}},   {"ComboBox6", {"Image18", nullptr}},
    {"Edit6", {"Image31", nullptr}},       {"Button18", {"Image29", nullptr}},
    {"Button19", {"Image30", nullptr}},
};

// A control without an entry gives an empty list, so its action ends with outcome "none" unless
// something else sets one.
std::vector<std::string> IconsOf(const std::string& control) {
  std::vector<std::string> icons;
  for (const ControlIcons& entry : kIcons) {
    if (control != entry.control) continue;
    for (const char* icon : entry.icons) {
      if (icon != nullptr) icons.emplace_back(icon);
    }
  }
  return icons;
}

// Walks from the control up through its parents, since a control that is itself enabled still
// takes no input when a panel around it is disabled.
bool EffectivelyEnabled(const Control& c) {
  for (const Control* p = &c; p != nullptr; p = p->Parent()) {
    if (!p->Enabled) return false;
  }
  return true;
}

// Lines added to a memo: what follows the old lines, or everything when it was cleared.
std::vector<std::string> NewLines(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after) {
  // The size test must come first: this form of std::equal reads as many lines from the second
  // list as the first one has. Before {a, b} and after {a, b, c} give {c}; after {c} alone gives
  // {c} as well. A memo cleared and refilled with the very same lines counts as unchanged and
  // gives nothing.
  if (after.size() >= before.size() && std::equal(before.begin(), before.end(), after.begin())) {
    return {after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()};
  }
  return after;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind with position 0 can match at the very start only, so the prefix further inside a line
  // does not count.
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Gives -1 when the size cannot be read, for instance because the file does not exist yet, which
// keeps that case apart from an empty file.
int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

class Runner {
 public:
  // The snapshots must be taken before any step runs, because the closing step reports only what
  // came after them. The runner keeps references to the session and the action, so both must
  // outlive it.
  Runner(Session& s, const Action& a) : s_(s), st_(*s.st), form_(st_.form), a_(a) {
    r_.text = a.text;
    errorsBefore_ = st_.errors.size();
    memo1Before_ = form_.Memo1.Lines;
    memo3Before_ = form_.Memo3.Lines;
  }

  ActionResult Run() {
    // The closing step also runs when a task returned early, so refusals and failures get their
    // outcome there.
    Perform();
    Finish();
    return r_;
  }

 private:
  void Perform() {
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
      case ActionKind::SetResolution:
        return TypeAndEnter("Edit2", a_.value);
      case ActionKind::SetInterpolation:
        return TypeAndEnter("Edit7", a_.value);
      case ActionKind::SetHysteresis:
        return TypeAndEnter("Edit6", a_.value);
      case ActionKind::SetDirection:
        return SelectWithIcons("ComboBox3");
      case ActionKind::SetIndexLength:
        return SelectWithIcons("ComboBox4");
      case ActionKind::SetOutput:
        return SelectWithIcons("ComboBox5");
      case ActionKind::SetSpeed:
        return SelectWithIcons("ComboBox6");
      case ActionKind::SetIndexPosition:
        return WithIcons("Button3", [&] { Click("Button3"); });
      case ActionKind::Read:
        return ReadAgain();
      case ActionKind::Status:
        return WithIcons("Button4", [&] { Click("Button4"); });
      case ActionKind::ClearErrors:
        return WithIcons("Button5", [&] { Click("Button5"); });
      case ActionKind::Position:
        return Position();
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
        Click("Button9");
        return;
      case ActionKind::PowerCycle:
        if (s_.powerCycle) s_.powerCycle();
        return;
    }
  }

  // --- Operator events ------------------------------------------------------------------------

  // A disabled control (or one on a disabled page) takes no input, as in the window.
  bool Usable(const Control& c) {
    // After a refusal, later input steps of the same action stop here, which also keeps the first
    // refusal's message.
    if (refused_) return false;
    if (EffectivelyEnabled(c)) return true;
    refused_ = true;
    r_.message = c.Name() + " is disabled";
    return false;
  }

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

  Edit* EditBox(const std::string& name) {
    Edit* e = form_.FindAs<Edit>(name, ControlKind::Edit);
    return (e != nullptr && Usable(*e)) ? e : nullptr;
  }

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

  bool Select(const std::string& name, int index) {
    ComboBox* cb = form_.FindAs<ComboBox>(name, ControlKind::ComboBox);
    if (cb == nullptr || !Usable(*cb)) return false;
    // Entries count from 0: with 3 entries, 2 is the last valid index and 3 is refused.
    if (index >= cb->Count()) {
      refused_ = true;
      r_.message = name + " has " + std::to_string(cb->Count()) + " entries; there is no entry " +
                   std::to_string(index);
      return false;
    }
    if (cb->ItemIndex() == index) {
      // Selecting the entry already selected runs nothing: an icon would tell an older outcome.
      unchanged_ = true;
      r_.message = name + ": entry " + std::to_string(index) + " is already selected";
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
    // Set before the work starts, so that an action that is refused still names the icon it
    // belongs to.
    icons_ = IconsOf(control);
    work();
  }

  void SelectWithIcons(const std::string& combo) {
    WithIcons(combo, [&] { Select(combo, static_cast<int>(a_.number)); });
  }

  void TypeAndEnter(const std::string& edit, const std::string& text) {
    WithIcons(edit, [&] {
      // Enter is sent only when the text went in; otherwise the old content of the box would be
      // entered.
      if (Type(edit, text)) Key(edit, kKeyEnter, 0);
    });
  }

  void TypeAndClick(const std::string& edit, const std::string& button) {
    // The icons are looked up by the button, not by the edit box: the table has no entry for the
    // boxes used here.
    WithIcons(button, [&] {
      if (Type(edit, a_.value)) Click(button);
    });
  }

  // To the diagnostics page and back (or back and to it again): each switch re-reads every
  // parameter.
  void ReadAgain() {
    icons_ = {"Image14"};
    // Read once before the clicks, since the first click can change which page is visible and the
    // second click must go the other way.
    const bool onDiagnostics = form_.Panel2.Visible;
    if (Click(onDiagnostics ? "Button7" : "Button6")) Click(onDiagnostics ? "Button6" : "Button7");
  }

  void Position() {
    if (!Click("Image9")) return;
    // Must be read right after the start click, before the waiting time and the stop click can
    // change the timer.
    const bool started = form_.Timer1.IsEnabled();
    RunTimersFor(s_, static_cast<uint32_t>(a_.number));
    Click("Image28");
    // No icon tells the monitor's outcome: the message says what the position box showed.
    if (!started) {
      r_.message = "the position monitor did not start";
    } else if (form_.Edit1.Text == "? ? ?") {
      r_.message = "the position could not be read";
    } else {
      r_.message = "position " + form_.Edit1.Text;
    }
  }

  bool OpenServicePage() {
    if (form_.Panel3.Visible) return true;
    return Click("Button11");
  }

  // Runs in two waits with the power cycle between them. Either wait may end because the timer
  // stopped, so a run that ends without a prompt skips the power cycle and goes straight to the
  // checks of its result.
  void Configure() {
    if (!OpenServicePage() || !Click("Button12")) return;
    Timer& run = form_.Timer3;
    const auto promptOrEnd = [&] { return !run.IsEnabled() || form_.Panel4.Visible; };
    if (!RunTimersUntil(s_, promptOrEnd, kConfigureBoundMs)) {
      return Fail("the configuration run did not reach the power-cycle prompt within " +
                  Seconds(kConfigureBoundMs));
    }
    if (run.IsEnabled() && form_.Panel4.Visible) {
      // A session without a power-cycle callback is treated like an operator who did not do it:
      // the action fails and the run is left at its prompt.
      if (!s_.powerCycle || !s_.powerCycle()) {
        return Fail("the encoder was not switched off and on; the run waits at the prompt");
      }
      if (!Click("Button16")) return;
      // This wait has its own full bound, so time spent before the prompt does not shorten it.
      if (!RunTimersUntil(
              s_, [&] { return !run.IsEnabled(); }, kConfigureBoundMs)) {
        return Fail("the configuration run did not end within " + Seconds(kConfigureBoundMs));
      }
    }
    const std::vector<std::string>& log = form_.Memo3.Lines;
    if (st_.service.SecondPassMismatch) {
      return Fail("the configuration still differs after the repair");
    }
    // A silent encoder makes every read back count as a match: only the two confirmed apply and
    // store handshakes show that the encoder took the configuration.
    if (CountLines(log, "Attiva e salva... ok") < 2) {
      return Fail("the encoder did not confirm apply and store");
    }
    // No icons are named for this task, so the outcome is set here; a conversion error can still
    // override it at the close.
    r_.outcome = "ok";
  }

  void Calibrate() {
    if (!OpenServicePage()) return;
    const std::string& path = st_.service.RecordPath;
    // Taken before the run starts, as the baseline that later proves a record was added.
    const int64_t sizeBefore = FileSize(path);
    Timer& run = form_.Timer2;
    // The same button starts and stops the run, so it is clicked only when no run is going on; a
    // click during one would stop it.
    if (!run.IsEnabled() && !Click("Button13")) return;
    const auto promptOrStop = [&] { return form_.Panel7.Visible || !run.IsEnabled(); };
    if (!RunTimersUntil(s_, promptOrStop, kCalibrationBoundMs)) {
      // As the operator does with a run that does not settle.
      Click("Button13");
      return Fail("the calibration did not settle within " + Seconds(kCalibrationBoundMs) +
                  "; stopped");
    }
    // The wait also ends when the timer stops, so a missing panel here means the run ended without
    // settling.
    if (!form_.Panel7.Visible) return Fail("the calibration run stopped before it settled");
    if (!Type("Edit5", a_.value) || !Click("Button17")) return;
    if (!RunTimersUntil(
            s_, [&] { return !run.IsEnabled(); }, kRecordBoundMs)) {
      return Fail("the production record was not written within " + Seconds(kRecordBoundMs));
    }
    if (!st_.service.RecordError.empty()) {
      return Fail("no production record in " + path + ": " + st_.service.RecordError);
    }
    // A missing file counts as 0 rather than -1, so a file created but left empty still fails.
    // From -1, a size of 0 fails and 120 passes; from 500, more than 500 is needed.
    if (FileSize(path) <= std::max<int64_t>(sizeBefore, 0)) {
      return Fail("no production record was appended to " + path);
    }
    r_.outcome = "ok";
    r_.message = "record appended to " + path + " for serial " + st_.service.EncoderSerial;
  }

  void Dump() {
    if (!OpenServicePage() || !Click("Button10")) return;
    // The listing has no icon: an empty one is told in the message only.
    const size_t listed = CountLines(form_.Memo3.Lines, "reg.0x");
    // The outcome stays "none" even when nothing answered, and that does not count as a failed
    // action.
    r_.message = listed == 0 ? "no register answered" : std::to_string(listed) + " registers listed";
  }

  // --- Outcome --------------------------------------------------------------------------------

  static std::string Seconds(uint32_t ms) { return std::to_string(ms / 1000) + " s"; }

  // Only marks the failure and does not end the task, so callers return right after it. The
  // outcome is written at the close, where it overrides what the icons say.
  void Fail(const std::string& message) {
    failed_ = true;
    r_.message = message;
  }

  // Later steps override earlier ones: icon picture, then "fail", then "conversion-error", then
  // "refused". An action whose icon shows "ok" thus still ends as "conversion-error" if a number
  // field raised an error meanwhile.
  void Finish() {
    if (!icons_.empty()) r_.icon = icons_.front();
    // When the selection did not change, the list is empty, so the outcome stays "none" although
    // the icon's name is still reported.
    for (const std::string& name : unchanged_ ? std::vector<std::string>{} : icons_) {
      const Image* img = form_.FindAs<Image>(name, ControlKind::Image);
      if (img == nullptr || !img->Visible) continue;
      const std::string picture = PictureName(img->Pic);
      if (picture == "none") continue;
      r_.icon = name;
      r_.outcome = picture;
      if (picture != "ok") {
        // A message already set by the task is kept; the icon's hint only fills an empty one.
        if (r_.message.empty()) r_.message = img->Hint.en;
        break;
      }
    }
    if (failed_) r_.outcome = "fail";
    // Relies on the station's error list only growing during an action: what lies past the noted
    // count is new.
    r_.errors.assign(st_.errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore_),
                     st_.errors.end());
    if (!r_.errors.empty()) {
      r_.outcome = "conversion-error";
      r_.message = r_.errors.back();
    }
    if (refused_) r_.outcome = "refused";
    // Memo1 is the status list, refilled by every status read: the tasks that read the status
    // report it whole.
    const bool statusTask =
        !refused_ && (a_.kind == ActionKind::Connect || a_.kind == ActionKind::Read ||
                      a_.kind == ActionKind::Status || a_.kind == ActionKind::ClearErrors);
    r_.memo1 = statusTask ? form_.Memo1.Lines : NewLines(memo1Before_, form_.Memo1.Lines);
    r_.memo3 = NewLines(memo3Before_, form_.Memo3.Lines);
  }

  Session& s_;
  Station& st_;
  TForm1& form_;
  const Action& a_;
  ActionResult r_;
  std::vector<std::string> icons_;
  bool refused_ = false;
  bool failed_ = false;
  bool unchanged_ = false;
  size_t errorsBefore_ = 0;
  std::vector<std::string> memo1Before_;
  std::vector<std::string> memo3Before_;
};

}  // namespace

ActionResult RunAction(Session& s, const Action& action) {
  return Runner(s, action).Run();
}

}  // namespace enc::cli
