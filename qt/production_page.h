// The production run in the window: the set file, calibration, where serial numbers come from,
// the results store and the station; then one tile per kit site with a large PASS or FAIL, the
// unit's serial and why it failed, and the counters above them. The sites work in threads of the
// run engine (the same engine as encoder-cli's batch); the page only reads their snapshot on a
// timer, so a site's waits never hold the window.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kit/reason.h"
#include "qt/options.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QKeyEvent;
class QCloseEvent;

namespace enc {
struct Station;
}

namespace enc::qt {

class WindowSettings;

// What a site is doing, as its tile shows it.
enum class TileState {
  Waiting,  // for a unit (or its scan)
  Working,  // on a unit: a step and its elapsed time
  Pass,
  Fail,     // with the reason
  Refused,  // a scanned serial that cannot be worked on, with the reason
  Stopped,  // the site ended (asked to stop, or it could not go on: the reason)
};

struct SiteView {
  std::string name;  // the site as the operator knows it: "site 1", or the kit's serial
  TileState state = TileState::Waiting;
  Reason step;          // Working: the step, in the operator's words
  double elapsedS = 0;  // Working: since the unit began; Pass, Fail: the unit's time
  std::string serial;   // the unit's
  int unit = 0;         // the unit's number in the run; 0 before the first
  Reason reason;        // Fail, Refused, Stopped: why
  Reason next;          // Waiting, Pass, Fail: what the site waits for now
  // Stopped: the last unit's result (Pass or Fail; Waiting for none) and, for a Fail, why.
  TileState last = TileState::Waiting;
  Reason lastReason;
  int number = 0;  // set when the site has no kit serial for a name: "site N" in the language
};

struct RunCounters {
  int units = 0;
  int passed = 0;
  int failed = 0;
};

// A tile's texts in the window's language (1 Italian). The state is told by a word and an icon as
// well as by the colour.
struct TileText {
  QString heading;  // the site
  QString word;     // PASS, FAIL, WAITING, ...
  QString detail;   // the step and its time, or the reason
  QString serial;
  QString icon;  // a picture of the store (":/pictures/...")
  QColor background;
  QColor foreground;
};
TileText TileTextOf(const SiteView& site, int language);

// The counters' line: units, passed, failed, yield (one decimal, a decimal comma in Italian).
QString CountersText(const RunCounters& c, int language);

// What a production run is set up with: the page's fields and the program's options.
struct ProductionSetup {
  std::string setFile;
  bool calibrate = false;
  bool scanner = false;        // serial numbers scanned, else from the template
  std::string serialTemplate;  // "SN{0000}"
  std::string resultsStore;    // as --results-db: a file, sqlite:PATH, postgresql://...
  std::string station;         // empty: the host name
  // The kit: the simulated kit with this many kits (sites), or a real kit through the driver.
  bool simulate = false;
  int family = 1;
  int simKits = 1;
  std::vector<std::pair<int, std::string>> unitFaults;  // unit, fault
  uint32_t simSwapMs = 2000;
  std::string driver = "auto";
  // Sites wait in real time; tests run them on virtual clocks.
  bool realTime = true;
  // Simulated kit only: the run ends after this many units (0: when stopped).
  int simUnits = 0;
  std::string logFile;  // the run log; empty: none
  std::string lang;     // "EN" or "IT": the language of the units' reasons; empty: the system's
};

// The engine behind the page: started without blocking, read through thread-safe snapshots.
class ProductionEngine {
 public:
  virtual ~ProductionEngine() = default;
  // The reason, in both languages, when the run cannot start (nothing was done).
  virtual Result<> Start(const ProductionSetup& setup) = 0;
  // Every site finishes the unit it works on, then stops.
  virtual void RequestStop() = 0;
  // True until every site has stopped.
  virtual bool Running() const = 0;
  virtual std::vector<SiteView> Sites() const = 0;
  virtual RunCounters Counters() const = 0;
  // Hands a scanned serial to the free site; the reason when no run takes serials. A serial the
  // site refuses (it passed before) shows in that site's tile.
  virtual Result<> Submit(const std::string& serial) = 0;
  // Waits, bounded, for the sites' threads to end; true when they have.
  virtual bool Join(int timeoutMs) = 0;
};

// The kit and options of the program (--simulate, --sim-kits, --sim-fault-unit, --log...) as the
// page's runs start with them; the family is the simulated kit's catalogue entry.
ProductionSetup ProductionBaseOf(const WindowOptions& o, int family);

// The engine encoder-cli's batch uses, with its sites in threads.
std::unique_ptr<ProductionEngine> MakeRunEngine();

class ProductionPage : public QWidget {
  Q_OBJECT
 public:
  // The page takes the window's language from the station; the engine is the shared run engine
  // unless given.
  ProductionPage(const Station& st, ProductionSetup base, WindowSettings* settings,
                 QWidget* parent = nullptr,
                 std::unique_ptr<ProductionEngine> engine = MakeRunEngine());
  ~ProductionPage() override;

