// The main window: one widget per control of the form model, refreshed from the model after every
// handler and tick, with operator input handed to the model's handlers one at a time. A refresh
// touches only the widgets of the controls the model marks as changed, and comes at most once a
// display frame; with nothing changed it touches none.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form/change_marks.h"
#include "qt/live_view.h"
#include "qt/model_widgets.h"
#include "qt/qt_translation.h"

class QKeyEvent;
class QLabel;

class QScrollBar;
class QShowEvent;

namespace enc {
struct Station;
class ComboBox;
class Control;
class Edit;
class Image;
}  // namespace enc

namespace enc::qt {

class LogoMenu;
class WindowLog;
class WindowSettings;

// Where a window's frame goes so that it lies within area: moved as little as it can be; a frame
// larger than the area keeps its top-left corner in it.
QRect FitWithin(const QRect& frame, const QRect& area);
// The contrast ratio of two colours, from 1 (the same) to 21 (black on white), as WCAG defines it.
double ContrastRatio(const QColor& a, const QColor& b);

class FormWindow : public QWidget {
  Q_OBJECT
 public:
  explicit FormWindow(Station& st, QWidget* parent = nullptr);
  ~FormWindow() override;

  // Runs an operator event as one handler, after the one that runs now if there is one, then
  // refreshes the window.
  void Post(std::function<void()> handler);
  // The same for an action of the operator on a control, which the run log records once it has
  // settled, named by ActionName(control, what).
  void PostAction(const Control& control, const std::string& what, std::function<void()> handler);
  // Runs work that runs handlers of its own through the dispatcher (a parameter set's readout and
  // writes) in the same queue, then refreshes the window.
  void PostJob(std::function<void()> job);
  // Runs a handler as Post does, while the window goes on showing, and painting, what it shows
  // now: what the handler changes appears at once when it has ended (with the next handlers
  // posted this way, when they follow it). The start-up's kit search runs so; its passing states
  // (the family list refilled, the kit opened and closed again) mean nothing to the operator.
  void PostUnseen(std::function<void()> handler);
  // Runs `then` once the window has been painted for the first time, or after boundMs if it is
  // not painted by then (a window that opens on a hidden desktop still starts).
  void AfterFirstPaint(std::function<void()> then, int boundMs = 1000);
  // The widgets of the controls that changed since the last refresh, at once; nothing while a
  // handler posted unseen runs.
  void Refresh();
  // A refresh now if none came this display frame, else at the frame's end.
  void RequestRefresh();
  // Called while a handler waits: keeps the window painted, lets no input or tick through. It
  // serves the window once every 5 ms of the clock at most, and returns at once in between.
  void Idle();
  // Called for a handler's wait on a real clock, until the clock reaches untilUs: serves the window
  // as Idle does, then waits for the window's own events (a paint, an expose, a timer) until then,
  // and wakes for nothing else.
  void WaitUntil(int64_t untilUs);
  // Fires the timer ticks that are due when no handler runs.
  void Tick();
  // Starts firing the model's timers: the window wakes when the next one is due, and not at all
  // while none is enabled.
  void StartTicks();
  // Milliseconds until the window next wakes for a tick, or -1 when it sleeps until input.
  int NextWakeMs() const;

