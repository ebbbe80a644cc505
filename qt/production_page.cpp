#include "qt/production_page.h"

#include <unistd.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "form/station.h"
#include "production/parameter_set.h"
#include "production/serial_template.h"
#include "production/set_file.h"
#include "qt/window_settings.h"

namespace enc::qt {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Language 1 is Italian and any other value English. The literals hold accented letters, so they
// are read as UTF-8.
QString InLanguage(int language, const char* english, const char* italian) {
  return QString::fromUtf8(language == 1 ? italian : english);
}

// A number with one decimal, a decimal comma in Italian.
QString OneDecimal(double v, int language) {
  // QString::number writes a point whatever the locale, so there is one known character to
  // replace: 12.34 becomes "12.3" and then "12,3".
  QString text = QString::number(v, 'f', 1);
  if (language == 1) text.replace(QLatin1Char('.'), QLatin1Char(','));
  return text;
}

std::string HostName() {
  // gethostname need not end a name it had to cut short. The array starts as zeros and the call
  // may fill all but its last byte, so the string is ended either way. On failure the station
  // field simply starts empty.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

}  // namespace

// How each state looks: its word, its icon, its colours (text readable on the tile's colour).
struct TileLook {
  TileState state;
  const char* english;
  const char* italian;
  const char* icon;
  QRgb background;
  QRgb foreground;
};
// One row for each state, found by its state and not by position, so the order is free. A state
// without a row would get no word, icon or colours. The colours carry no alpha, since QColor takes
// a plain QRgb as opaque. The icon paths need the pictures registered under ":/pictures/"; an
// empty path means no icon.
constexpr TileLook kTileLooks[] = {
    {TileState::Waiting, "WAITING", "IN ATTESA", "", 0xEEEEEE, 0x222222},
    {TileState::Working, "WORKING", "IN CORSO", ":/pictures/arrow.svg", 0xDCE8FA, 0x0B2545},
    {TileState::Pass, "PASS", "BUONO", ":/pictures/ok.svg", 0x1B6E30, 0xFFFFFF},
    {TileState::Fail, "FAIL", "SCARTO", ":/pictures/fail.svg", 0xA4161A, 0xFFFFFF},
    {TileState::Refused, "REFUSED", "RIFIUTATO", ":/pictures/warning.svg", 0xFFF0C2, 0x4A3600},
    {TileState::Stopped, "STOPPED", "FERMO", ":/pictures/stop.svg", 0xD9D9D9, 0x222222},
};

// Works out all that a tile shows from one site's view, without touching a widget, so that Poll
// can compare the result with what is on the screen.
TileText TileTextOf(const SiteView& site, int language) {
  const auto tr = [language](const char* en, const char* it) {
    return InLanguage(language, en, it);
  };
  TileText t;
  for (const TileLook& look : kTileLooks) {
    if (look.state != site.state) continue;
    t.word = tr(look.english, look.italian);
    t.icon = QString::fromLatin1(look.icon);
    t.background = QColor(look.background);
    t.foreground = QColor(look.foreground);
  }
  // A site without a number above 0 goes by its name.
  t.heading = site.number > 0 ? tr("site %1", "postazione %1").arg(site.number) : Q(site.name);
  if (!site.serial.empty()) {
    t.serial = tr("Serial %1", "Matricola %1").arg(Q(site.serial));
    // The unit is shown only beside a serial, and only when it is above 0.
    if (site.unit > 0) t.serial += tr(" (unit %1)", " (unità %1)").arg(site.unit);
  }
  const QString reason = Q(site.reason.In(language));
  const QString next = Q(site.next.In(language));
  const QString seconds = OneDecimal(site.elapsedS, language) + QStringLiteral(" s");
  switch (site.state) {
    case TileState::Waiting:
      t.detail = next.isEmpty() ? tr("Waiting for a unit", "In attesa di un'unità") : next;
      break;
    case TileState::Working:
      t.detail = (site.step.Empty() ? tr("Working", "In corso") : Q(site.step.In(language))) +
                 QStringLiteral(" \u00b7 ") + seconds;
      break;
    case TileState::Pass:
      t.detail = tr("Done in %1", "Fatto in %1").arg(seconds);
      break;
    case TileState::Fail:
      t.detail = reason.isEmpty() ? tr("Failed", "Non riuscito") : reason;
      break;
    case TileState::Refused:
      t.detail = reason;
      break;
    case TileState::Stopped:
      t.detail =
          reason.isEmpty() ? tr("Stopped after its unit", "Fermo dopo la sua unità") : reason;
      // The last unit's result stays in view: a stop never hides why it failed.
      if (site.last == TileState::Pass) {
        t.detail = tr("Last unit: PASS", "Ultima unità: BUONO") + QLatin1Char('\n') + t.detail;
      } else if (site.last == TileState::Fail) {
        const QString why = Q(site.lastReason.In(language));
        t.detail = tr("Last unit: FAIL", "Ultima unità: SCARTO") +
                   (why.isEmpty() ? QString() : QStringLiteral(", ") + why) + QLatin1Char('\n') +
                   t.detail;
      }
      break;
  }
  // After a PASS or FAIL the site waits for its next unit: what the operator is to do.
  if ((site.state == TileState::Pass || site.state == TileState::Fail) && !next.isEmpty()) {
    t.detail += QLatin1Char('\n') + next;
  }
  return t;
}

QString CountersText(const RunCounters& c, int language) {
  // Before the first unit the yield is 0.0, which avoids a division by zero. 100.0 keeps the sum
  // in floating point: 7 passed of 8 gives 87.5.
  const double yield = c.units == 0 ? 0.0 : 100.0 * c.passed / c.units;
  return InLanguage(language, "Units: %1    Passed: %2    Failed: %3    Yield: %4 %",
                    "Unità: %1    Buone: %2    Scarti: %3    Resa: %4 %")
      .arg(c.units)
      .arg(c.passed)
      .arg(c.failed)
      .arg(OneDecimal(yield, language));
}

// Carries over only what the start options decide. The set file, serial template, store, station,
// calibration and serial source keep the defaults of ProductionSetup; Build shows those in the
// fields, and SetupFromFields reads them back.
ProductionSetup ProductionBaseOf(const WindowOptions& o, int family) {
  ProductionSetup s;
  s.simulate = o.simulate;
  s.family = family;
  s.simKits = o.simKits;
  s.unitFaults = o.unitFaults;
  s.simSwapMs = o.simSwapMs;
  s.driver = o.driver;
  s.logFile = o.log;
  return s;
}

// One site: its name, a large word beside an icon, what it does or why it failed, the serial.
struct ProductionPage::Tile {
  // The labels are children of the frame, so deleting the frame deletes them too; these pointers
  // own nothing.
  QFrame* frame = nullptr;
  QLabel* heading = nullptr;
  QLabel* icon = nullptr;
  QLabel* word = nullptr;
  QLabel* detail = nullptr;
  QLabel* serial = nullptr;
  // What Poll last drew, so that it makes a pixmap or sets a style sheet only on a change. A new
  // tile has an invalid colour here, which differs from every colour in kTileLooks, so it is
  // styled by its first poll.
  QString shownIcon;
  QColor shownBackground;
};

// settings may be null, and then nothing is read or remembered. engine may not be, since the Poll
// at the end of this constructor already calls it. Qt::Window makes the page a window of its own
// even with a parent.
ProductionPage::ProductionPage(const Station& st, ProductionSetup base, WindowSettings* settings,
                               QWidget* parent, std::unique_ptr<ProductionEngine> engine)
    : QWidget(parent, Qt::Window),
      st_(st),
      base_(std::move(base)),
      settings_(settings),
      engine_(std::move(engine)) {
  setObjectName(QStringLiteral("ProductionPage"));
  // Asks for the language when it is called, so the filter text follows a later switch. The dialog
  // gives an empty string when cancelled.
  prompt_ = [this](const QString& title, const QString& folder) {
    return QFileDialog::getOpenFileName(
        this, title, folder,
        InLanguage(Language(), "Parameter set (*.json);;All files (*)",
                   "Set di parametri (*.json);;Tutti i file (*)"));
  };
  // Build has to come before the first Poll, which writes to the widgets made there. Build leaves
  // the labels and buttons without text; FollowLanguage, called from Poll, supplies it.
  Build();
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &ProductionPage::Poll);
  poll_.start();
  Poll();
}

