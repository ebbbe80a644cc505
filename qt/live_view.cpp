#include "qt/live_view.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "files/safe_file.h"
#include "form/station.h"
#include "qt/window_settings.h"

namespace enc::qt {

namespace {

const QColor kPositionColour(0x1f, 0x5f, 0xbf);
const QColor kSpeedColour(0xc0, 0x50, 0x10);

// A number as the window's language writes it: a decimal comma in Italian, a point in English.
QString Number(double v, int decimals, bool comma) {
  // QString::number writes a point and no thousands separators whatever the system's locale, so
  // swapping that one character is enough.
  QString text = QString::number(v, 'f', decimals);
  if (comma) text.replace(QLatin1Char('.'), QLatin1Char(','));
  return text;
}

// The value function says whether a sample has the value at all, so failed polls leave the range
// alone. With no usable sample the result keeps any false, and its min and max mean nothing.
TraceRange RangeOf(const std::vector<PositionSample>& shown,
                   const std::function<bool(const PositionSample&, double&)>& value) {
  TraceRange r;
  for (const PositionSample& s : shown) {
    double v = 0;
    if (!value(s, v)) continue;
    r.min = r.any ? std::min(r.min, v) : v;
    r.max = r.any ? std::max(r.max, v) : v;
    r.any = true;
  }
  return r;
}

bool PositionOf(const PositionSample& s, double& v) {
  v = static_cast<double>(s.position);
  return s.ok;
}

// A good poll can still lack a speed, so both flags must hold; v is written either way and counts
// only when the result is true.
bool SpeedOf(const PositionSample& s, double& v) {
  v = s.speed;
  return s.ok && s.hasSpeed;
}

// A range with room around it, so that a steady trace is a line across the middle.
TraceRange Padded(TraceRange r) {
  if (!r.any) return {true, 0, 1};
  // A range of 100 to 200 gets 8 on each side and becomes 92 to 208. A steady 50 gets 5 and
  // becomes 45 to 55, and a steady 0 gets the floor of 1, so max stays above min and the later
  // division by their difference is sound.
  const double pad = r.max > r.min ? (r.max - r.min) * 0.08 : std::max(1.0, std::abs(r.max) * 0.1);
  return {true, r.min - pad, r.max + pad};
}

}  // namespace

// The smallest of 1, 2, 5 or 10 times a power of ten that is not below raw: 0.037 is 3.7 times
// 0.01, so the step is 0.05. Zero, negative, infinite and NaN input gives 1; the negated
// comparison is what catches NaN.
double RoundStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double mantissa = raw / power;
  // A hair of slack so that 2.0000000001 from a division stays a 2.
  const double round = mantissa <= 1 + 1e-9 ? 1 : mantissa <= 2 + 1e-9 ? 2 : mantissa <= 5 + 1e-9 ? 5 : 10;
  return round * power;
}

// Widens lo..hi outwards to whole multiples of a round step. For 3 to 47 with 5 wanted, 44 / 5 =
// 8.8 gives a step of 10, so the axis runs from 0 to 50 with six ticks: wanted guides the step and
// is not an exact count.
RoundAxis MakeRoundAxis(double lo, double hi, int wanted) {
  RoundAxis a;
  if (!(hi > lo)) hi = lo + 1;
  a.step = RoundStep((hi - lo) / std::max(1, wanted));
  // The slack keeps a quotient such as 2.9999999999 from dropping to 2, and below one such as
  // 3.0000000001 from rising to 4; either would add an empty step at that end of the axis.
  const double first = std::floor(lo / a.step + 1e-9);
  const double last = std::ceil(hi / a.step - 1e-9);
  a.min = first * a.step;
  a.max = last * a.step;
  // Each tick is a multiple of the step rather than a running sum, so rounding errors do not build
  // up along the axis.
  for (double k = first; k <= last + 0.5; k += 1) {
    const double t = k * a.step;
    a.ticks.push_back(t == 0 ? 0.0 : t);  // never "-0"
  }
  // As many decimals as the step needs: 0.05 gives 1.3, rounded up to 2. The slack keeps a step of
  // 0.1 at one decimal when its logarithm comes out a hair above 1.
  a.decimals = a.step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(a.step) - 1e-9));
  return a;
}

Result<> WriteSamplesCsv(const QString& path, const std::vector<PositionSample>& samples) {
  QByteArray text;
  QTextStream out(&text);
  out << "time_ms,position,speed\n";
  for (const PositionSample& s : samples) {
    out << s.timeMs << ',';
    if (s.ok) out << s.position;
    out << ',';
    if (s.ok && s.hasSpeed) out << QString::number(s.speed, 'g', 10);
    out << '\n';
  }
  out.flush();
  return WriteWholeFile(path, text);
}

