// The main window: one widget per control of the form model, refreshed from the model after every
// handler and tick, with operator input handed to the model's handlers one at a time.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "qt/live_view.h"
#include "qt/model_widgets.h"
#include "qt/qt_translation.h"

class QKeyEvent;
class QLabel;

namespace enc {
struct Station;
class Control;
class Edit;
}  // namespace enc

namespace enc::qt {

class FormWindow : public QWidget {
  Q_OBJECT
 public:
  explicit FormWindow(Station& st, QWidget* parent = nullptr);
  ~FormWindow() override;

  // Runs an operator event as one handler, after the one that runs now if there is one, then
  // refreshes the window.
  void Post(std::function<void()> handler);
  // Every widget from the model.
  void Refresh();
  // Called while a handler waits: keeps the window painted, lets no input or tick through.
  void Idle();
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
  // Centres the window on its screen.
  void Centre();
  // Whether Qt's own texts are Italian now; they follow the window's language at every refresh.
  bool QtTextsItalian() const { return qtTexts_.Installed(); }
  // The "Live view" of the position polls, shown and raised (a double click on the position
  // field or its context menu opens it); it follows the window at every refresh.
  LiveView* OpenLiveView();
  // The live view if it was ever opened, else null.
  LiveView* LiveViewWindow() const { return liveView_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Binding;
  void Build();
  void Connect(Binding& b);
  void RefreshOne(Binding& b);
  void RefreshStacking();
  void RunGuarded(const std::function<void()>& handler);
  void Drain();
  bool EditKey(Binding& b, QKeyEvent* event);
  void EditFocusOut(Binding& b, Qt::FocusReason reason);
  void ShowError(const QString& title, const QString& text);
  void RefreshStatusLine();
  void ScheduleTick();
  void HookLiveView();
  void PositionMenu(const QPoint& where);

  Station& st_;
  PictureStore pictures_;
  std::vector<Binding> bindings_;
  std::deque<std::function<void()>> pending_;
  QtTranslation qtTexts_;
  ErrorSink errorSink_;
  // The reason of the failure an icon shows, along the window's foot, so the operator need not
  // open the service page's log to learn why.
  QLabel* statusLine_ = nullptr;
  QTimer ticker_;
  QPointer<LiveView> liveView_;
  bool refreshing_ = false;
  bool draining_ = false;
  bool closePending_ = false;
  bool ticking_ = false;
  uint32_t shownFill_ = 0;
};

}  // namespace enc::qt