ProductionPage::~ProductionPage() {
  poll_.stop();
  // The sites finish their unit; the engine's end waits for their threads.
  if (engine_ && engine_->Running()) engine_->RequestStop();
}

int ProductionPage::Language() const {
  return LanguageChoice(st_);
}

void ProductionPage::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);

  // Gives a widget its object name and returns it as a plain QWidget, which is why each call casts
  // back to the type it has just created.
  const auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
  };
  setFile_ = static_cast<QLineEdit*>(named(new QLineEdit(this), "SetFile"));
  browse_ = static_cast<QPushButton*>(named(new QPushButton(this), "BrowseSetFile"));
  auto* setRow = new QHBoxLayout;
  setRow->addWidget(setFile_, 1);
  setRow->addWidget(browse_);
  setLabel_ = new QLabel(this);
  // The buddy turns the '&' in the label's text into a shortcut that moves the focus to this
  // field. It stays set when FollowLanguage changes the text.
  setLabel_->setBuddy(setFile_);
  form->addRow(setLabel_, setRow);
  calibrate_ = static_cast<QCheckBox*>(named(new QCheckBox(this), "Calibrate"));
  form->addRow(QString(), calibrate_);

  fromTemplate_ = static_cast<QRadioButton*>(named(new QRadioButton(this), "SerialFromTemplate"));
  template_ = static_cast<QLineEdit*>(named(new QLineEdit(this), "SerialTemplate"));
  fromScanner_ = static_cast<QRadioButton*>(named(new QRadioButton(this), "SerialFromScanner"));
  // The group is exclusive, so checking one button unchecks the other. The step "scanner" relies
  // on this: it only checks fromScanner_.
  auto* group = new QButtonGroup(this);
  group->addButton(fromTemplate_);
  group->addButton(fromScanner_);
  fromTemplate_->setChecked(true);
  auto* serialRow = new QHBoxLayout;
  serialRow->addWidget(fromTemplate_);
  serialRow->addWidget(template_, 1);
  serialRow->addWidget(fromScanner_);
  serialLabel_ = new QLabel(this);
  serialLabel_->setBuddy(fromTemplate_);
  form->addRow(serialLabel_, serialRow);
  // Reacts at once when the serial source is switched, without waiting for the next poll.
  connect(fromTemplate_, &QRadioButton::toggled, template_, &QWidget::setEnabled);

  store_ = static_cast<QLineEdit*>(named(new QLineEdit(this), "ResultsStore"));
  storeLabel_ = new QLabel(this);
  storeLabel_->setBuddy(store_);
  form->addRow(storeLabel_, store_);
  station_ = static_cast<QLineEdit*>(named(new QLineEdit(this), "Station"));
  stationLabel_ = new QLabel(this);
  stationLabel_->setBuddy(station_);
  form->addRow(stationLabel_, station_);

  start_ = static_cast<QPushButton*>(named(new QPushButton(this), "Start"));
  stop_ = static_cast<QPushButton*>(named(new QPushButton(this), "StopAfterUnit"));
  scan_ = static_cast<QLineEdit*>(named(new QLineEdit(this), "Scan"));
  scanLabel_ = new QLabel(this);
  scanLabel_->setBuddy(scan_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  buttons->addSpacing(24);
  buttons->addWidget(scanLabel_);
  buttons->addWidget(scan_, 1);
  layout->addLayout(buttons);

  messageLine_ = static_cast<QLabel*>(named(new QLabel(this), "Message"));
  messageLine_->setWordWrap(true);
  // Messages can contain a scanned serial or a reason from the set file; as plain text nothing in
  // them is taken for markup.
  messageLine_->setTextFormat(Qt::PlainText);
  layout->addWidget(messageLine_);
  counters_ = static_cast<QLabel*>(named(new QLabel(this), "Counters"));
  QFont big = counters_->font();
  big.setPixelSize(20);
  big.setBold(true);
  counters_->setFont(big);
  counters_->setTextFormat(Qt::PlainText);
  layout->addWidget(counters_);
  tilesGrid_ = new QGridLayout;
  tilesGrid_->setSpacing(10);
  layout->addLayout(tilesGrid_, 1);

  connect(browse_, &QPushButton::clicked, this, &ProductionPage::ChooseSetFile);
  connect(start_, &QPushButton::clicked, this, [this] { StartRun(); });
  connect(stop_, &QPushButton::clicked, this, &ProductionPage::StopAfterUnit);
  // A scanner that sends Enter after the code submits it without a click.
  connect(scan_, &QLineEdit::returnPressed, this, &ProductionPage::SubmitScan);

  // The set-up last started, else the batch's defaults.
  const QString set = settings_ != nullptr ? settings_->ProductionSetFile() : QString();
  const QString tmpl = settings_ != nullptr ? settings_->SerialTemplate() : QString();
  setFile_->setText(!set.isEmpty() ? set : Q(base_.setFile));
  template_->setText(!tmpl.isEmpty()                ? tmpl
                     : base_.serialTemplate.empty() ? QStringLiteral("SN{0000}")
                                                    : Q(base_.serialTemplate));
  const QString store = settings_ != nullptr ? settings_->ResultsStore() : QString();
  store_->setText(!store.isEmpty() ? store : Q(base_.resultsStore));
  // The station, calibration and serial source are not among the remembered settings, so they
  // start from base_ each time, the station with the host name as its fallback.
  station_->setText(Q(base_.station.empty() ? HostName() : base_.station));
  calibrate_->setChecked(base_.calibrate);
  // fromTemplate_ is already checked, so only a true value changes anything here.
  fromScanner_->setChecked(base_.scanner);
  template_->setEnabled(!base_.scanner);
  resize(760, 560);
}

