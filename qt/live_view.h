// The "Live view" window: the monitor's position polls as a scrolling plot of the position and the
// speed, with their current value, minimum and maximum, and their export. It takes its samples
// from the station and adds no encoder traffic of its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kit/reason.h"
#include "rules/live_speed.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace enc {
struct Station;
}

namespace enc::qt {

// Writes samples as CSV: "time_ms,position,speed", empty cells where a poll failed or no speed
// could be told. Written whole or not at all, to a regular file or a new one only (see
// files::ReplaceFile); the reason otherwise.
Result<> WriteSamplesCsv(const QString& path, const std::vector<PositionSample>& samples);
Result<> WriteWholeFile(const QString& path, const QByteArray& bytes);

// Whether the position trace runs on from prev to s: not across a failed poll, nor across a wrap
// of the register (a step of more than half the period, 0: not known).
bool JoinsPrevious(const PositionSample& prev, const PositionSample& s, uint32_t period);

// Minimum and maximum of the shown values of one trace; `any` false when none was shown.
struct TraceRange {
  bool any = false;
  double min = 0;
  double max = 0;
};

// An axis with round tick values: steps of 1, 2 or 5 times a power of ten, and ends on ticks.
struct RoundAxis {
  double min = 0;
  double max = 1;
  double step = 1;
  std::vector<double> ticks;  // from min to max
  int decimals = 0;           // enough to tell the ticks apart
};
// The round step nearest above raw (1, 2 or 5 x 10^n); 1 for a raw that is not positive.
double RoundStep(double raw);
// An axis over lo..hi with about `wanted` steps.
RoundAxis MakeRoundAxis(double lo, double hi, int wanted = 5);

class LivePlot;
class WindowSettings;

class LiveView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinSpanMs = 2000;
  static constexpr int kMaxSpanMs = 60000;
  static constexpr int kStartSpanMs = 10000;

  explicit LiveView(const Station& st, QWidget* parent = nullptr);

  // Takes in new samples and the window's language; repaints the plot and its texts only when a
  // sample came or a text changed, so the view redraws once per poll.
  void Follow();
  // The plot widget (for tests and screen grabs).
  QWidget* Plot() const;

  // The samples inside the shown time range, oldest first.
  std::vector<PositionSample> Shown() const;
  // The newest time shown, in ms of the clock: the newest sample's, or where the view was paused.
  int64_t ShownEndMs() const;
  int SpanMs() const { return spanMs_; }
  void SetSpanMs(int ms);
  void ZoomIn();
  void ZoomOut();
  bool Paused() const { return paused_; }
  void SetPaused(bool paused);

  // The plot as a PNG picture, or why it cannot be written.
  Result<> SavePlot(const QString& path);
  // The shown samples as CSV (see WriteSamplesCsv).
  Result<> SaveCsv(const QString& path) const { return WriteSamplesCsv(path, Shown()); }

  // Where the folder of the last export is remembered; none unless set.
  void SetSettings(WindowSettings* settings) { settings_ = settings; }

  // The speed unit of the connected kind: "rpm" or "m/s".
  QString SpeedUnit() const;
  // Period of the shown position (0: not known): a step of more than half of it is a wrap.
  uint32_t Period() const;
  bool Italian() const;
  QString Tr(const char* english, const char* italian) const;

  TraceRange PositionRange() const;
  TraceRange SpeedRange() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void RefreshTexts();
  void AskCsv();
  void AskPicture();
  void CannotWrite(const QString& path, const std::string& why);
  // The file dialog's start: the name in the last export's folder; remembers the folder chosen.
  QString AskExportPath(const QString& title, const QString& name, const QString& filter);

  const Station& st_;
  LivePlot* plot_ = nullptr;
  QLabel* positionText_ = nullptr;
  QLabel* speedText_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* zoomIn_ = nullptr;
  QPushButton* zoomOut_ = nullptr;
  QPushButton* saveCsv_ = nullptr;
  QPushButton* savePicture_ = nullptr;
  int spanMs_ = kStartSpanMs;
  bool paused_ = false;
  int64_t pausedEndMs_ = 0;
  // What was last drawn: the newest sample's time and the count; a change means a new poll.
  int64_t seenTimeMs_ = -1;
  size_t seenCount_ = 0;
  std::optional<Language> language_;
  WindowSettings* settings_ = nullptr;
};

}  // namespace enc::qt