Result<> WriteWholeFile(const QString& path, const QByteArray& bytes) {
  return files::ReplaceFile(path.toStdString(),
                            std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
}

// A jump of more than half the period is taken for a wrap. With a period of 4096, going from 4090
// to 5 is a jump of 4085, above 2048, so the line breaks, while 100 to 2000 is joined. A period of
// 0 means no wrap is looked for.
bool JoinsPrevious(const PositionSample& prev, const PositionSample& s, uint32_t period) {
  if (!prev.ok || !s.ok) return false;
  return period == 0 || std::llabs(s.position - prev.position) <= int64_t{period / 2};
}

// The plot itself: time across, the position on the left axis, the speed on the right one.
class LivePlot : public QWidget {
 public:
  explicit LivePlot(LiveView& view) : QWidget(&view), view_(view) {
    setObjectName(QStringLiteral("LivePlot"));
    setMinimumSize(480, 260);
    // This tells Qt not to clear the background first, so paintEvent has to fill the whole widget
    // before it draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* event) override {
    // A purely sideways scroll has a vertical delta of 0 and zooms neither way, yet the event is
    // still accepted so that it does not travel on to the parent.
    if (event->angleDelta().y() > 0) view_.ZoomIn();
    if (event->angleDelta().y() < 0) view_.ZoomOut();
    event->accept();
  }

 private:
  struct Axes {
    QRectF area;
    int64_t endMs = 0;
    int spanMs = 1;
    TraceRange pos, speed;
    RoundAxis posAxis, speedAxis;
    // The newest time sits on the right edge and older ones to its left: with a span of 10000 ms,
    // a sample 5000 ms old lands in the middle.
    double X(int64_t t) const {
      return area.right() - area.width() * static_cast<double>(endMs - t) / spanMs;
    }
    // Screen y grows downwards, hence the subtraction from the bottom. r.max must be above r.min;
    // the ranges passed in come from MakeRoundAxis, which ensures it.
    double Y(double v, const TraceRange& r) const {
      return area.bottom() - area.height() * (v - r.min) / (r.max - r.min);
    }
  };
  void DrawFrame(QPainter& p, const Axes& a) const;
  void DrawTraces(QPainter& p, const Axes& a, const std::vector<PositionSample>& shown) const;

  LiveView& view_;
};

void LivePlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const std::vector<PositionSample> shown = view_.Shown();
  Axes a;
  // The margins leave room for the position labels on the left, the speed labels on the right and
  // the time labels below.
  a.area = QRectF(rect()).adjusted(78, 10, -78, -26);
  a.endMs = view_.ShownEndMs();
  a.spanMs = view_.SpanMs();
  // When the first axis has a step below 1, it is made again from whole-number bounds with one
  // step wanted. Those bounds are at least 1 apart, so the new step cannot be below 1: a steady 0
  // is padded to -1..1 and gets ticks at -2, 0 and 2.
  const TraceRange pos = Padded(view_.PositionRange());
  a.posAxis = MakeRoundAxis(pos.min, pos.max);
  // Counts are whole numbers: no tick between two of them.
  if (a.posAxis.step < 1) a.posAxis = MakeRoundAxis(std::floor(pos.min), std::ceil(pos.max), 1);
  a.pos = {true, a.posAxis.min, a.posAxis.max};
  // The speed axis holds zero, so that a steady speed reads as steady and a reversal shows.
  TraceRange speed = view_.SpeedRange();
  // Speeds of 100 to 120 become 0 to 120 here, before the padding, so that zero itself gets room
  // around it.
  if (speed.any) speed = {true, std::min(speed.min, 0.0), std::max(speed.max, 0.0)};
  speed = Padded(speed);
  a.speedAxis = MakeRoundAxis(speed.min, speed.max);
  a.speed = {true, a.speedAxis.min, a.speedAxis.max};
  DrawFrame(p, a);
  p.setRenderHint(QPainter::Antialiasing);
  // The clip comes after DrawFrame because the labels lie outside the area and would be cut off.
  p.setClipRect(a.area);
  DrawTraces(p, a, shown);
}