void ProductionPage::BuildTiles(size_t count) {
  // Poll calls this when the number of sites changes. Deleting a frame also takes it out of the
  // grid. The new tiles are blank and are filled later in the same poll.
  for (const auto& t : tiles_) delete t->frame;
  tiles_.clear();
  // One kit: one large tile; more: up to four a row.
  const int columns = count <= 3 ? std::max<int>(1, static_cast<int>(count)) : count == 4 ? 2 : 4;
  const bool large = count <= 1;
  for (size_t i = 0; i < count; ++i) {
    auto tile = std::make_unique<Tile>();
    tile->frame = new QFrame(this);
    // Poll uses this name in its style sheet. The labels are QFrames as well, so a rule for QFrame
    // alone would draw the tile's border around each of them.
    tile->frame->setObjectName(QStringLiteral("Tile%1").arg(i + 1));
    tile->frame->setFrameShape(QFrame::StyledPanel);
    tile->frame->setMinimumSize(large ? QSize(480, 260) : QSize(220, 170));
    auto* v = new QVBoxLayout(tile->frame);
    tile->heading = new QLabel(tile->frame);
    tile->heading->setObjectName(QStringLiteral("Heading"));
    QFont headingFont = tile->heading->font();
    headingFont.setPixelSize(large ? 20 : 15);
    headingFont.setBold(true);
    tile->heading->setFont(headingFont);
    v->addWidget(tile->heading);
    auto* row = new QHBoxLayout;
    tile->icon = new QLabel(tile->frame);
    tile->icon->setObjectName(QStringLiteral("Icon"));
    const int iconSize = large ? 72 : 44;
    tile->icon->setFixedSize(iconSize, iconSize);
    tile->icon->setAlignment(Qt::AlignCenter);
    row->addWidget(tile->icon);
    tile->word = new QLabel(tile->frame);
    tile->word->setObjectName(QStringLiteral("Word"));
    QFont wordFont = tile->word->font();
    wordFont.setPixelSize(large ? 72 : 40);
    wordFont.setBold(true);
    tile->word->setFont(wordFont);
    row->addWidget(tile->word, 1);
    v->addLayout(row);
    // Goes through pointers to the two members, so each new label lands in the tile while both get
    // the same set-up.
    for (QLabel** l : {&tile->detail, &tile->serial}) {
      *l = new QLabel(tile->frame);
      (*l)->setWordWrap(true);
      (*l)->setTextFormat(Qt::PlainText);
      QFont f = (*l)->font();
      f.setPixelSize(large ? 20 : 14);
      (*l)->setFont(f);
      v->addWidget(*l);
    }
    tile->detail->setObjectName(QStringLiteral("Detail"));
    tile->serial->setObjectName(QStringLiteral("Serial"));
    v->addStretch(1);
    const int n = static_cast<int>(i);
    // Fills the grid row by row. Four sites use 2 columns, so the last (n = 3) sits in row 1,
    // column 1; with six sites and 4 columns, n = 5 lands in that same cell.
    tilesGrid_->addWidget(tile->frame, n / columns, n % columns);
    tiles_.push_back(std::move(tile));
  }
}

