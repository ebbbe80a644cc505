#include "qt/logo_menu.h"

#include <QColor>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/version.h"
#include "connect/connect_kit.h"
#include "form/operator_words.h"
#include "form/station.h"
#include "kit/kit_link.h"
#include "production/set_file.h"
#include "qt/form_window.h"
#include "qt/window_log.h"
#include "qt/window_settings.h"
#include "rules/model_kind.h"

namespace enc::qt {

namespace {

// Where the logo sits in the banner's picture (its rings around (38, 35), 25 units wide).
const QRect kLogoInBanner(12, 9, 52, 52);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A transparent spot that hands left and right clicks on.
class LogoSpot : public QWidget {
 public:
  explicit LogoSpot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Logo"));
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onClick;

 protected:
  // The base handler is not called, so the press stays accepted: the spot then receives the
  // matching release, and the banner below sees neither.
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A click needs a press that began on the spot and a release still inside it; dragging off
    // before letting go cancels it.
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    // An unset onClick is skipped, since calling an empty std::function throws.
    if (click && onClick) onClick();
  }

 private:
  bool pressed_ = false;
};

}  // namespace

// Language 1 gives Italian, any other value English. Each row has four cells in the order of the
// headers, and ShowReport relies on the mark being the last one.
ReportText ReportDialogText(const production::ApplyOutcome& out, int language) {
  const bool it = language == 1;
  ReportText t;
  t.title = it ? QStringLiteral("Rapporto di verifica") : QStringLiteral("Verify report");
  t.headers = it ? QStringList{"Parametro", "Richiesto", "Letto", "OK"}
                 : QStringList{"Parameter", "Wanted", "Held", "OK"};
  int differ = 0;
  for (const production::VerifyRow& r : out.report) {
    t.rows.push_back({Q(r.parameter), Q(r.wanted), Q(r.held),
                      r.ok ? QStringLiteral("\u2713") : QStringLiteral("\u2717")});
    if (!r.ok) ++differ;
  }
  const int n = static_cast<int>(out.report.size());
  // Three endings: all verified, some rows differ, or a failure with no differing row, which
  // covers an empty report. With 12 rows of which 2 are not ok, the second gives "2 of 12
  // parameters differ:" and the reason.
  if (out.ok) {
    t.summary = it ? QStringLiteral("Tutti i %1 parametri verificati: OK.").arg(n)
                   : QStringLiteral("All %1 parameters verified: OK.").arg(n);
  } else if (differ > 0) {
    // The reason goes in last: put in earlier, a "%2" inside its text would be taken for a place
    // marker by the next arg.
    t.summary = (it ? QStringLiteral("Parametri diversi: %1 su %2: %3")
                    : QStringLiteral("%1 of %2 parameters differ: %3"))
                    .arg(differ)
                    .arg(n)
                    .arg(Q(out.reason));
  } else {
    t.summary =
        (it ? QStringLiteral("Non riuscito: %1") : QStringLiteral("Failed: %1")).arg(Q(out.reason));
  }
  return t;
}

// An empty path stays empty, so that AskSave can still tell a cancelled prompt. "line" becomes
// "line.json", "line.txt" is kept, and so is "v1.2", whose "2" counts as an extension.
QString WithSetSuffix(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  return path + QStringLiteral(".json");
}

QString AboutText(const Station& st) {
  const bool it = InItalian(st);
  return Q(st.form.Form1.Text) + QLatin1Char('\n') + Q(VersionLine("encoder")) + QLatin1Char('\n') +
         (it ? QStringLiteral("Software libero con licenza MIT.")
             : QStringLiteral("Free software under the MIT licence."));
}

Result<> SaveSetTo(Station& st, const std::string& path) {
  const Result<production::ParameterSet> held = production::ReadHeld(st);
  // A failed readout ends here with its own reason, before the file at path is touched.
  if (!held) return Result<>::Fail(held.Why());
  return production::SaveSetFile(path, *held);
}

production::ApplyOutcome ApplySetFrom(Station& st, const std::string& path) {
  const Result<production::ParameterSet> wanted = production::LoadSetFile(path);
  production::ApplyOutcome out;
  if (!wanted) {
    // Only the reason is filled in. The report stays empty, which is how ApplyFrom tells a refusal
    // from a failed verify.
    out.reason = wanted.Why().en;
    return out;
  }
  return production::ApplySet(st, *wanted, /*all=*/false);
}