  // The widget that renders a control (the window itself for Form1); null for timers.
  QWidget* WidgetOf(const std::string& name) const;
  // Where the conversion errors of number fields and failures of handlers go, as a title and a
  // text; a message box unless replaced.
  using ErrorSink = std::function<void(const QString& title, const QString& text)>;
  void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }
  void ShowError(const QString& title, const QString& text);
  // Centres the window on its screen.
  void Centre();
  // Puts the window at a remembered place (its frame's top-left corner), kept on the screen there;
  // centres it without one.
  void PlaceAt(const std::optional<QPoint>& place);
  // Moves the window so that it lies within its screen's available area.
  void KeepOnScreen();
  // Sizes the window to the form, or to the room its screen has when the form is larger (a wide
  // page on a small screen): then scroll bars reach the rest of the form.
  void FitToScreen();
  // The horizontal and vertical scroll bars; shown only while the form is larger than the window.
  QScrollBar* HorizontalScroll() const { return scroll_[0]; }
  QScrollBar* VerticalScroll() const { return scroll_[1]; }
  // Where the window remembers its language, family, place and folders; none unless set.
  void SetSettings(WindowSettings* settings) { settings_ = settings; }
  WindowSettings* Settings() const { return settings_; }
  // Keeps the language, the family and the place in the settings.
  void Remember();
  // The failure reason along the window's foot.
  QLabel* StatusLine() const { return statusLine_; }
  // Whether Qt's own texts are Italian now; they follow the window's language at every refresh.
  bool QtTextsItalian() const { return qtTexts_.Installed(); }
  // The "Live view" of the position polls, shown and raised (a double click on the position
  // field or its context menu opens it); it follows the window at every refresh.
  LiveView* OpenLiveView();
  // The live view if it was ever opened, else null.
  LiveView* LiveViewWindow() const { return liveView_; }
  // The menu on the header's logo.
  LogoMenu& Menu() const { return *logoMenu_; }
  // Starts the run log: `file`, or with none the day's file in the user's state folder. A log
  // that cannot be opened or written says so once along the window's foot; the window goes on.
  bool OpenRunLog(const std::string& file);
  WindowLog& RunLog() const { return *log_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Binding;
  void Build();
  void Connect(Binding& b);
  void RefreshOne(Binding& b, uint32_t marks);
  void ShowImage(const Image& image, QWidget* w, uint32_t marks);
  void ShowMemo(Binding& b, uint32_t marks);
  // Whether a list's new lines wait for its next showing; ShowHeldLines shows those now due.
  bool HoldLines(Binding& b);
  void ShowHeldLines();
  void RefreshStacking();
  // An event waiting its turn; a job runs outside the dispatcher, an action is logged.
  struct Pending {
    std::function<void()> run;
    bool job = false;
    const Control* control = nullptr;
    std::string action;
    bool unseen = false;
  };
  void RunGuarded(const std::function<void()>& handler, bool job = false);
  void Drain();
  void RunAfterFirstPaint();
  void Select(ComboBox& list, int index);
  bool EditKey(Binding& b, QKeyEvent* event);
  void EditFocusOut(Binding& b, Qt::FocusReason reason);
  void RefreshStatusLine();
  void ScheduleTick();
  void HookLiveView();
  void PositionMenu(const QPoint& where);
  // Clicks a button by keyboard as the mouse would, when the operator could reach it.
  bool PressIfReachable(Control& control);

  Station& st_;
  PictureStore pictures_;
  std::vector<Binding> bindings_;
  std::deque<Pending> pending_;
  QtTranslation qtTexts_;
  ErrorSink errorSink_;
  // The reason of the failure an icon shows, along the window's foot, so the operator need not
  // open the service page's log to learn why.
  QLabel* statusLine_ = nullptr;
  // How far the form is scrolled within a window smaller than it, and the bars that scroll it.
  QPoint scrolled_;
  QScrollBar* scroll_[2] = {nullptr, nullptr};
  // The room the window may take on its screen: the available area less the window manager's
  // frame; unbounded while the window is not on a real screen.
  QSize RoomOnScreen() const;
  // The controls placed directly on the form, moved by the scroll offset.
  void PlaceScrolled();
  // The run log's problem, shown at the foot while no failed icon needs it.
  std::string logProblem_;
  std::unique_ptr<WindowLog> log_;
  LogoMenu* logoMenu_ = nullptr;
  WindowSettings* settings_ = nullptr;
  QTimer ticker_;
  ChangeMarks marks_;
  // The binding of each control, by its place in the form's creation order (-1: none).
  std::vector<int> bindingOf_;
  // Bindings whose widget the operator changed (a list choice, a check box): refreshed whole.
  std::vector<size_t> touched_;
  // The frame's end when a refresh waits for it.
  QTimer frameTimer_;
  // Lists whose new lines wait for their next showing, and that showing.
  std::vector<size_t> heldLines_;
  QTimer heldLinesTimer_;
  int64_t lastRefreshUs_ = 0;
  int64_t lastIdleUs_ = 0;
  bool refreshedOnce_ = false;
  bool idleServed_ = false;
  std::optional<Language> shownLanguage_;
  std::string shownFailedIcon_;
  QPointer<LiveView> liveView_;
  bool refreshing_ = false;
  // A handler posted unseen runs: the widgets keep what they show.
  bool unseen_ = false;
  std::function<void()> afterFirstPaint_;
  QTimer firstPaintBound_;
  bool draining_ = false;
  bool closePending_ = false;
  bool ticking_ = false;
  uint32_t shownFill_ = 0;
};

}  // namespace enc::qt