void LivePlot::DrawFrame(QPainter& p, const Axes& a) const {
  const QFontMetrics fm = p.fontMetrics();
  // Time: round steps back from the newest sample.
  const RoundAxis time = MakeRoundAxis(0, a.spanMs / 1000.0);
  for (double back : time.ticks) {
    // The axis rounds its upper end up, so its last ticks can lie beyond the span, left of the
    // plot. The half millisecond keeps a tick that falls exactly on the edge.
    if (back * 1000 > a.spanMs + 0.5) break;
    const double x = a.X(a.endMs - static_cast<int64_t>(std::llround(back * 1000)));
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    p.drawLine(QPointF(x, a.area.top()), QPointF(x, a.area.bottom()));
    p.setPen(Qt::darkGray);
    const QString t = back == 0 ? QStringLiteral("0 s")
                                : QStringLiteral("-%1 s").arg(Number(back, time.decimals, view_.Italian()));
    p.drawText(QPointF(x - fm.horizontalAdvance(t) / 2.0, a.area.bottom() + fm.height()), t);
  }
  // Values: a grid line at every position tick; the speed ticks sit on the right edge.
  for (double v : a.posAxis.ticks) {
    const double y = a.Y(v, a.pos);
    p.setPen(QColor(0xee, 0xee, 0xee));
    p.drawLine(QPointF(a.area.left(), y), QPointF(a.area.right(), y));
    const QString text = Number(v, a.posAxis.decimals, view_.Italian());
    p.setPen(kPositionColour);
    p.drawText(QPointF(a.area.left() - 6 - fm.horizontalAdvance(text), y + fm.ascent() / 2.0),
               text);
  }
  for (double v : a.speedAxis.ticks) {
    const double y = a.Y(v, a.speed);
    p.setPen(kSpeedColour);
    p.drawLine(QPointF(a.area.right(), y), QPointF(a.area.right() + 4, y));
    p.drawText(QPointF(a.area.right() + 6, y + fm.ascent() / 2.0),
               Number(v, a.speedAxis.decimals, view_.Italian()));
  }
  p.setPen(Qt::gray);
  p.drawRect(a.area);
}

void LivePlot::DrawTraces(QPainter& p, const Axes& a,
                          const std::vector<PositionSample>& shown) const {
  const uint32_t period = view_.Period();
  QPainterPath position, speed;
  const PositionSample* prev = nullptr;
  for (const PositionSample& s : shown) {
    const double x = a.X(s.timeMs);
    if (s.ok) {
      const QPointF pt(x, a.Y(static_cast<double>(s.position), a.pos));
      // A failed poll is a gap; a wrap of the register starts the line again at its new place.
      if (prev != nullptr && JoinsPrevious(*prev, s, period)) {
        position.lineTo(pt);
      } else {
        position.moveTo(pt);
      }
    }
    if (s.ok && s.hasSpeed) {
      const QPointF pt(x, a.Y(s.speed, a.speed));
      // Speed is joined without a wrap test, since it does not jump when the position register
      // wraps.
      const bool joined = prev != nullptr && prev->ok && prev->hasSpeed;
      if (joined) {
        speed.lineTo(pt);
      } else {
        speed.moveTo(pt);
      }
    }
    // Failed samples become prev too; that is what makes the next good one start a new piece of
    // line instead of bridging the gap.
    prev = &s;
  }
  // Speed is drawn first, so the position trace lies on top where they cross.
  p.setPen(QPen(kSpeedColour, 1.5));
  p.drawPath(speed);
  p.setPen(QPen(kPositionColour, 2));
  p.drawPath(position);
}

// The window flag makes this a window of its own although it has a parent. The station is held by
// reference and must outlive the view. The controls have to exist before RefreshTexts, which
// writes to them.
LiveView::LiveView(const Station& st, QWidget* parent) : QWidget(parent, Qt::Window), st_(st) {
  setObjectName(QStringLiteral("LiveView"));
  BuildControls();
  RefreshTexts();
  resize(720, 400);
}