// The window is the QObject parent, so it owns this menu object and deletes it. The spot has no
// place of its own until the first Follow.
LogoMenu::LogoMenu(FormWindow& window, Station& st, WindowLog& log)
    : QObject(&window), window_(window), st_(st), log_(log) {
  auto* spot = new LogoSpot(&window);
  spot->onClick = [this] { Popup(); };
  logo_ = spot;
  prompt_ = [this](bool save, const QString& title, const QString& filter) {
    // Looked up at each prompt, so a folder remembered by the last save or apply is used at once.
    // Without settings the folder is empty and Qt picks the start.
    const QString folder =
        window_.Settings() != nullptr ? window_.Settings()->SetFolder() : QString();
    return save ? QFileDialog::getSaveFileName(&window_, title, folder, filter)
                : QFileDialog::getOpenFileName(&window_, title, folder, filter);
  };
  opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  BuildMenu();
}

QString LogoMenu::Tr(const char* english, const char* italian) const {
  return QString::fromUtf8(InItalian(st_) ? italian : english);
}

bool LogoMenu::EncoderConnected() const {
  return Family(st_).Offered() && st_.enc.EncoderPresent;
}

// Runs at every refresh, so each property is set only when it differs; an unchanged banner costs
// no layout or repaint.
void LogoMenu::Follow() {
  const Control& banner = st_.form.Rectangle1;
  // The logo's place is relative to the banner: a banner at (10, 20) puts the 52 by 52 spot at
  // (22, 29).
  const QRect where = kLogoInBanner.translated(banner.Left, banner.Top);
  if (logo_->geometry() != where) logo_->setGeometry(where);
  const QString tip =
      Tr("Parameter sets, log folder, about", "Set di parametri, cartella log, informazioni");
  if (logo_->toolTip() != tip) logo_->setToolTip(tip);
  if (logo_->accessibleName() != tip) logo_->setAccessibleName(tip);
  // Equal values mean that spot and banner disagree. isHidden tells the spot's own state, whereas
  // isVisible would also be false while the whole window is hidden.
  if (logo_->isHidden() == banner.Showing()) logo_->setVisible(banner.Showing());
}

void LogoMenu::BuildMenu() {
  menu_ = new QMenu(&window_);
  menu_->setObjectName(QStringLiteral("LogoMenu"));
  // Qt menus show no tool tips by default; without this the reason for a greyed entry would not
  // appear.
  menu_->setToolTipsVisible(true);
  // Entries start without text because the language can change: Popup fills them in and finds them
  // by the object name given here. The wrapping lambda drops the checked flag that triggered
  // carries.
  const auto add = [this](const char* name, void (LogoMenu::*run)()) {
    QAction* a = menu_->addAction(QString());
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
  };
  add("SaveSet", &LogoMenu::AskSave);
  add("ApplySet", &LogoMenu::AskApply);
  menu_->addSeparator();
  add("ProductionRun", &LogoMenu::OpenProductionPage);
  add("OpenLogFolder", &LogoMenu::OpenLogFolder);
  add("About", &LogoMenu::ShowAbout);
}

QMenu* LogoMenu::Popup() {
  const bool connected = EncoderConnected();
  const QString why =
      connected ? QString() : Tr("No encoder is connected", "Nessun encoder connesso");
  // The names must match those in BuildMenu, since the action found by name is used without a null
  // check. The production run stays available with no encoder connected.
  const struct {
    const char* name;
    QString text;
    bool needsEncoder;
  } entries[] = {
      {"SaveSet", Tr("Save parameter set…", "Salva set di parametri…"), true},
      {"ApplySet", Tr("Apply parameter set…", "Applica set di parametri…"), true},
      {"ProductionRun", Tr("Production run…", "Produzione…"), false},
      {"OpenLogFolder", Tr("Open log folder", "Apri cartella log"), false},
      {"About", Tr("About", "Informazioni"), false},
  };
  for (const auto& e : entries) {
    auto* a = menu_->findChild<QAction*>(QLatin1String(e.name));
    a->setText(e.text);
    a->setEnabled(!e.needsEncoder || connected);
    a->setToolTip(e.needsEncoder ? why : QString());
  }
  // popup returns at once, unlike exec, so the caller gets the menu while it is open. It wants
  // screen coordinates, hence the mapping of the logo's lower left corner.
  menu_->popup(logo_->mapToGlobal(QPoint(0, logo_->height())));
  return menu_;
}