void ProductionPage::FollowLanguage() {
  const int language = Language();
  // Poll calls this each time, so an unchanged language has to cost nothing. Only the fixed texts
  // are set here; Poll makes those of the tiles and counters anew itself.
  if (language == shownLanguage_) return;
  shownLanguage_ = language;
  const auto tr = [language](const char* en, const char* it) {
    return InLanguage(language, en, it);
  };
  setWindowTitle(tr("Production run", "Produzione"));
  setLabel_->setText(tr("&Set file:", "&File del set:"));
  browse_->setText(tr("&Browse…", "S&foglia…"));
  calibrate_->setText(tr("&Calibrate each unit", "&Calibra ogni unità"));
  serialLabel_->setText(tr("Serial numbers:", "Matricole:"));
  fromTemplate_->setText(tr("From the &template", "Dal &modello"));
  fromScanner_->setText(tr("S&canned", "Da &lettore"));
  storeLabel_->setText(tr("&Results store:", "Archivio &risultati:"));
  store_->setPlaceholderText(tr("file, sqlite:PATH or postgresql://… (empty: none)",
                                "file, sqlite:PERCORSO o postgresql://… (vuoto: nessuno)"));
  stationLabel_->setText(tr("S&tation:", "S&tazione:"));
  start_->setText(tr("Start", "Avvia"));
  stop_->setText(tr("Stop after unit", "Ferma dopo l'unità"));
  scanLabel_->setText(tr("Sc&an serial:", "&Leggi matricola:"));
  scan_->setPlaceholderText(tr("scan, then Enter", "leggere, poi Invio"));
  // The message is kept in both languages, so the one on show is translated with the rest.
  ShowMessage(message_, messageProblem_);
}