void LiveView::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto button = [&](const char* name) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::fromLatin1(name));
    bar->addWidget(b);
    return b;
  };
  pause_ = button("Pause");
  pause_->setCheckable(true);
  zoomOut_ = button("ZoomOut");
  zoomIn_ = button("ZoomIn");
  zoomOut_->setText(QStringLiteral("-"));
  zoomIn_->setText(QStringLiteral("+"));
  bar->addStretch();
  saveCsv_ = button("SaveCsv");
  savePicture_ = button("SavePicture");
  layout->addLayout(bar);
  positionText_ = new QLabel(this);
  positionText_->setObjectName(QStringLiteral("PositionText"));
  speedText_ = new QLabel(this);
  speedText_->setObjectName(QStringLiteral("SpeedText"));
  QPalette pal = positionText_->palette();
  pal.setColor(QPalette::WindowText, kPositionColour);
  positionText_->setPalette(pal);
  pal.setColor(QPalette::WindowText, kSpeedColour);
  speedText_->setPalette(pal);
  layout->addWidget(positionText_);
  layout->addWidget(speedText_);
  plot_ = new LivePlot(*this);
  // The stretch gives the plot the extra height when the window grows.
  layout->addWidget(plot_, 1);
  connect(pause_, &QPushButton::toggled, this, [this](bool on) { SetPaused(on); });
  connect(zoomIn_, &QPushButton::clicked, this, [this] { ZoomIn(); });
  connect(zoomOut_, &QPushButton::clicked, this, [this] { ZoomOut(); });
  connect(saveCsv_, &QPushButton::clicked, this, [this] { AskCsv(); });
  connect(savePicture_, &QPushButton::clicked, this, [this] { AskPicture(); });
}

bool LiveView::Italian() const {
  return InItalian(st_);
}

QString LiveView::Tr(const char* english, const char* italian) const {
  return QString::fromUtf8(Italian() ? italian : english);
}

QString LiveView::SpeedUnit() const {
  return ScaleOf(st_.enc.Kind, st_.enc.PulseResolution, st_.enc.TwoWireResolution).linear
             ? QStringLiteral("m/s")
             : QStringLiteral("rpm");
}

// Worked out from the encoder's present settings at each call, so a change of encoder takes effect
// at the next paint.
uint32_t LiveView::Period() const {
  return ScaleOf(st_.enc.Kind, st_.enc.PulseResolution, st_.enc.TwoWireResolution).period;
}

// Cheap to call often: it returns at once unless the language or the samples changed. A language
// change repaints even a paused plot, because the axis numbers carry that language's decimal mark.
void LiveView::Follow() {
  const auto& samples = st_.monitor.Samples;
  // -1 stands for no samples, so that a first sample at time 0 still counts as new.
  const int64_t newest = samples.empty() ? -1 : samples.back().timeMs;
  const bool language = language_ != WindowLanguage(st_);
  const bool sample = newest != seenTimeMs_ || samples.size() != seenCount_;
  if (!language && !sample) return;
  seenTimeMs_ = newest;
  seenCount_ = samples.size();
  RefreshTexts();
  // A paused view keeps its picture; the samples still come in underneath. The plot is opaque
  // and paints itself: asking the view alone to repaint leaves the screen's picture of it as it was.
  if (language || !paused_) plot_->update();
}

QWidget* LiveView::Plot() const {
  return plot_;
}

void LiveView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

int64_t LiveView::ShownEndMs() const {
  if (paused_) return pausedEndMs_;
  const auto& samples = st_.monitor.Samples;
  return samples.empty() ? 0 : samples.back().timeMs;
}

// Both ends are included: an end of 10000 with a span of 4000 takes the samples from 6000 to
// 10000. The result is a copy, so it stays as it is when new samples arrive.
std::vector<PositionSample> LiveView::Shown() const {
  const int64_t end = ShownEndMs();
  const int64_t begin = end - spanMs_;
  std::vector<PositionSample> shown;
  for (const PositionSample& s : st_.monitor.Samples) {
    if (s.timeMs >= begin && s.timeMs <= end) shown.push_back(s);
  }
  return shown;
}

TraceRange LiveView::PositionRange() const {
  return RangeOf(Shown(), PositionOf);
}

TraceRange LiveView::SpeedRange() const {
  return RangeOf(Shown(), SpeedOf);
}

// Requests outside the limits are clamped, so zooming further at a limit changes nothing and
// returns before any redraw.
void LiveView::SetSpanMs(int ms) {
  const int span = std::clamp(ms, kMinSpanMs, kMaxSpanMs);
  if (span == spanMs_) return;
  spanMs_ = span;
  RefreshTexts();
  plot_->update();
}

void LiveView::ZoomIn() {
  SetSpanMs(spanMs_ / 2);
}

void LiveView::ZoomOut() {
  SetSpanMs(spanMs_ * 2);
}

void LiveView::SetPaused(bool paused) {
  if (paused == paused_) return;
  // This must come before paused_ is set: ShownEndMs would otherwise return the end kept from an
  // earlier pause instead of the newest sample's time.
  if (paused) pausedEndMs_ = ShownEndMs();
  paused_ = paused;
  // When the pause comes from code, the button is brought in line. Its toggled signal calls
  // SetPaused again, which returns at once because paused_ already has the new value.
  if (pause_->isChecked() != paused) pause_->setChecked(paused);
  RefreshTexts();
  plot_->update();
}