  // Reads the fields and starts the run; false (with the reason on the page) when it did not.
  bool StartRun();
  // Asks every site to stop after its unit.
  void StopAfterUnit();
  // Submits the scanner field's serial to a free site.
  void SubmitScan();
  // Reads the engine's snapshot into the tiles and counters, and the texts in the window's
  // language; the timer calls it.
  void Poll();
  bool Running() const;
  ProductionEngine& Engine() const { return *engine_; }
  // The setup the fields give now.
  ProductionSetup SetupFromFields() const;
  // A scripted step (a picture of the page): "set-file=PATH", "store=URL", "template=TEXT",
  // "scanner", "calibrate", "start", "scan=SERIAL", "stop". False with why for an unknown one.
  Result<> RunStep(const std::string& what, const QString& value);

  // Called before a run starts and after it has ended (the window lets go of a real kit and takes
  // it again); none unless set.
  std::function<void()> beforeRun;
  std::function<void()> afterRun;

  // The set file chooser; a dialog unless replaced (tests).
  using PathPrompt = std::function<QString(const QString& title, const QString& folder)>;
  void SetPathPrompt(PathPrompt prompt) { prompt_ = std::move(prompt); }

  // How often the page reads the engine's snapshot.
  static constexpr int kPollMs = 100;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Tile;
  void Build();
  void BuildTiles(size_t count);
  void FollowLanguage();
  void ShowMessage(const Reason& why, bool problem);
  void ChooseSetFile();
  void Remember(const ProductionSetup& s);
  int Language() const;

  const Station& st_;
  ProductionSetup base_;
  WindowSettings* settings_ = nullptr;
  std::unique_ptr<ProductionEngine> engine_;
  PathPrompt prompt_;
  QTimer poll_;
  int shownLanguage_ = -2;
  bool wasRunning_ = false;
  Reason message_;
  bool messageProblem_ = false;

  QLabel* setLabel_ = nullptr;
  QLineEdit* setFile_ = nullptr;
  QPushButton* browse_ = nullptr;
  QCheckBox* calibrate_ = nullptr;
  QLabel* serialLabel_ = nullptr;
  QRadioButton* fromTemplate_ = nullptr;
  QLineEdit* template_ = nullptr;
  QRadioButton* fromScanner_ = nullptr;
  QLabel* storeLabel_ = nullptr;
  QLineEdit* store_ = nullptr;
  QLabel* stationLabel_ = nullptr;
  QLineEdit* station_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* scanLabel_ = nullptr;
  QLineEdit* scan_ = nullptr;
  QLabel* messageLine_ = nullptr;
  QLabel* counters_ = nullptr;
  QGridLayout* tilesGrid_ = nullptr;
  std::vector<std::unique_ptr<Tile>> tiles_;
};

}  // namespace enc::qt