// Keeps the Reason and not just the text shown: FollowLanguage needs it to switch languages, and
// RunStep takes the English part for its error.
void ProductionPage::ShowMessage(const Reason& why, bool problem) {
  message_ = why;
  messageProblem_ = problem;
  messageLine_->setText(Q(why.In(Language())));
  // Dark red on the window's grey: readable, and the text says what went wrong by itself.
  messageLine_->setStyleSheet(problem ? QStringLiteral("color: #8B0000; font-weight: bold;")
                                      : QString());
}

void ProductionPage::ChooseSetFile() {
  const QString folder = FolderOf(setFile_->text());
  const QString path = prompt_(InLanguage(Language(), "Set file", "File del set"), folder);
  // A cancelled dialog leaves the field as it was.
  if (!path.isEmpty()) setFile_->setText(path);
}

ProductionSetup ProductionPage::SetupFromFields() const {
  // Starts from base_, so that what has no field on the page, such as the driver, family,
  // simulated kits and log file, reaches the engine unchanged.
  ProductionSetup s = base_;
  s.setFile = setFile_->text().trimmed().toStdString();
  s.calibrate = calibrate_->isChecked();
  s.scanner = fromScanner_->isChecked();
  s.serialTemplate = template_->text().trimmed().toStdString();
  s.resultsStore = store_->text().trimmed().toStdString();
  s.station = station_->text().trimmed().toStdString();
  // The units' steps and reasons are in the window's language, as encoder-cli --lang gives them.
  s.lang = InItalian(st_) ? "IT" : "EN";
  return s;
}