void LogoMenu::RememberFolder(const QString& path) {
  if (WindowSettings* settings = window_.Settings()) settings->SetSetFolder(FolderOf(path));
}

void LogoMenu::AskSave() {
  // Checked here as well as in Popup, because the keyboard shortcut does not pass through the
  // greyed menu entry.
  if (!EncoderConnected()) return;
  const QString path = WithSetSuffix(
      prompt_(true, Tr("Save parameter set", "Salva set di parametri"),
              Tr("Parameter set (*.json)", "Set di parametri (*.json)")));
  if (path.isEmpty()) return;
  // Remembered before the save runs, so the next dialog starts in this folder even if writing
  // fails.
  RememberFolder(path);
  SaveTo(path);
}

void LogoMenu::AskApply() {
  if (!EncoderConnected()) return;
  // A set saved elsewhere under another name is still reachable.
  const QString path = prompt_(false, Tr("Apply parameter set", "Applica set di parametri"),
                               Tr("Parameter set (*.json);;All files (*)",
                                  "Set di parametri (*.json);;Tutti i file (*)"));
  if (path.isEmpty()) return;
  RememberFolder(path);
  ApplyFrom(path);
}

// The readout and the writes run their own handlers one by one: a job of the window, not a handler.
void LogoMenu::SaveTo(const QString& path) {
  // The path is captured by value, so the job does not depend on the caller's string still being
  // there when it runs.
  window_.PostJob([this, path] {
    const std::string file = path.toStdString();
    log_.Begin("menu: save parameter set " + file);
    const Result<> saved = SaveSetTo(st_, file);
    const bool ok = saved.Ok();
    const std::string& error = InLanguage(st_, saved.Why());
    log_.End(ok ? "ok" : "fail", error, {{"file", file}});
    if (!ok)
      window_.ShowError(Tr("Parameter set not saved", "Set di parametri non salvato"), Q(error));
  });
}

void LogoMenu::ApplyFrom(const QString& path) {
  window_.PostJob([this, path] {
    const std::string file = path.toStdString();
    log_.Begin("menu: apply parameter set " + file);
    const production::ApplyOutcome out = ApplySetFrom(st_, file);
    // Not ok with an empty report means that nothing was verified, as when the file does not load:
    // logged as "refused" and shown as an error. Not ok with rows, say 3 of 20 differing, is a
    // "fail" and gets the report dialog, as a success does.
    const bool refused = !out.ok && out.report.empty();
    log_.End(out.ok    ? "ok"
             : refused ? "refused"
                       : "fail",
             out.reason,
             {{"file", file},
              {"written", out.written},
              {"report", production::VerifyReportJson(out.report)}});
    window_.Refresh();
    if (refused) {
      window_.ShowError(Tr("Parameter set not applied", "Set di parametri non applicato"),
                        Q(out.reason));
    } else {
      ShowReport(out);
    }
  });
}