// Sets every text in the current language and records that language, which Follow compares
// against. The values and ranges come from one copy of the shown samples, so both lines describe
// the same stretch of time.
void LiveView::RefreshTexts() {
  language_ = WindowLanguage(st_);
  setWindowTitle(Tr("Live view", "Vista dal vivo"));
  pause_->setText(Tr("Pause", "Pausa"));
  saveCsv_->setText(Tr("Save CSV", "Salva CSV"));
  savePicture_->setText(Tr("Save picture", "Salva immagine"));
  zoomIn_->setToolTip(Tr("Shorter time range", "Intervallo più breve"));
  zoomOut_->setToolTip(Tr("Longer time range", "Intervallo più lungo"));
  const std::vector<PositionSample> shown = Shown();
  const QString none = QStringLiteral("---");
  const PositionSample* last = shown.empty() ? nullptr : &shown.back();
  const TraceRange pos = RangeOf(shown, PositionOf);
  const TraceRange speed = RangeOf(shown, SpeedOf);
  const QString unit = SpeedUnit();
  const int decimals = unit == QStringLiteral("m/s") ? 4 : 1;
  auto text = [&](const QString& name, bool has, double now, const TraceRange& r, int d,
                  const QString& suffix) {
    // The six texts are filled in by one arg call, with the unit suffix used three times. Span
    // seconds get a decimal only when needed: 2000 ms reads 2 and 2500 ms reads 2.5.
    return QStringLiteral("%1: %2%6   min %3%6   max %4%6   (%5 s)")
        .arg(name, has ? Number(now, d, Italian()) : none, r.any ? Number(r.min, d, Italian()) : none,
             r.any ? Number(r.max, d, Italian()) : none,
             Number(spanMs_ / 1000.0, spanMs_ % 1000 == 0 ? 0 : 1, Italian()), suffix);
  };
  // The current value is that of the last shown sample, even a failed one: it then reads "---"
  // while min and max still cover the good samples before it.
  const bool hasPos = last != nullptr && last->ok;
  const bool hasSpeed = hasPos && last->hasSpeed;
  positionText_->setText(text(Tr("Position", "Posizione"), hasPos,
                              hasPos ? static_cast<double>(last->position) : 0, pos, 0,
                              QString()));
  speedText_->setText(text(Tr("Speed", "Velocità"), hasSpeed, hasSpeed ? last->speed : 0, speed,
                           decimals, QStringLiteral(" ") + unit));
}

Result<> LiveView::SavePlot(const QString& path) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!plot_->grab().save(&buffer, "PNG")) {
    return Result<>::Fail(Reason("the picture could not be made"));
  }
  return WriteWholeFile(path, png);
}

void LiveView::CannotWrite(const QString& path, const std::string& why) {
  QMessageBox::warning(this, windowTitle(),
                       Tr("Cannot write %1", "Impossibile scrivere %1").arg(path) +
                           (why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why)));
}

// Returns an empty path when the operator cancels, and the remembered folder then stays as it was.
// Without settings the dialog starts from the bare file name and nothing is remembered.
QString LiveView::AskExportPath(const QString& title, const QString& name, const QString& filter) {
  const QString folder = settings_ != nullptr ? settings_->ExportFolder() : QString();
  const QString start = folder.isEmpty() ? name : QDir(folder).filePath(name);
  const QString path = QFileDialog::getSaveFileName(this, title, start, filter);
  if (!path.isEmpty() && settings_ != nullptr) settings_->SetExportFolder(FolderOf(path));
  return path;
}

void LiveView::AskCsv() {
  const std::vector<PositionSample> shown = Shown();
  const QString path = AskExportPath(Tr("Save CSV", "Salva CSV"), QStringLiteral("live-view.csv"),
                                     QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  if (const Result<> written = WriteSamplesCsv(path, shown); !written) {
    CannotWrite(path, written.Why().en);
  }
}

void LiveView::AskPicture() {
  const QString path = AskExportPath(Tr("Save picture", "Salva immagine"),
                                     QStringLiteral("live-view.png"), QStringLiteral("PNG (*.png)"));
  if (path.isEmpty()) return;
  if (const Result<> written = SavePlot(path); !written) CannotWrite(path, written.Why().en);
}

}  // namespace enc::qt
