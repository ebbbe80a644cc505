/*
 * Plays the operator on a simulated bench: the constructor starts the station over a capturing
 * driver, and each task clicks buttons through the dispatcher, waits on timers and panels, then
 * judges the outcome from the form and service state. Started() must be true before a task is
 * called, and no task may follow End(), because they all use st_ unchecked.
 */
#include "tests/capture/capture_run.h"

#include <algorithm>

#include "app/lang.h"
#include "app/startup.h"
#include "connect/family.h"
#include "monitor/monitor.h"

namespace enc::test {

namespace {

constexpr uint32_t kRunBoundMs = 120'000;
constexpr uint32_t kRecordBoundMs = 10'000;

}  // namespace

CaptureRun::CaptureRun(int catalogueEntry, bool serviceMode, const std::string& path,
                       const std::string& recordPath)
    : bench_(clock_, catalogueEntry) {
  auto opened = capture::CaptureD2xx::Open(bench_.Kit(), clock_, path);
  // A failed open leaves both pointers null; End() then returns at once, so destruction still
  // works.
  if (!opened) {
    openError_ = opened.Why().en;
    return;
  }
  capture_ = std::move(*opened);
  st_ = std::make_unique<Station>(clock_, *capture_);
  Station& st = *st_;
  st.service.RecordPath = recordPath;
  capture_->SetLog([&st](const std::string& line) { st.Log(line); });
  WireAllHandlers(st);
  ApplyStartLanguage(st, "EN");
  st.dispatcher.Run([&] { FormCreate(st, StartOptions{serviceMode}); });
  // Selects the entry only when start-up has not already landed on it.
  if (st.form.ComboBox1.ItemIndex() != catalogueEntry) {
    st.dispatcher.Run([&] { SelectCatalogueEntry(st, catalogueEntry); });
  }
}

CaptureRun::~CaptureRun() {
  End();
}

// The order matters: FormDestroy needs the live station, and the station refers to *capture_, so
// it goes first. The ended_ flag makes the destructor's call harmless after an explicit one.
void CaptureRun::End() {
  if (ended_ || st_ == nullptr) return;
  ended_ = true;
  st_->dispatcher.Run([&] { FormDestroy(*st_); });
  st_.reset();
  capture_.reset();
}

void CaptureRun::Click(Button& b) {
  st_->dispatcher.Run([&b] { b.Click(); });
}

bool CaptureRun::Connect() {
  Click(st_->form.Button2);
  return st_->form.Image8.Pic == Picture::Ok;
}

// To the diagnostics page and back: each switch reads every parameter again.
bool CaptureRun::Read() {
  TForm1& f = st_->form;
  // Cleared first, so that a failure left by an earlier task does not count against this one.
  st_->kit.Failure = {};
  // The button order depends on the page shown, so that the second click returns to where the task
  // began.
  Button& first = f.Panel2.Visible ? f.Button7 : f.Button6;
  Button& second = f.Panel2.Visible ? f.Button6 : f.Button7;
  Click(first);
  Click(second);
  return st_->kit.Failure.Empty();
}

bool CaptureRun::OpenServicePage() {
  if (!st_->form.Panel3.Visible) Click(st_->form.Button11);
  return st_->form.Panel3.Visible;
}

bool CaptureRun::Configure() {
  TForm1& f = st_->form;
  if (!OpenServicePage()) return false;
  Click(f.Button12);
  // The run either finishes, with Timer3 off, or pauses at Panel4 for the power cycle, which is
  // done before Button16 lets it go on.
  const auto promptOrEnd = [&] { return !f.Timer3.IsEnabled() || f.Panel4.Visible; };
  if (!st_->dispatcher.RunUntil(promptOrEnd, kRunBoundMs)) return false;
  if (f.Panel4.Visible) {
    bench_.PowerCycle();
    Click(f.Button16);
    if (!st_->dispatcher.RunUntil([&] { return !f.Timer3.IsEnabled(); }, kRunBoundMs)) return false;
  }
  const auto& log = f.Memo3.Lines;
  // The rfind at position 0 is a starts-with test, so text after "ok" does not matter. One such
  // line is not enough; success takes two.
  const auto confirmed = std::count_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("Attiva e salva... ok", 0) == 0;
  });
  return st_->service.RunFailure.Empty() && !st_->service.SecondPassMismatch && confirmed >= 2;
}

bool CaptureRun::Calibrate(const std::string& serial) {
  TForm1& f = st_->form;
  if (!OpenServicePage()) return false;
  Click(f.Button13);
  const auto promptOrStop = [&] { return f.Panel7.Visible || !f.Timer2.IsEnabled(); };
  // Timer2 stopping without Panel7 also ends the wait, but leaves no prompt to type the serial
  // into, so it counts as failure.
  if (!st_->dispatcher.RunUntil(promptOrStop, kRunBoundMs) || !f.Panel7.Visible) return false;
  st_->dispatcher.Run([&] { f.Edit5.Text = serial; });
  Click(f.Button17);
  if (!st_->dispatcher.RunUntil([&] { return !f.Timer2.IsEnabled(); }, kRecordBoundMs))
    return false;
  return st_->service.RecordError.empty() && st_->service.RunFailure.Empty();
}

}  // namespace enc::test
