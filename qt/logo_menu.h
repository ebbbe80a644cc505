// The menu on the header's logo: save the connected encoder's parameters as a set, apply a set
// with its verify report, the production run, open the run log's folder, about. The logo is part
// of the banner's picture, so a transparent spot over it takes the clicks and the page layout stays
// as it is.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "production/apply_set.h"
#include "qt/production_page.h"

class QMenu;
class QWidget;

namespace enc {
struct Station;
}

namespace enc::qt {

class FormWindow;
class WindowLog;

// The verify report as the dialog shows it, in the window's language (1 Italian).
struct ReportText {
  QString title;
  QStringList headers;            // parameter, wanted, held, ok
  std::vector<QStringList> rows;  // the ok column is ✓ or ✗
  QString summary;                // all OK, or how many differ and why
};
ReportText ReportDialogText(const production::ApplyOutcome& out, int language);

// A set file's name as saved: ".json" added when the name has no extension.
QString WithSetSuffix(const QString& path);

// Program name, version line and licence, in the window's language.
QString AboutText(const Station& st);

// The set the connected encoder holds, from a fresh readout, written to path. Runs handlers through
// the station's dispatcher: call it while no handler runs.
Result<> SaveSetTo(Station& st, const std::string& path);
// Loads the set and writes what differs, then verifies. A file that does not load or does not fit
// the encoder: not ok, its reason, an empty report, nothing written.
production::ApplyOutcome ApplySetFrom(Station& st, const std::string& path);

class LogoMenu : public QObject {
  Q_OBJECT
 public:
  LogoMenu(FormWindow& window, Station& st, WindowLog& log);

  // Asks for a file name (save or open); empty when the operator cancels. Qt's file dialogs unless
  // replaced.
  using PathPrompt = std::function<QString(bool save, const QString& title, const QString& filter)>;
  void SetPathPrompt(PathPrompt prompt) { prompt_ = std::move(prompt); }
  // Opens a folder in the desktop's file manager; QDesktopServices unless replaced.
  using UrlOpener = std::function<bool(const QUrl&)>;
  void SetUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

  // The spot over the logo that opens the menu.
  QWidget* Logo() const { return logo_; }
  // Places the spot over the banner's logo and gives it its tool tip; at every refresh.
  void Follow();
  // Shows the menu under the logo, its texts in the window's language.
  QMenu* Popup();
  QMenu* Menu() const { return menu_; }
  // The last verify report shown, while it is open.
  QDialog* Report() const { return report_; }

  // The entries as the menu and the keyboard (Ctrl+S, Ctrl+O) start them: ask for the file, then
  // save or apply. Nothing happens while no encoder is connected.
  void AskSave();
  void AskApply();

  // The entries' work once the file is known.
  void SaveTo(const QString& path);
  void ApplyFrom(const QString& path);
  void OpenLogFolder();
  void ShowAbout();

  // The kit and options production runs start with (the program's --simulate, --sim-kits, ...);
  // without them a run works on the real kits.
  void SetProductionBase(ProductionSetup base) { productionBase_ = std::move(base); }
  const ProductionSetup& ProductionBase() const { return productionBase_; }
  // Opens the production page (one for the window), raised; made with the engine given, else with
  // the shared run engine.
  ProductionPage* OpenProduction(std::unique_ptr<ProductionEngine> engine = nullptr);
  // The production page if it was ever opened, else null.
  ProductionPage* Production() const { return production_; }
  void OpenProductionPage() { OpenProduction(); }
  // A scripted step of the production page: "open", then its own steps (ProductionPage::RunStep).
  Result<> ProductionStep(const std::string& step);

 private:
  QString Tr(const char* english, const char* italian) const;
  bool EncoderConnected() const;
  void BuildMenu();
  // The folder of the last set file, remembered for the next dialog.
  void RememberFolder(const QString& path);
  void ShowReport(const production::ApplyOutcome& out);

  FormWindow& window_;
  Station& st_;
  WindowLog& log_;
  QWidget* logo_ = nullptr;
  QMenu* menu_ = nullptr;
  QPointer<QDialog> report_;
  QPointer<ProductionPage> production_;
  ProductionSetup productionBase_;
  PathPrompt prompt_;
  UrlOpener opener_;
};

}  // namespace enc::qt
