#include "qt/form_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QComboBox>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <map>

#include "form/station.h"
#include "qt/logo_menu.h"
#include "qt/window_log.h"
#include "qt/window_settings.h"

namespace enc::qt {

namespace {

// Key codes the edit handlers see for keys that type no character.
constexpr int kKeyBackspace = 8;
constexpr int kKeyEscape = 27;
constexpr int kKeyEnd = 35;
constexpr int kKeyHome = 36;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
constexpr int kKeyDelete = 46;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QColor Argb(uint32_t argb) {
  return QColor::fromRgba(argb);
}

QString Css(QColor c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

// The design picture of a control that the model does not carry: the header band's fill.
QString FillPicture(const Control& c) {
  if (c.Name() == "Rectangle1" || c.Name() == "Rectangle11") return QStringLiteral("banner");
  return {};
}

QString PictureOf(const Image& image) {
  switch (image.Pic) {
    case Picture::None:
      return {};
    case Picture::Design:
      return Q(image.DesignPicture);
    default:
      return QString::fromLatin1(PictureName(image.Pic));
  }
}

// Buttons that the colour scheme gives a text colour sit on a coloured frame and draw no face of
// their own; the others keep the standard button face.
QString ButtonStyle(uint32_t textColor) {
  if (textColor == 0) return {};
  const QColor text = Argb(textColor);
  QColor dim = text;
  dim.setAlpha(110);
  return QStringLiteral(
             "QPushButton { border: none; background: transparent; color: %1; }"
             "QPushButton:pressed { background: rgba(0,0,0,45); border-radius: 5px; }"
             "QPushButton:focus { border: 2px solid %1; border-radius: 5px; }"
             "QPushButton:disabled { color: %2; }")
      .arg(Css(text), Css(dim));
}

// The failure reason along the foot: dark red on a pale plate of its own, whatever page lies
// behind it.
const QColor kStatusText(0x9B, 0x00, 0x16);
const QColor kStatusPlate(0xFD, 0xEC, 0xEC);
// A scroll bar of plain fills: a light groove, a grey handle, no arrow buttons.
const QString kFlatScrollBar = QStringLiteral(
    "QScrollBar { background: #efefef; border: none; }"
    "QScrollBar:vertical { width: 12px; } QScrollBar:horizontal { height: 12px; }"
    "QScrollBar::handle { background: #bdbdbd; }"
    "QScrollBar::handle:hover { background: #a5a5a5; }"
    "QScrollBar::handle:vertical { min-height: 24px; }"
    "QScrollBar::handle:horizontal { min-width: 24px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
// Tool tips: near-black on a pale yellow.
const QColor kTipText(0x1A, 0x1A, 0x1A);
const QColor kTipBase(0xFF, 0xFF, 0xE8);

// What a person (or a screen reader) calls the icons that act when clicked and have no hint of
// their own, in English and Italian. A language flag is named in its own language.
struct IconWords {
  const char* name;
  const char* english;
  const char* italian;
};
constexpr IconWords kIconWords[] = {
    {"Image1", "English", "English"},
    {"Image15", "Italiano", "Italiano"},
    {"Image9", "Start the live position", "Avvia la posizione dal vivo"},
    {"Image28", "Stop the live position", "Ferma la posizione dal vivo"},
};

// The words for an outcome icon without a hint.
const char* PictureWords(Picture pic, bool italian) {
  switch (pic) {
    case Picture::Ok:
      return italian ? "Eseguito" : "Done";
    case Picture::Fail:
      return italian ? "Non riuscito" : "Failed";
    case Picture::Warning:
      return italian ? "Avviso" : "Warning";
    case Picture::Arrow:
      return italian ? "In corso" : "In progress";
    default:
      return "";
  }
}

double Luminance(const QColor& c) {
  const auto channel = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

QRect FitWithin(const QRect& frame, const QRect& area) {
  QRect r = frame;
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct FormWindow::Binding {
  Control* control = nullptr;
  QWidget* widget = nullptr;
  int index = 0;
  int zOrder = 0;
  std::vector<std::string> lines;  // memo lines shown
  int64_t linesShownUs = 0;        // when lines were last added to the widget
};

FormWindow::FormWindow(Station& st, QWidget* parent)
    : QWidget(parent), st_(st), log_(std::make_unique<WindowLog>(st)), marks_(st.form) {
  setObjectName(QStringLiteral("Form1"));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  setFont(font);
  errorSink_ = [this](const QString& title, const QString& text) {
    QMessageBox::warning(this, title, text);
  };
  QPalette tips = QToolTip::palette();
  tips.setColor(QPalette::ToolTipBase, kTipBase);
  tips.setColor(QPalette::ToolTipText, kTipText);
  tips.setColor(QPalette::Window, kTipBase);
  tips.setColor(QPalette::WindowText, kTipText);
  QToolTip::setPalette(tips);
  st_.onError = [this](const ErrorDialog& e) { ShowError(Q(e.title), Q(e.text)); };
  Build();
  // The keyboard starts at the first step of the work, the kit's Connect, not at a flag.
  if (QWidget* first = WidgetOf(st_.form.Button1.Name())) first->setFocus(Qt::OtherFocusReason);
  HookLiveView();
  logoMenu_ = new LogoMenu(*this, st_, *log_);
  log_->onProblem = [this](const std::string& problem) {
    logProblem_ = problem;
    RefreshStatusLine();
  };
  Refresh();
  ticker_.setSingleShot(true);
  ticker_.setTimerType(Qt::PreciseTimer);
  connect(&ticker_, &QTimer::timeout, this, [this] { Tick(); });
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { Refresh(); });
  heldLinesTimer_.setSingleShot(true);
  heldLinesTimer_.setTimerType(Qt::PreciseTimer);
  connect(&heldLinesTimer_, &QTimer::timeout, this, [this] { Refresh(); });
  firstPaintBound_.setSingleShot(true);
  connect(&firstPaintBound_, &QTimer::timeout, this, [this] { RunAfterFirstPaint(); });
}

FormWindow::~FormWindow() {
  ticker_.stop();
  frameTimer_.stop();
  heldLinesTimer_.stop();
  st_.onError = nullptr;
  st_.form.ProgressBar1.OnRepaint = nullptr;
  // The widgets outlive this part of the window (focus leaves them as they go): cut them loose.
  if (QWidget* position = WidgetOf(st_.form.Edit1.Name())) position->removeEventFilter(this);
  for (Binding& b : bindings_) {
    b.widget->disconnect(this);
    if (auto* edit = qobject_cast<ModelEdit*>(b.widget)) {
      edit->onKey = nullptr;
      edit->onFocusOut = nullptr;
      edit->onFocusIn = nullptr;
    } else if (auto* image = qobject_cast<ModelImage*>(b.widget)) {
      image->onClick = nullptr;
    }
  }
}

void FormWindow::StartTicks() {
  ticking_ = true;
  ScheduleTick();
}

void FormWindow::ScheduleTick() {
  if (!ticking_) return;
  const int64_t due = st_.dispatcher.NextDueUs();
  if (due < 0) {
    ticker_.stop();
    return;
  }
  const int64_t waitUs = due - st_.clock.NowUs();
  ticker_.start(waitUs <= 0 ? 0 : static_cast<int>((waitUs + 999) / 1000));
}

int FormWindow::NextWakeMs() const {
  return ticker_.isActive() ? ticker_.remainingTime() : -1;
}

QWidget* FormWindow::WidgetOf(const std::string& name) const {
  if (name == st_.form.Form1.Name()) return const_cast<FormWindow*>(this);
  for (const Binding& b : bindings_) {
    if (b.control->Name() == name) return b.widget;
  }
  return nullptr;
}

void FormWindow::Build() {
  const auto& controls = st_.form.Controls();
  bindings_.reserve(controls.size());
  bindingOf_.assign(controls.size(), -1);
  std::map<const Control*, QWidget*> widgets{{&st_.form.Form1, this}};
  int index = 0;
  for (Control* c : controls) {
    ++index;
    if (c == &st_.form.Form1 || c->Kind() == ControlKind::Timer) continue;
    auto parentIt = widgets.find(c->Parent());
    QWidget* parent = parentIt != widgets.end() ? parentIt->second : this;
    QWidget* w = nullptr;
    switch (c->Kind()) {
      case ControlKind::Label: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
      }
      case ControlKind::Button:
        w = new QPushButton(parent);
        break;
      case ControlKind::Edit:
        w = new ModelEdit(parent);
        break;
      case ControlKind::ComboBox:
        w = new QComboBox(parent);
        break;
      case ControlKind::Image:
        w = new ModelImage(pictures_, parent);
        break;
      case ControlKind::Memo: {
        auto* memo = new QPlainTextEdit(parent);
        memo->setReadOnly(true);
        // Nothing is undone in a read-only list: appended lines keep no undo record.
        memo->setUndoRedoEnabled(false);
        // Flat scroll bars: Fusion's are drawn with gradients, which Qt's raster engine blends in
        // its worker threads at every repaint, and a list that grows line by line (the register
        // listing) repaints its bar at every line.
        // A flat bar fills all of itself: marked opaque, its repaint at every line is its own,
        // and neither the list's frame nor the page and window behind it are painted again.
        for (QScrollBar* bar : {memo->verticalScrollBar(), memo->horizontalScrollBar()}) {
          bar->setStyleSheet(kFlatScrollBar);
          bar->setAttribute(Qt::WA_OpaquePaintEvent);
        }
        w = memo;
        break;
      }
      case ControlKind::CheckBox:
        w = new QCheckBox(parent);
        break;
      case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
      case ControlKind::Panel:
      case ControlKind::Rectangle:
        w = new ModelFill(pictures_, parent);
        break;
      case ControlKind::Timer:
        break;
    }
    w->setObjectName(Q(c->Name()));
    widgets[c] = w;
    bindingOf_[static_cast<size_t>(index - 1)] = static_cast<int>(bindings_.size());
    bindings_.push_back(Binding{c, w, index});
    Connect(bindings_.back());
  }
}

void FormWindow::Connect(Binding& b) {
  Control* c = b.control;
  switch (c->Kind()) {
    case ControlKind::Button: {
      auto* button = static_cast<Button*>(c);
      connect(static_cast<QPushButton*>(b.widget), &QPushButton::clicked, this,
              [this, button] { PostAction(*button, {}, [button] { button->Click(); }); });
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = static_cast<ComboBox*>(c);
      const size_t i = bindings_.size() - 1;
      // The list shows the operator's choice at once; the model may refuse it, so the next
      // refresh puts the list back to what the model holds even if the model did not change.
      connect(static_cast<QComboBox*>(b.widget), &QComboBox::activated, this,
              [this, combo, i](int index) {
                touched_.push_back(i);
                Select(*combo, index);
              });
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = static_cast<CheckBox*>(c);
      const size_t i = bindings_.size() - 1;
      connect(static_cast<QCheckBox*>(b.widget), &QCheckBox::clicked, this,
              [this, box, i](bool on) {
                touched_.push_back(i);
                PostAction(*box, on ? "on" : "off", [box, on] { box->Checked = on; });
              });
      break;
    }
    case ControlKind::Image: {
      auto* image = static_cast<Image*>(c);
      auto* w = static_cast<ModelImage*>(b.widget);
      w->onClick = [this, image] { PostAction(*image, {}, [image] { image->Click(); }); };
      if (image->OnClick) {
        w->setCursor(Qt::PointingHandCursor);
        w->setFocusPolicy(Qt::TabFocus);
      }
      break;
    }
    case ControlKind::Edit: {
      auto* edit = static_cast<Edit*>(c);
      auto* w = static_cast<ModelEdit*>(b.widget);
      const size_t i = bindings_.size() - 1;
      w->onKey = [this, i](QKeyEvent* event) { return EditKey(bindings_[i], event); };
      w->onFocusOut = [this, i](Qt::FocusReason reason) { EditFocusOut(bindings_[i], reason); };
      w->onFocusIn = [edit] { edit->HasFocus = true; };
      // Edits the line edit makes on its own (paste, undo) only update the text; no handler runs.
      connect(w, &QLineEdit::textEdited, this,
              [edit](const QString& text) { edit->Text = text.toStdString(); });
      break;
    }
    case ControlKind::ProgressBar: {
      const size_t i = bindings_.size() - 1;
      static_cast<ProgressBar*>(c)->OnRepaint = [this, i] {
        RefreshOne(bindings_[i], kMarkState);
        bindings_[i].widget->repaint();
      };
      break;
    }
    default:
      break;
  }
}

void FormWindow::RequestRefresh() {
  // At most one refresh a display frame (60 a second): changes that come sooner wait for the
  // frame's end, where one refresh shows them all.
  constexpr int64_t kFrameUs = 1000000 / 60;
  const int64_t since = st_.clock.NowUs() - lastRefreshUs_;
  if (!refreshedOnce_ || since >= kFrameUs || since < 0) return Refresh();
  if (!frameTimer_.isActive()) frameTimer_.start(static_cast<int>((kFrameUs - since + 999) / 1000));
}

void FormWindow::Refresh() {
  frameTimer_.stop();
  if (unseen_) return;
  refreshedOnce_ = true;
  lastRefreshUs_ = st_.clock.NowUs();
  const bool wasRefreshing = refreshing_;
  refreshing_ = true;
  const Language language = WindowLanguage(st_);
  const bool languageChanged = language != shownLanguage_;
  shownLanguage_ = language;
  const Control& form = st_.form.Form1;
  bool order = false;
  bool statusLine = languageChanged || shownFailedIcon_ != st_.FailedIcon;
  bool banner = languageChanged;
  // A copy: a widget call that runs events may come back here.
  const std::vector<ChangeMarks::Change> changes = marks_.Take();
  for (const ChangeMarks::Change& change : changes) {
    const uint32_t marks = change.marks;
    if (change.control == &form) {
      if ((marks & kMarkText) != 0 && windowTitle() != Q(form.Text)) setWindowTitle(Q(form.Text));
      if ((marks & kMarkPlace) != 0) FitToScreen();
      if ((marks & kMarkColour) != 0 && form.FillColor != shownFill_) {
        shownFill_ = form.FillColor;
        // An opaque fill covers the window: Qt's own background fill under it is skipped.
        setAttribute(Qt::WA_OpaquePaintEvent, Argb(shownFill_).alpha() == 255);
        update();
      }
    }
    order |= (marks & kMarkOrder) != 0;
    statusLine |= (marks & (kMarkPicture | kMarkVisible | kMarkPlace)) != 0;
    banner |= change.control == &form || change.control == &st_.form.Rectangle1;
    const int i = bindingOf_[change.index];
    if (i < 0) continue;
    Binding& b = bindings_[static_cast<size_t>(i)];
    RefreshOne(b, marks);
  }
  if (languageChanged) {
    qtTexts_.Follow(language == Language::Italian);
    // An icon's tool tip and accessible name are in the window's language.
    for (Binding& b : bindings_) {
      if (b.control->Kind() == ControlKind::Image) RefreshOne(b, kMarkPicture);
    }
  }
  ShowHeldLines();
  // Widgets the operator changed are put back to what the model holds.
  for (size_t i : touched_) RefreshOne(bindings_[i], kMarkAll);
  touched_.clear();
  if (banner && logoMenu_ != nullptr) logoMenu_->Follow();
  if (order) RefreshStacking();
  shownFailedIcon_ = st_.FailedIcon;
  if (statusLine) RefreshStatusLine();
  if (liveView_ && liveView_->isVisible()) liveView_->Follow();
  refreshing_ = wasRefreshing;
}

bool FormWindow::HoldLines(Binding& b) {
  // While a handler runs, a list that grows line by line (the register listing, the link log)
  // takes its new lines at most five times a second: each showing costs a layout and a repaint of
  // the whole list, and nobody reads faster. When the handler ends, every line shows at once.
  constexpr int64_t kLinesEveryUs = 200000;
  if (!st_.dispatcher.Busy() || b.lines.empty()) return false;
  const int64_t since = st_.clock.NowUs() - b.linesShownUs;
  if (since >= kLinesEveryUs || since < 0) return false;
  const size_t index = static_cast<size_t>(&b - bindings_.data());
  if (std::find(heldLines_.begin(), heldLines_.end(), index) == heldLines_.end()) {
    heldLines_.push_back(index);
  }
  // The handler's next wait shows them once they are due; should it not wait again soon, a
  // timer does, a showing later: no wake-up of its own while the handler waits often.
  if (!heldLinesTimer_.isActive()) {
    heldLinesTimer_.start(static_cast<int>((2 * kLinesEveryUs - since + 999) / 1000));
  }
  return true;
}

void FormWindow::ShowHeldLines() {
  if (heldLines_.empty()) return;
  // The marks took the lines as seen when they were held: they are shown from here.
  const std::vector<size_t> held = std::move(heldLines_);
  heldLines_.clear();
  for (size_t i : held) RefreshOne(bindings_[i], kMarkItems);
  if (heldLines_.empty()) heldLinesTimer_.stop();
}

namespace {

// What each kind of control shows, put on its widget; `marks` says what changed in the model.
void ShowLabel(const Control& c, QLabel* label, uint32_t marks) {
  if ((marks & kMarkText) != 0 && label->text() != Q(c.Text)) label->setText(Q(c.Text));
  const bool wrap = c.Height >= 34;
  if ((marks & kMarkPlace) != 0) {
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | (wrap ? Qt::AlignTop : Qt::AlignVCenter));
  }
  if ((marks & kMarkColour) != 0) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, c.TextColor != 0 ? Argb(c.TextColor) : QColor(Qt::black));
    label->setPalette(pal);
  }
}

void ShowButton(const Control& c, QPushButton* button, uint32_t marks) {
  if ((marks & kMarkText) != 0) {
    QString shown = Q(c.Text);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (button->text() != shown) button->setText(shown);
  }
  if ((marks & kMarkColour) != 0) button->setStyleSheet(ButtonStyle(c.TextColor));
}

void ShowCheckBox(const CheckBox& c, QCheckBox* box, uint32_t marks) {
  if ((marks & kMarkText) != 0 && box->text() != Q(c.Text)) box->setText(Q(c.Text));
  if ((marks & kMarkState) != 0 && box->isChecked() != c.Checked) box->setChecked(c.Checked);
  if ((marks & kMarkColour) != 0) {
    box->setStyleSheet(c.TextColor != 0
                           ? QStringLiteral("QCheckBox { color: %1; }").arg(Css(Argb(c.TextColor)))
                           : QString());
  }
}

void ShowEdit(const Edit& edit, ModelEdit* line, uint32_t marks) {
  if ((marks & kMarkText) != 0 && line->text() != Q(edit.Text)) line->setText(Q(edit.Text));
  if ((marks & kMarkState) == 0) return;
  const Qt::Alignment align = edit.Centered       ? Qt::AlignCenter
                              : edit.RightAligned ? (Qt::AlignRight | Qt::AlignVCenter)
                                                  : (Qt::AlignLeft | Qt::AlignVCenter);
  if (line->alignment() != align) line->setAlignment(align);
}

void ShowComboBox(const ComboBox& model, QComboBox* combo, uint32_t marks) {
  if ((marks & kMarkItems) == 0) return;
  bool same = combo->count() == model.Count();
  for (int i = 0; same && i < model.Count(); ++i) {
    same = combo->itemText(i) == Q(model.Items()[static_cast<size_t>(i)]);
  }
  if (!same) {
    combo->clear();
    for (const auto& item : model.Items()) combo->addItem(Q(item));
  }
  if (combo->currentIndex() != model.ItemIndex()) combo->setCurrentIndex(model.ItemIndex());
}

void ShowProgressBar(const ProgressBar& model, QProgressBar* bar, uint32_t marks) {
  if ((marks & kMarkState) == 0) return;
  if (bar->maximum() != model.Max) bar->setRange(0, model.Max);
  if (bar->value() != model.Value) bar->setValue(model.Value);
}

void ShowFill(const Control& c, ModelFill* fill, uint32_t marks) {
  if ((marks & (kMarkColour | kMarkPlace)) == 0) return;
  // Frames behind buttons are rounded; page and panel backgrounds are not.
  const int radius = (c.Kind() == ControlKind::Rectangle && c.Height < 60) ? 6 : 0;
  fill->SetFill(Argb(c.FillColor), radius);
  fill->SetPicture(FillPicture(c));
}

}  // namespace

void FormWindow::ShowImage(const Image& image, QWidget* w, uint32_t marks) {
  if ((marks & kMarkPicture) == 0) return;
  static_cast<ModelImage*>(w)->SetPicture(PictureOf(image));
  const bool italian = InItalian(st_);
  QString tip = image.Hint.Empty() ? QString() : Q(image.Hint.In(WindowLanguage(st_)));
  QString name = tip;
  for (const IconWords& words : kIconWords) {
    if (image.Name() != words.name) continue;
    name = QString::fromUtf8(italian ? words.italian : words.english);
    if (tip.isEmpty()) tip = name;
  }
  if (name.isEmpty()) name = QString::fromUtf8(PictureWords(image.Pic, italian));
  if (w->toolTip() != tip) w->setToolTip(tip);
  if (w->accessibleName() != name) w->setAccessibleName(name);
}

void FormWindow::ShowMemo(Binding& b, uint32_t marks) {
  const auto& memo = static_cast<const Memo&>(*b.control);
  auto* text = static_cast<QPlainTextEdit*>(b.widget);
  if ((marks & kMarkItems) == 0 || memo.Lines == b.lines) return;
  const bool grew = memo.Lines.size() > b.lines.size() &&
                    std::equal(b.lines.begin(), b.lines.end(), memo.Lines.begin());
  if (grew && HoldLines(b)) return;
  b.linesShownUs = st_.clock.NowUs();
  if (grew && !b.lines.empty()) {
    for (size_t i = b.lines.size(); i < memo.Lines.size(); ++i) {
      text->appendPlainText(Q(memo.Lines[i]));
    }
  } else {
    QStringList all;
    for (const auto& line : memo.Lines) all << Q(line);
    text->setPlainText(all.join(QLatin1Char('\n')));
  }
  b.lines = memo.Lines;
  if (memo.ScrolledToEnd) {
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
  }
}

void FormWindow::RefreshOne(Binding& b, uint32_t marks) {
  if (marks == 0) return;
  Control& c = *b.control;
  QWidget* w = b.widget;
  const QSignalBlocker block(w);
  const bool wasRefreshing = refreshing_;
  refreshing_ = true;

  if ((marks & kMarkPlace) != 0) {
    QRect geometry(c.Left, c.Top, c.Width, c.Height);
    if (w->parentWidget() == this) geometry.translate(-scrolled_);
    // A label's size is the model's, never its text's: fixed, a new text asks its parent for no
    // new layout (the monitor's position words change five times a second).
    if (c.Kind() == ControlKind::Label && w->minimumSize() != geometry.size()) {
      w->setFixedSize(geometry.size());
    }
    if (w->geometry() != geometry) w->setGeometry(geometry);
  }
  if ((marks & kMarkEnabled) != 0) w->setEnabled(c.Enabled);

  switch (c.Kind()) {
    case ControlKind::Label:
      ShowLabel(c, static_cast<QLabel*>(w), marks);
      break;
    case ControlKind::Button:
      ShowButton(c, static_cast<QPushButton*>(w), marks);
      break;
    case ControlKind::CheckBox:
      ShowCheckBox(static_cast<CheckBox&>(c), static_cast<QCheckBox*>(w), marks);
      break;
    case ControlKind::Edit:
      ShowEdit(static_cast<Edit&>(c), static_cast<ModelEdit*>(w), marks);
      break;
    case ControlKind::ComboBox:
      ShowComboBox(static_cast<ComboBox&>(c), static_cast<QComboBox*>(w), marks);
      break;
    case ControlKind::Image:
      ShowImage(static_cast<Image&>(c), w, marks);
      break;
    case ControlKind::Memo:
      ShowMemo(b, marks);
      break;
    case ControlKind::ProgressBar:
      ShowProgressBar(static_cast<ProgressBar&>(c), static_cast<QProgressBar*>(w), marks);
      break;
    case ControlKind::Panel:
    case ControlKind::Rectangle:
      ShowFill(c, static_cast<ModelFill*>(w), marks);
      break;
    case ControlKind::Timer:
      break;
  }

  // Visibility last, so a control appears with its new content.
  if ((marks & kMarkVisible) != 0) w->setVisible(c.Visible);
  refreshing_ = wasRefreshing;
}


void FormWindow::RefreshStatusLine() {
  if (statusLine_ == nullptr) {
    statusLine_ = new QLabel(this);
    statusLine_->setObjectName("StatusLine");
    statusLine_->setTextFormat(Qt::PlainText);
    statusLine_->setAutoFillBackground(true);
    statusLine_->setIndent(4);
    QPalette pal = statusLine_->palette();
    pal.setColor(QPalette::WindowText, kStatusText);
    pal.setColor(QPalette::Window, kStatusPlate);
    statusLine_->setPalette(pal);
  }
  const auto* icon = st_.form.FindAs<Image>(st_.FailedIcon, ControlKind::Image);
  const bool failure =
      icon != nullptr && !icon->Hint.Empty() && icon->Showing() && TellsFailure(icon->told);
  if (!failure && logProblem_.empty()) {
    statusLine_->hide();
    return;
  }
  const bool italian = InItalian(st_);
  const QString logNotice = italian ? QStringLiteral("Registro delle azioni non scritto: ")
                                    : QStringLiteral("Run log not written: ");
  const QString full = failure ? Q(icon->Hint.In(WindowLanguage(st_))) : logNotice + Q(logProblem_);
  const int bar = scroll_[0] != nullptr && !scroll_[0]->isHidden() ? scroll_[0]->height() : 0;
  const QRect where(8, height() - 22 - bar, width() - 16, 20);
  if (statusLine_->geometry() != where) statusLine_->setGeometry(where);
  const QString text =
      statusLine_->fontMetrics().elidedText(full, Qt::ElideRight, where.width() - 8);
  if (statusLine_->text() != text) statusLine_->setText(text);
  statusLine_->setToolTip(full);
  statusLine_->show();
  statusLine_->raise();
}

// Siblings are stacked by their raise count, then in creation order.
void FormWindow::RefreshStacking() {
  std::map<QWidget*, std::vector<Binding*>> byParent;
  bool changed = false;
  for (Binding& b : bindings_) {
    byParent[b.widget->parentWidget()].push_back(&b);
    if (b.zOrder != b.control->ZOrder) changed = true;
  }
  if (!changed) return;
  for (auto& [parent, siblings] : byParent) {
    std::stable_sort(siblings.begin(), siblings.end(), [](const Binding* a, const Binding* b) {
      return a->control->ZOrder < b->control->ZOrder;
    });
    for (Binding* b : siblings) {
      b->widget->raise();
      b->zOrder = b->control->ZOrder;
    }
  }
  if (logoMenu_ != nullptr) logoMenu_->Logo()->raise();
}

void FormWindow::RunGuarded(const std::function<void()>& handler, bool job) {
  try {
    if (job) {
      handler();
    } else {
      st_.dispatcher.Run(handler);
    }
  } catch (const std::exception& e) {
    ShowError(windowTitle(), QString::fromUtf8(e.what()));
  } catch (...) {
    ShowError(windowTitle(), QString());
  }
}

void FormWindow::Post(std::function<void()> handler) {
  pending_.push_back(Pending{std::move(handler)});
  Drain();
}

void FormWindow::PostAction(const Control& control, const std::string& what,
                            std::function<void()> handler) {
  pending_.push_back(Pending{std::move(handler), false, &control, ActionName(st_, control, what)});
  Drain();
}

void FormWindow::PostUnseen(std::function<void()> handler) {
  Pending p{std::move(handler)};
  p.unseen = true;
  pending_.push_back(std::move(p));
  Drain();
}

void FormWindow::AfterFirstPaint(std::function<void()> then, int boundMs) {
  afterFirstPaint_ = std::move(then);
  firstPaintBound_.start(boundMs);
}

void FormWindow::RunAfterFirstPaint() {
  firstPaintBound_.stop();
  if (!afterFirstPaint_) return;
  const std::function<void()> then = std::move(afterFirstPaint_);
  afterFirstPaint_ = nullptr;
  then();
}

void FormWindow::PostJob(std::function<void()> job) {
  pending_.push_back(Pending{std::move(job), true});
  Drain();
}

void FormWindow::Drain() {
  if (draining_ || st_.dispatcher.Busy()) return;
  draining_ = true;
  while (!pending_.empty()) {
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    if (next.control != nullptr) log_->Begin(std::move(next.action), next.control);
    unseen_ = next.unseen;
    RunGuarded(next.run, next.job);
    unseen_ = unseen_ && !pending_.empty() && pending_.front().unseen;
    Refresh();
    log_->EndFromIcons();
    log_->WatchRuns();
  }
  draining_ = false;
  ScheduleTick();
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void FormWindow::Tick() {
  if (draining_ || st_.dispatcher.Busy()) return;
  int fired = 0;
  try {
    fired = st_.dispatcher.FireDue();
  } catch (const std::exception& e) {
    ShowError(windowTitle(), QString::fromUtf8(e.what()));
  } catch (...) {
    ShowError(windowTitle(), QString());
  }
  if (fired > 0) RequestRefresh();
  log_->WatchRuns();
  Drain();
}

void FormWindow::Idle() {
  // Waits call this between their slices (10 ms at most apart); a wait in shorter slices calls
  // it more often, and the window is served once every 5 ms at most: a paint every 5 to 10 ms.
  constexpr int64_t kServeAtMostEveryUs = 5000;
  const int64_t now = st_.clock.NowUs();
  if (idleServed_ && now - lastIdleUs_ < kServeAtMostEveryUs && now >= lastIdleUs_) return;
  idleServed_ = true;
  lastIdleUs_ = now;
  RequestRefresh();
  // Input waits for the handler to end; ticks see the dispatcher busy and wait too.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void FormWindow::WaitUntil(int64_t untilUs) {
  Idle();
  const int64_t leftUs = untilUs - st_.clock.NowUs();
  if (leftUs <= 0) return;
  QEventLoop wait;
  QTimer end;
  end.setSingleShot(true);
  end.setTimerType(Qt::PreciseTimer);
  connect(&end, &QTimer::timeout, &wait, &QEventLoop::quit);
  end.start(static_cast<int>((leftUs + 999) / 1000));
  // Input waits for the handler to end, as in Idle.
  wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void FormWindow::Select(ComboBox& list, int index) {
  const auto select = [&list, index] { list.SetItemIndex(index); };
  // Selecting the entry already selected runs nothing: no action to log.
  if (index == list.ItemIndex()) return Post(select);
  const bool listed = index >= 0 && index < list.Count();
  PostAction(list, "= " + (listed ? list.Items()[static_cast<size_t>(index)] : std::string()),
             select);
}

bool FormWindow::EditKey(Binding& b, QKeyEvent* event) {
  auto* edit = static_cast<Edit*>(b.control);
  auto* line = static_cast<ModelEdit*>(b.widget);
  int key = 0;
  char32_t typed = 0;
  bool lineEditKey = false;  // the line edit itself acts on the key after the handler
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = kKeyEnter;
      break;
    case Qt::Key_Escape:
      key = kKeyEscape;
      break;
    case Qt::Key_Backspace:
      key = kKeyBackspace;
      lineEditKey = true;
      break;
    case Qt::Key_Delete:
      key = kKeyDelete;
      lineEditKey = true;
      break;
    case Qt::Key_Left:
      key = kKeyLeft;
      lineEditKey = true;
      break;
    case Qt::Key_Right:
      key = kKeyRight;
      lineEditKey = true;
      break;
    case Qt::Key_Up:
      key = kKeyUp;
      break;
    case Qt::Key_Down:
      key = kKeyDown;
      break;
    case Qt::Key_Home:
      key = kKeyHome;
      lineEditKey = true;
      break;
    case Qt::Key_End:
      key = kKeyEnd;
      lineEditKey = true;
      break;
    default: {
      const QString text = event->text();
      const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
      if (!shortcut && !text.isEmpty() && text.at(0).isPrint()) typed = text.toUcs4().value(0);
      break;
    }
  }
  // Shortcuts (copy, paste, select all) stay with the line edit.
  if (key == 0 && typed == 0) return false;
  // Input waits while a handler runs, so this does not happen; drop rather than reorder.
  if (draining_ || st_.dispatcher.Busy()) return true;

  const bool atEnd = line->cursorPosition() == line->text().size() && !line->hasSelectedText();
  char32_t insertAtCursor = 0;
  const bool enter = key == kKeyEnter;
  if (enter) log_->Begin(ActionName(st_, *edit, "Enter: " + edit->Text), edit);
  RunGuarded([&] {
    if (typed == 0 || atEnd) {
      edit->KeyPress(key, typed);
      return;
    }
    // Typed inside the text: the handler sees the key as always; the character goes in at the
    // cursor instead of at the end.
    int k = key;
    char32_t ch = typed;
    edit->HasFocus = true;
    if (edit->OnKeyDown) edit->OnKeyDown(k, ch);
    if (ch >= 0x20) insertAtCursor = ch;
  });
  Refresh();
  if (enter) {
    log_->EndFromIcons();
    log_->WatchRuns();
  }
  if (insertAtCursor != 0) {
    line->insert(QString::fromUcs4(&insertAtCursor, 1));
    edit->Text = line->text().toStdString();
  }
  if (lineEditKey) {
    line->DefaultKey(event);
    edit->Text = line->text().toStdString();
  }
  Drain();
  return true;
}

void FormWindow::EditFocusOut(Binding& b, Qt::FocusReason reason) {
  // Focus lost because the window refreshed (a control hidden or disabled), the window lost the
  // screen, or a popup opened is no operator leaving the field.
  if (refreshing_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
    return;
  }
  auto* edit = static_cast<Edit*>(b.control);
  if (!edit->OnExit) return Post([edit] { edit->Exit(); });
  PostAction(*edit, "exit: " + edit->Text, [edit] { edit->Exit(); });
}

bool FormWindow::OpenRunLog(const std::string& file) {
  return log_->Open(file).Ok();
}

void FormWindow::ShowError(const QString& title, const QString& text) {
  if (errorSink_) errorSink_(title, text);
}

void FormWindow::Centre() {
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void FormWindow::PlaceAt(const std::optional<QPoint>& place) {
  if (!place) return Centre();
  // The screen the place lies on, else this window's; a place off every screen comes back on.
  QScreen* s = QGuiApplication::screenAt(*place + QPoint(1, 1));
  if (s == nullptr) s = screen();
  if (s == nullptr) return;
  const QSize frame = frameGeometry().size().expandedTo(size());
  move(FitWithin(QRect(*place, frame), s->availableGeometry()).topLeft());
}

QSize FormWindow::RoomOnScreen() const {
  constexpr QSize kUnbounded(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  QScreen* s = screen();
  // The offscreen platform's screen is a made-up size: nothing is cut there.
  if (!isVisible() || s == nullptr || QGuiApplication::platformName() == QLatin1String("offscreen")) {
    return kUnbounded;
  }
  const QSize margins = frameGeometry().size() - geometry().size();
  return s->availableGeometry().size() - margins;
}

void FormWindow::FitToScreen() {
  const Control& form = st_.form.Form1;
  const QSize whole(form.Width, form.Height);
  const QSize room = RoomOnScreen();
  const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // A bar along one side takes room from the other: the window grows by it where the screen has
  // the room, else the other side needs a bar too.
  bool need[2] = {whole.width() > room.width(), whole.height() > room.height()};
  QSize shown = whole.boundedTo(room);
  if (need[0]) {
    shown.setHeight(std::min(whole.height() + thickness, room.height()));
    need[1] = shown.height() - thickness < whole.height();
  }
  if (need[1]) {
    shown.setWidth(std::min(whole.width() + thickness, room.width()));
    if (!need[0] && shown.width() - thickness < whole.width()) {
      need[0] = true;
      shown.setHeight(std::min(whole.height() + thickness, room.height()));
    }
  }
  shown = shown.expandedTo(QSize(1, 1));
  if (size() != shown || minimumSize() != shown || maximumSize() != shown) setFixedSize(shown);
  for (int i = 0; i < 2; ++i) {
    if (!need[i] && scroll_[i] == nullptr) continue;
    if (scroll_[i] == nullptr) {
      scroll_[i] = new QScrollBar(i == 0 ? Qt::Horizontal : Qt::Vertical, this);
      scroll_[i]->setObjectName(i == 0 ? QStringLiteral("FormScrollH") : QStringLiteral("FormScrollV"));
      connect(scroll_[i], &QScrollBar::valueChanged, this, [this] { PlaceScrolled(); });
    }
    QScrollBar* bar = scroll_[i];
    const int across = i == 0 ? shown.width() - (need[1] ? thickness : 0)
                              : shown.height() - (need[0] ? thickness : 0);
    const int range = std::max(0, (i == 0 ? whole.width() : whole.height()) - across);
    const QSignalBlocker block(bar);
    bar->setRange(0, need[i] ? range : 0);
    bar->setPageStep(std::max(1, across));
    bar->setSingleStep(20);
    bar->setGeometry(i == 0 ? QRect(0, shown.height() - thickness, across, thickness)
                            : QRect(shown.width() - thickness, 0, thickness, across));
    bar->setVisible(need[i]);
    if (need[i]) bar->raise();
  }
  PlaceScrolled();
  KeepOnScreen();
}

void FormWindow::PlaceScrolled() {
  const QPoint offset(scroll_[0] != nullptr && !scroll_[0]->isHidden() ? scroll_[0]->value() : 0,
                      scroll_[1] != nullptr && !scroll_[1]->isHidden() ? scroll_[1]->value() : 0);
  if (offset == scrolled_) return;
  scrolled_ = offset;
  for (Binding& b : bindings_) {
    if (b.widget->parentWidget() == this) RefreshOne(b, kMarkPlace);
  }
  RefreshStatusLine();
}

void FormWindow::KeepOnScreen() {
  QScreen* s = screen();
  if (!isVisible() || s == nullptr) return;
  // The frame's new size: the form's, with the frame the window manager draws around it.
  const QSize margins = frameGeometry().size() - geometry().size();
  // The size just asked for (a fixed one), which a window manager may not have granted yet.
  const QSize shown = maximumSize().width() < QWIDGETSIZE_MAX ? maximumSize() : size();
  const QSize frame(shown.width() + margins.width(), shown.height() + margins.height());
  const QRect fitted = FitWithin(QRect(pos(), frame), s->availableGeometry());
  if (fitted.topLeft() != pos()) move(fitted.topLeft());
}

void FormWindow::Remember() {
  if (settings_ == nullptr) return;
  settings_->SetLanguage(InItalian(st_) ? QStringLiteral("IT") : QStringLiteral("EN"));
  const int family = st_.form.ComboBox1.ItemIndex();
  if (family >= 0) settings_->SetFamily(family);
  if (isVisible()) settings_->SetPlace(pos());
  settings_->Sync();
}

bool FormWindow::PressIfReachable(Control& control) {
  if (draining_ || st_.dispatcher.Busy()) return false;
  for (const Control* p = &control; p != nullptr; p = p->Parent()) {
    if (!p->Visible || !p->Enabled) return false;
  }
  auto* button = static_cast<Button*>(&control);
  PostAction(control, {}, [button] { button->Click(); });
  return true;
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_F5 && mods == Qt::NoModifier) {
    PressIfReachable(st_.form.Button4);  // Read
    return;
  }
  if (mods == Qt::ControlModifier && event->key() == Qt::Key_S) {
    logoMenu_->AskSave();
    return;
  }
  if (mods == Qt::ControlModifier && event->key() == Qt::Key_O) {
    logoMenu_->AskApply();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FormWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only now is the screen it opens on known: a form larger than that screen gets scroll bars.
  FitToScreen();
}

void FormWindow::paintEvent(QPaintEvent*) {
  // Once this paint has reached the screen.
  if (afterFirstPaint_) QTimer::singleShot(0, this, [this] { RunAfterFirstPaint(); });
  const uint32_t fill = st_.form.Form1.FillColor;
  if (fill == 0) return;
  QPainter p(this);
  p.fillRect(rect(), Argb(fill));
}

void FormWindow::HookLiveView() {
  QWidget* position = WidgetOf(st_.form.Edit1.Name());
  if (position == nullptr) return;
  position->installEventFilter(this);
  // The field's own menu (copy, select all) with the view added to it.
  position->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(position, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& where) { PositionMenu(where); });
}

void FormWindow::PositionMenu(const QPoint& where) {
  auto* line = qobject_cast<QLineEdit*>(WidgetOf(st_.form.Edit1.Name()));
  QMenu* menu = line->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  QAction* open = menu->addAction(
      InItalian(st_) ? QStringLiteral("Vista dal vivo") : QStringLiteral("Live view"));
  open->setObjectName(QStringLiteral("OpenLiveView"));
  connect(open, &QAction::triggered, this, [this] { OpenLiveView(); });
  menu->popup(line->mapToGlobal(where));
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      watched == WidgetOf(st_.form.Edit1.Name())) {
    OpenLiveView();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

LiveView* FormWindow::OpenLiveView() {
  if (!liveView_) liveView_ = new LiveView(st_, this);
  liveView_->SetSettings(settings_);
  liveView_->Follow();
  liveView_->show();
  liveView_->raise();
  return liveView_;
}

void FormWindow::closeEvent(QCloseEvent* event) {
  if (draining_ || st_.dispatcher.Busy()) {
    // Closed while a handler runs: close when it has ended.
    closePending_ = true;
    event->ignore();
    return;
  }
  ticking_ = false;
  ticker_.stop();
  Remember();
  event->accept();
}

}  // namespace enc::qt