void LogoMenu::ShowReport(const production::ApplyOutcome& out) {
  // One report at a time: the earlier one is closed first. Dialogs delete themselves on close, and
  // the QPointer turns null then, so a report the operator has closed is not touched again.
  if (report_) report_->close();
  const ReportText t = ReportDialogText(out, LanguageChoice(st_));
  auto* dialog = new QDialog(&window_);
  dialog->setObjectName(QStringLiteral("VerifyReport"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t.title);
  auto* table = new QTableWidget(static_cast<int>(t.rows.size()), 4, dialog);
  table->setObjectName(QStringLiteral("VerifyTable"));
  table->setHorizontalHeaderLabels(t.headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  for (int r = 0; r < table->rowCount(); ++r) {
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(t.rows[static_cast<size_t>(r)][c]);
      if (c == 3) {
        item->setTextAlignment(Qt::AlignCenter);
        // Rows of the text and of the outcome run in the same order, so r indexes both.
        const bool ok = out.report[static_cast<size_t>(r)].ok;
        item->setForeground(ok ? QColor(0x00, 0x80, 0x40) : QColor(0xB0, 0x00, 0x20));
      }
      table->setItem(r, c, item);
    }
  }
  table->resizeColumnsToContents();
  table->horizontalHeader()->setStretchLastSection(true);
  auto* summary = new QLabel(t.summary, dialog);
  summary->setObjectName(QStringLiteral("VerifySummary"));
  summary->setWordWrap(true);
  // A reason may contain angle brackets, which QLabel could otherwise take for rich text.
  summary->setTextFormat(Qt::PlainText);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  // The Close button has the reject role, so it arrives as rejected and not as accepted.
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(table);
  layout->addWidget(summary);
  layout->addWidget(buttons);
  // Grows by 30 per row up to ten: 3 rows give a height of 210, 10 or more give 420, and the table
  // scrolls beyond that.
  dialog->resize(560, 120 + 30 * std::min(table->rowCount(), 10));
  report_ = dialog;
  // open does not block, so the job that called this can end while the dialog is up. The dialog
  // holds copies of the texts and keeps no reference to the outcome.
  dialog->open();
}

void LogoMenu::OpenLogFolder() {
  const std::string folder = log_.Folder();
  const QString title = Tr("Open log folder", "Apri cartella log");
  if (folder.empty()) {
    window_.ShowError(title,
                      Tr("No folder for the run log: neither XDG_STATE_HOME nor HOME is set.",
                         "Nessuna cartella per il registro: né XDG_STATE_HOME né HOME sono "
                         "impostati."));
    return;
  }
  std::error_code ec;
  // Made first, so that the folder can be opened before a log was ever written. The error code is
  // tested, not the return value, which is also false for a folder that already exists.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    window_.ShowError(title, Q("cannot make the log folder " + folder + ": " + ec.message()));
    return;
  }
  if (!opener_(QUrl::fromLocalFile(Q(folder)))) {
    window_.ShowError(title, Q("no program opened " + folder));
  }
}

// The engine is used only when the page is made; one passed while a page exists is discarded.
ProductionPage* LogoMenu::OpenProduction(std::unique_ptr<ProductionEngine> engine) {
  if (production_ == nullptr) {
    // Works on a copy, so the log path filled in below does not change what ProductionBase
    // returns.
    ProductionSetup base = productionBase_;
    // The run's actions go to the window's run log, beside the operator's.
    if (base.logFile.empty()) base.logFile = log_.Path();
    production_ = new ProductionPage(st_, std::move(base), window_.Settings(), &window_,
                                     engine != nullptr ? std::move(engine) : MakeRunEngine());
    production_->setWindowIcon(window_.windowIcon());
    // With simulate set neither hook is installed, and the window keeps its own kit during a run.
    if (!productionBase_.simulate) {
      // A kit is opened by one program part at a time: the window lets go of the real kit while
      // the run's sites work on it, and takes it again after.
      production_->beforeRun = [this] { window_.Post([this] { KitCloseAll(st_.kit); }); };
      production_->afterRun = [this] { window_.Post([this] { ConnectKit(st_); }); };
    }
  }
  production_->show();
  // show alone does not bring a page forward that is already open behind another window.
  production_->raise();
  production_->activateWindow();
  return production_;
}

Result<> LogoMenu::ProductionStep(const std::string& step) {
  const size_t eq = step.find('=');
  const std::string what = step.substr(0, eq);
  const QString value = eq == std::string::npos ? QString() : Q(step.substr(eq + 1));
  if (what == "open") {
    if (OpenProduction() != nullptr) return Done{};
    return Result<>::Fail(Reason("bad step 'production:" + step + "'"));
  }
  if (production_ == nullptr) {
    return Result<>::Fail(Reason("step 'production:" + step + "' before 'production:open'"));
  }
  return production_->RunStep(what, value);
}

void LogoMenu::ShowAbout() {
  auto* box = new QMessageBox(QMessageBox::Information, Tr("About", "Informazioni"), AboutText(st_),
                              QMessageBox::Ok, &window_);
  box->setObjectName(QStringLiteral("About"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace enc::qt