void ProductionPage::Remember(const ProductionSetup& s) {
  if (settings_ == nullptr) return;
  settings_->SetProductionSetFile(Q(s.setFile));
  settings_->SetSerialTemplate(Q(s.serialTemplate));
  settings_->SetResultsStore(Q(s.resultsStore));
  settings_->Sync();
}

bool ProductionPage::StartRun() {
  if (Running()) return false;
  const ProductionSetup s = SetupFromFields();
  Reason why;
  // What can be found wrong in the fields is told before any unit is touched.
  if (s.setFile.empty() && !s.calibrate) {
    why = {"Choose the set file to apply, or calibration",
           "Scegliere il file del set da applicare, o la calibrazione"};
  } else if (!s.setFile.empty()) {
    const Result<production::ParameterSet> set = production::LoadSetFile(s.setFile);
    if (!set) {
      why = {"The set file cannot be used: " + set.Why().en,
             "Il file del set non è utilizzabile: " + set.Why().it};
    }
  }
  if (why.Empty() && !s.scanner) {
    const Result<production::SerialTemplate> t = production::ParseSerialTemplate(s.serialTemplate);
    if (!t) why = {"Serial template: " + t.Why().en, "Modello di matricola: " + t.Why().it};
  }
  if (why.Empty()) {
    if (beforeRun) beforeRun();
    if (const Result<> started = engine_->Start(s); !started) {
      if (afterRun) afterRun();
      why = started.Why().Empty() ? Reason{"The run did not start", "La produzione non è partita"}
                                  : started.Why();
    }
  }
  if (!why.Empty()) {
    ShowMessage(why, true);
    return false;
  }
  Remember(s);
  ShowMessage(s.scanner ? Reason{"Running: scan each unit's serial, then Enter",
                                 "In corso: leggere la matricola di ogni unità, poi Invio"}
                        : Reason{"Running: attach the units; each site detects its unit",
                                 "In corso: collegare le unità; ogni postazione rileva la sua"},
              false);
  Poll();
  // The scanner types into the scan field: it has the focus (enabled by the poll).
  if (s.scanner) scan_->setFocus();
  return true;
}

void ProductionPage::StopAfterUnit() {
  if (!Running()) return;
  // Only asks and returns at once. Running stays true while units are being finished, and the
  // message that the run has ended comes from Poll.
  engine_->RequestStop();
  ShowMessage({"Stopping: every site finishes the unit it works on",
               "Arresto: ogni postazione finisce l'unità in corso"},
              false);
}

void ProductionPage::SubmitScan() {
  const std::string serial = scan_->text().trimmed().toStdString();
  scan_->clear();
  if (serial.empty() || !Running()) return;
  const Result<> taken = engine_->Submit(serial);
  const Reason& why = taken.Why();
  if (taken) {
    ShowMessage({"Serial " + serial + " handed to the free site",
                 "Matricola " + serial + " passata alla postazione libera"},
                false);
  } else {
    ShowMessage({"Serial " + serial + " not taken: " + why.en,
                 "Matricola " + serial + " non presa: " + why.In(1)},
                true);
  }
}

bool ProductionPage::Running() const {
  return engine_->Running();
}

void ProductionPage::Poll() {
  FollowLanguage();
  // Read before the sites and counters, so that when it is false they are those of the finished
  // run. A run that ends between the two reads is dealt with by the next poll.
  const bool running = engine_->Running();
  const std::vector<SiteView> sites = engine_->Sites();
  if (tiles_.size() != sites.size()) BuildTiles(sites.size());
  const int language = Language();
  for (size_t i = 0; i < sites.size(); ++i) {
    Tile& tile = *tiles_[i];
    const TileText t = TileTextOf(sites[i], language);
    // Leaves a label alone when its text is unchanged, which spares a new layout and repaint at
    // every tick.
    const auto set = [](QLabel* l, const QString& text) {
      if (l->text() != text) l->setText(text);
    };
    set(tile.heading, t.heading);
    set(tile.word, t.word);
    set(tile.detail, t.detail);
    set(tile.serial, t.serial);
    tile.serial->setVisible(!t.serial.isEmpty());
    if (tile.shownIcon != t.icon) {
      tile.shownIcon = t.icon;
      // Leaves 6 pixels free on each side: a label of 72 gets a picture of 60, one of 44 a picture
      // of 32. Half the label's width is the corner radius further down, 36 or 22, which makes the
      // white square a disc.
      const int side = tile.icon->width() - 12;
      tile.icon->setPixmap(t.icon.isEmpty() ? QPixmap() : QIcon(t.icon).pixmap(side, side));
    }
    // Comparing the background is enough: no two rows of kTileLooks share one, so the text colour
    // cannot change without it.
    if (tile.shownBackground != t.background) {
      tile.shownBackground = t.background;
      // The icon sits on a white disc, so it reads on every tile's colour.
      tile.frame->setStyleSheet(
          QStringLiteral("QFrame#%1 { background: %2; border: 2px solid %3; border-radius: 6px; }"
                         " QLabel { color: %3; background: transparent; }"
                         " QLabel#Icon { background: white; border-radius: %4px; }")
              .arg(tile.frame->objectName(), t.background.name(), t.foreground.name())
              .arg(tile.icon->width() / 2));
    }
  }
  const QString counters = CountersText(engine_->Counters(), language);
  if (counters_->text() != counters) counters_->setText(counters);
  // The set-up can be changed only between runs; the scanner field only takes serials in a run.
  // The fields stay readable during a run (read-only, not greyed): the operator sees what runs.
  for (QLineEdit* field : {setFile_, store_, station_, template_}) field->setReadOnly(running);
  for (QWidget* w : std::initializer_list<QWidget*>{browse_, calibrate_, fromTemplate_,
                                                    fromScanner_, start_}) {
    w->setEnabled(!running);
  }
  // Depends on the serial source alone, as a run makes the field read-only instead of disabling
  // it.
  template_->setEnabled(fromTemplate_->isChecked());
  stop_->setEnabled(running);
  // Usable only in a run that takes scanned serials.
  scan_->setEnabled(running && fromScanner_->isChecked());
  scanLabel_->setEnabled(scan_->isEnabled());
  // Catches the change from running to ended. It happens once for each run, because wasRunning_ is
  // brought up to date at the end of every poll.
  if (wasRunning_ && !running) {
    engine_->Join(0);
    if (afterRun) afterRun();
    ShowMessage({"The run has ended", "La produzione è terminata"}, false);
    start_->setFocus();
  }
  wasRunning_ = running;
}

Result<> ProductionPage::RunStep(const std::string& what, const QString& value) {
  if (what == "set-file") {
    setFile_->setText(value);
  } else if (what == "store") {
    store_->setText(value);
  } else if (what == "template") {
    template_->setText(value);
  } else if (what == "scanner") {
    fromScanner_->setChecked(true);
  } else if (what == "calibrate") {
    calibrate_->setChecked(true);
  } else if (what == "start") {
    if (!StartRun()) return Result<>::Fail(Reason("production:start: " + message_.en));
  } else if (what == "scan") {
    scan_->setText(value);
    SubmitScan();
  } else if (what == "stop") {
    StopAfterUnit();
  } else {
    return Result<>::Fail(Reason("bad production step '" + what + "'"));
  }
  return Done{};
}

void ProductionPage::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    // Never an abandoned unit: a run is asked to stop after its units; an idle page closes.
    if (Running()) {
      StopAfterUnit();
    } else {
      close();
    }
    return;
  }
  // A QPushButton outside a dialog answers to Space but not to Enter, so Enter is turned into a
  // click here. This covers the check box and radio buttons too, as they are also
  // QAbstractButtons. With the focus in a text field the key goes on to the base class.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        button != nullptr && button->isEnabled()) {
      button->animateClick();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void ProductionPage::closeEvent(QCloseEvent* event) {
  // Closing during a run stops it after the units under way: they are finished and recorded
  // (the menu shows the page again meanwhile), and the program's end waits for them. Refusing the
  // close would also refuse the application's quit.
  if (Running()) StopAfterUnit();
  // Closing only hides the window. The timer keeps running, so Poll still sees the run end, joins
  // the engine and calls afterRun.
  event->accept();
}

}  // namespace enc::qt
