// The menu on the header's logo, driven offscreen as the operator drives it: the file dialogs are
// replaced by a hook that names the file.
#include "qt/logo_menu.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <fstream>

#include "app/version.h"
#include "connect/family.h"
#include "production/apply_set.h"
#include "production/set_file.h"
#include "qt/window_settings.h"
#include "tests/qt/window_fixture.h"

namespace enc::test {
namespace {

using production::ApplyOutcome;
using production::VerifyRow;

// A window with an RF71 connected, in English, whose file dialogs answer `path`.
struct MenuBench : WindowBench {
  // The language is chosen first because the tests compare English texts, and the encoder is
  // connected before any menu entry is picked, since saving and applying are disabled without one.
  // Each step goes through Post, one at a time.
  MenuBench() {
    window->Post([&] { f.Image1.Click(); });
    window->Post([&] { f.Button1.Click(); });
    window->Post([&] { SelectCatalogueEntry(st, 1); });
    window->Post([&] { f.Button2.Click(); });
    // The hook reads `path` when a dialog would open, not now, so a test can change the path
    // between picks. It holds `this`, so the bench must stay where it was built.
    menu().SetPathPrompt([this](bool save, const QString& title, const QString& filter) {
      prompts.push_back({save, title, filter});
      return path;
    });
  }
  qt::LogoMenu& menu() const { return window->Menu(); }
  // Opens the menu with a click on the logo and picks an entry.
  void Pick(const char* entry, Qt::MouseButton button = Qt::LeftButton) {
    // Either mouse button opens the menu; tests pass the right one to cover that.
    QTest::mouseClick(menu().Logo(), button);
    QMenu* m = menu().Menu();
    // A failed ASSERT leaves only this function, not the calling test, so later checks in the test
    // still run and may fail as a consequence.
    ASSERT_TRUE(m->isVisible());
    auto* action = m->findChild<QAction*>(entry);
    ASSERT_NE(action, nullptr) << entry;
    // Triggering a disabled action does nothing at all, so without this check a disabled entry
    // would show up later as a puzzling missing result.
    ASSERT_TRUE(action->isEnabled()) << entry;
    action->trigger();
    // Triggering from code does not close the popup as a click would, and the next Pick needs to
    // open it afresh.
    m->close();
  }
  // Reads the set from the encoder and gives it as JSON, so that it can be compared as text with a
  // saved file. If reading fails, the failure is recorded and an empty set is used in place of the
  // missing value.
  std::string Held() {
    const Result<production::ParameterSet> held = production::ReadHeld(st);
    EXPECT_TRUE(held) << held.Why().en;
    return production::ToJson(held ? *held : production::ParameterSet{});
  }
  // Gives an empty string when there is no file at `path`.
  std::string FileText() const {
    std::ifstream in(path.toStdString());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The hook fills this by position, so the order of the fields matters.
  struct Prompt {
    bool save;
    QString title;
    QString filter;
  };
  QTemporaryDir dir;
  // Built from `dir`, so it must be declared after it. The name already ends in .json, so saving
  // writes to exactly this path.
  QString path = dir.filePath("set.json");
  std::vector<Prompt> prompts;
};

// Each cell must have an item: an empty cell of a QTableWidget gives null here.
QStringList Row(const QTableWidget* table, int r) {
  QStringList cells;
  for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
  return cells;
}

// The logo is the banner's picture: the spot over it leaves every control where it was.
TEST(LogoMenu, SitsOverTheBannersLogoWithoutMovingAControl) {
  WindowBench b;
  QWidget* logo = b.window->Menu().Logo();
  EXPECT_TRUE(logo->isVisible());
  EXPECT_TRUE(b.window->WidgetOf("Rectangle1")->geometry().contains(logo->geometry()));
  // The logo must be the topmost widget at its centre, or clicks would land on the banner beneath
  // it.
  EXPECT_EQ(b.window->childAt(logo->geometry().center()), logo);
  for (const char* name : {"Image1", "Image15", "Label1", "ComboBox2"}) {
    EXPECT_FALSE(logo->geometry().intersects(b.window->WidgetOf(name)->geometry())) << name;
  }
}

TEST(LogoMenu, SaveAndApplyNeedAConnectedEncoder) {
  WindowBench b;
  // The fault has to be in place before Button2 is clicked; the ASSERT below confirms that no
  // encoder was found, on which the rest depends.
  ASSERT_TRUE(b.bench.ApplyFault("no-device"));
  b.window->Post([&] { b.f.Image1.Click(); });
  b.window->Post([&] { b.f.Button2.Click(); });
  ASSERT_FALSE(b.st.enc.EncoderPresent);
  QTest::mouseClick(b.window->Menu().Logo(), Qt::RightButton);
  QMenu* m = b.window->Menu().Menu();
  ASSERT_TRUE(m->isVisible());
  for (const char* entry : {"SaveSet", "ApplySet"}) {
    auto* a = m->findChild<QAction*>(entry);
    EXPECT_FALSE(a->isEnabled()) << entry;
    // A disabled entry says why in its tip.
    EXPECT_EQ(a->toolTip(), "No encoder is connected");
  }
  EXPECT_TRUE(m->findChild<QAction*>("OpenLogFolder")->isEnabled());
  EXPECT_TRUE(m->findChild<QAction*>("About")->isEnabled());
  m->close();
  // Asked all the same (a script): the reason, no file.
  QTemporaryDir dir;
  // This goes around the disabled menu entry, so SaveTo must check for an encoder itself.
  b.window->Menu().SaveTo(dir.filePath("none.json"));
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errorTitles[0], "Parameter set not saved");
  EXPECT_EQ(b.errors[0], "no encoder is connected");
  EXPECT_FALSE(QFile::exists(dir.filePath("none.json")));
}

TEST(LogoMenu, SavesTheSetTheEncoderHolds) {
  MenuBench b;
  b.Pick("SaveSet");
  ASSERT_EQ(b.prompts.size(), 1u);
  EXPECT_TRUE(b.prompts[0].save);
  EXPECT_EQ(b.prompts[0].filter, "Parameter set (*.json)");
  EXPECT_TRUE(b.errors.empty());
  // The file must match the encoder's set character for character, and then load through the
  // normal reader, so saving and loading agree on the format.
  EXPECT_EQ(b.FileText(), b.Held());
  const Result<production::ParameterSet> saved = production::LoadSetFile(b.path.toStdString());
  ASSERT_TRUE(saved) << saved.Why().en;
  EXPECT_EQ(saved->family, "rf71");
}

TEST(LogoMenu, AppliesASetAndShowsTheVerifyReport) {
  MenuBench b;
  b.Pick("SaveSet");
  const std::string saved = b.FileText();
  // The operator changes two parameters on the encoder.
  auto* direction = b.Widget<QComboBox>("ComboBox3");
  auto* index = b.Widget<QComboBox>("ComboBox4");
  const int wantedDirection = b.f.ComboBox3.ItemIndex();
  // Sending `activated` stands in for the operator's choice, because setting the index from code
  // does not send it. The signal alone does not move the box. 1 minus the index swaps 0 and 1, so
  // it suits only boxes with two entries.
  emit direction->activated(1 - wantedDirection);
  emit index->activated(1 - b.f.ComboBox4.ItemIndex());
  // Without a real difference here, an apply that wrote nothing would pass all the checks below.
  ASSERT_NE(b.Held(), saved);

  // The path is unchanged, so this applies the file saved above.
  b.Pick("ApplySet", Qt::RightButton);
  ASSERT_EQ(b.prompts.size(), 2u);
  EXPECT_FALSE(b.prompts[1].save);
  EXPECT_TRUE(b.errors.empty());
  QDialog* report = b.menu().Report();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  EXPECT_EQ(report->windowTitle(), "Verify report");
  auto* table = report->findChild<QTableWidget*>("VerifyTable");
  ASSERT_NE(table, nullptr);
  ASSERT_GT(table->rowCount(), 0);
  EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Held");
  for (int r = 0; r < table->rowCount(); ++r) {
    const QStringList row = Row(table, r);
    EXPECT_EQ(row[3], QString::fromUtf8("✓")) << row.join(" | ").toStdString();
    // Columns are parameter, wanted, held and mark. Wanted and held are compared as well, so a
    // tick cannot hide a difference.
    EXPECT_EQ(row[1], row[2]);
  }
  EXPECT_EQ(report->findChild<QLabel*>("VerifySummary")->text(),
            QString("All %1 parameters verified: OK.").arg(table->rowCount()));
  // The encoder holds the set, and the page shows it.
  EXPECT_EQ(b.Held(), saved);
  // The encoder and the page are separate: a set written without refreshing the page would leave
  // the operator's changed choice on screen.
  EXPECT_EQ(direction->currentIndex(), wantedDirection);
}

TEST(LogoMenu, ABadFileIsRefusedNamingTheKeyWithNothingWritten) {
  MenuBench b;
  {
    std::ofstream out(b.path.toStdString());
    // Format, version and family are those of a normal set for this encoder; `colour` is the key
    // the error has to name.
    out << R"({"format": "encoder-parameter-set", "version": 1, "family": "rf71", "colour": 1})";
  }
  // Connecting may have left entries in the trace, so it is emptied for the count below to cover
  // only the apply.
  b.st.trace.entries.clear();
  b.Pick("ApplySet");
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errorTitles[0], "Parameter set not applied");
  EXPECT_NE(b.errors[0].indexOf("colour"), -1) << b.errors[0].toStdString();
  EXPECT_EQ(b.menu().Report(), nullptr);
  // rfind with position 0 matches only at the start, so this counts operations whose name begins
  // with "write".
  EXPECT_EQ(std::count_if(b.st.trace.entries.begin(), b.st.trace.entries.end(),
                          [](const TraceEntry& e) { return e.operation.rfind("write", 0) == 0; }),
            0);
}

TEST(LogoMenu, ItalianAfterALanguageSwitch) {
  MenuBench b;
  QTest::mouseClick(b.window->WidgetOf("Image15"), Qt::LeftButton);
  QTest::mouseClick(b.menu().Logo(), Qt::LeftButton);
  QStringList texts;
  for (QAction* a : b.menu().Menu()->actions()) {
    // Separators are actions too, with no text to compare.
    if (!a->isSeparator()) texts << a->text();
  }
  // Closed here because Pick opens the menu again with its own click on the logo.
  b.menu().Menu()->close();
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Salva set di parametri…"),
                                QString::fromUtf8("Applica set di parametri…"),
                                QString::fromUtf8("Produzione…"), "Apri cartella log",
                                "Informazioni"}));
  // Entries are found by object name, which stays the same in both languages.
  b.Pick("SaveSet");
  EXPECT_EQ(b.prompts.back().title, "Salva set di parametri");
  // Applies the file saved just before, so the report is one of success and its summary starts
  // with "Tutti i".
  b.Pick("ApplySet");
  QDialog* report = b.menu().Report();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->windowTitle(), "Rapporto di verifica");
  EXPECT_EQ(report->findChild<QTableWidget*>("VerifyTable")->horizontalHeaderItem(0)->text(),
            "Parametro");
  EXPECT_TRUE(report->findChild<QLabel*>("VerifySummary")->text().startsWith("Tutti i"));

  b.Pick("About");
  // The box is looked up after Pick has returned, so About must not block until it is dismissed.
  auto* about = b.window->findChild<QMessageBox*>("About");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "Informazioni");
  // The version text comes from the same function the program uses, so a new version does not
  // break the test.
  EXPECT_NE(about->text().indexOf(QString::fromStdString(VersionLine("encoder"))), -1);
  EXPECT_NE(about->text().indexOf("MIT"), -1);
}

TEST(LogoMenu, OpenLogFolderMakesItFirst) {
  QTemporaryDir state;
  const QByteArray before = qgetenv("XDG_STATE_HOME");
  // Set before the window exists, so that nothing uses the real state folder. The inner block ends
  // the bench before the variable is put back.
  qputenv("XDG_STATE_HOME", state.path().toUtf8());
  {
    MenuBench b;
    std::vector<QUrl> opened;
    // Records the address in place of starting a file manager; returning true counts as opened, so
    // no error may appear.
    b.menu().SetUrlOpener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    b.Pick("OpenLogFolder");
    const QString folder = state.filePath("encoder-setup");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder));
    // The temporary folder starts empty, so this one must have been made during the test.
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(b.errors.empty());
  }
  qputenv("XDG_STATE_HOME", before);
}

ApplyOutcome Outcome(bool ok, std::string reason, std::vector<VerifyRow> rows) {
  ApplyOutcome out;
  out.ok = ok;
  out.reason = std::move(reason);
  out.report = std::move(rows);
  return out;
}

TEST(VerifyReport, RowsAndSummaryInBothLanguages) {
  const VerifyRow good{"direction", "standard", "standard", true};
  const VerifyRow bad{"resolution", "2000", "1024", false};
  // The summary has three forms. When all is well it gives the number of rows. When rows differ it
  // counts them, here 1 of 2, and adds the reason. When the apply failed although no row differs,
  // it gives the reason alone. Reasons stay in English even in the Italian text.
  const struct {
    ApplyOutcome out;
    int language;
    const char* summary;
  } cases[] = {
      {Outcome(true, "", {good, good}), 0, "All 2 parameters verified: OK."},
      {Outcome(true, "", {good, good}), 1, "Tutti i 2 parametri verificati: OK."},
      {Outcome(false, "verify: resolution wanted 2000, held 1024", {bad, good}), 0,
       "1 of 2 parameters differ: verify: resolution wanted 2000, held 1024"},
      {Outcome(false, "verify: resolution wanted 2000, held 1024", {bad, good}), 1,
       "Parametri diversi: 1 su 2: verify: resolution wanted 2000, held 1024"},
      {Outcome(false, "speed: Image18 is disabled", {good}), 0,
       "Failed: speed: Image18 is disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    const qt::ReportText t = qt::ReportDialogText(c.out, c.language);
    EXPECT_EQ(t.summary.toStdString(), c.summary);
    ASSERT_EQ(t.rows.size(), c.out.report.size());
    // Rows keep the order of the outcome's report, and failed rows are not moved to the top.
    for (size_t i = 0; i < t.rows.size(); ++i) {
      const VerifyRow& r = c.out.report[i];
      EXPECT_EQ(t.rows[i],
                (QStringList{QString::fromStdString(r.parameter), QString::fromStdString(r.wanted),
                             QString::fromStdString(r.held), QString::fromUtf8(r.ok ? "✓" : "✗")}));
    }
    EXPECT_EQ(t.headers.size(), 4);
  }
}

// A set saved under a bare name gets ".json", so the Apply dialog's filter shows it; a name with
// an extension keeps it; the Apply dialog also offers every file.
TEST(LogoMenu, SavedNamesGetJsonAndApplyOffersAllFiles) {
  // The dot in "v1.2/line" belongs to the folder, so the name still counts as bare and gets the
  // suffix. "line-7.set" shows that an extension other than .json is left alone.
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {
      {"line-7", "line-7.json"},
      {"line-7.json", "line-7.json"},
      {"line-7.set", "line-7.set"},
      {"v1.2/line", "v1.2/line.json"},
  };
  for (const auto& c : cases) {
    MenuBench b;
    // The folder must exist, or the last case would fail for a reason unrelated to the suffix.
    ASSERT_TRUE(QDir(b.dir.path()).mkpath("v1.2"));
    b.path = b.dir.filePath(c.typed);
    b.Pick("SaveSet");
    EXPECT_TRUE(b.errors.empty()) << c.typed;
    EXPECT_TRUE(QFile::exists(b.dir.filePath(c.written))) << c.typed;
    // When the name was completed, nothing may be left under the name as typed.
    if (QString(c.typed) != QString(c.written)) {
      EXPECT_FALSE(QFile::exists(b.dir.filePath(c.typed))) << c.typed;
    }
  }
  // An empty name is what a cancelled dialog gives; with a suffix it would become a file called
  // ".json".
  EXPECT_EQ(qt::WithSetSuffix(""), "");
  // This bench has saved nothing, so there is no set to apply; only the filter given to the dialog
  // is checked.
  MenuBench b;
  b.Pick("ApplySet");
  EXPECT_EQ(b.prompts.back().filter, "Parameter set (*.json);;All files (*)");
  QTest::mouseClick(b.window->WidgetOf("Image15"), Qt::LeftButton);
  b.Pick("ApplySet");
  EXPECT_EQ(b.prompts.back().filter, "Set di parametri (*.json);;Tutti i file (*)");
}

// Ctrl+S and Ctrl+O from anywhere in the window save and apply a set, as the menu does, and the
// folder chosen is where the next dialog starts.
TEST(LogoMenu, KeyboardSavesAndAppliesASetAndTheFolderIsKept) {
  MenuBench b;
  QTemporaryDir config;
  qt::WindowSettings settings(config.filePath("encoder.conf"));
  b.window->SetSettings(&settings);
  // The keys go to an edit field, so the shortcuts must work while the operator is typing there.
  QWidget* field = b.window->WidgetOf("Edit2");
  QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(b.prompts.size(), 1u);
  EXPECT_TRUE(b.prompts[0].save);
  EXPECT_TRUE(QFile::exists(b.path));
  // The folder of the file chosen is kept, not the file itself.
  EXPECT_EQ(settings.SetFolder(), QDir(b.dir.path()).absolutePath());
  QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(b.prompts.size(), 2u);
  EXPECT_FALSE(b.prompts[1].save);
  ASSERT_NE(b.menu().Report(), nullptr);
  EXPECT_TRUE(b.errors.empty());
}

TEST(LogoMenu, KeyboardAsksNothingWithoutAnEncoder) {
  WindowBench b;
  ASSERT_TRUE(b.bench.ApplyFault("no-device"));
  b.window->Post([&] { b.f.Button2.Click(); });
  ASSERT_FALSE(b.st.enc.EncoderPresent);
  int prompts = 0;
  // Counts the questions and answers as a cancelled dialog would. A count of 0 shows that the
  // shortcuts check for an encoder before asking for a file.
  b.window->Menu().SetPathPrompt([&](bool, const QString&, const QString&) {
    ++prompts;
    return QString();
  });
  QTest::keyClick(b.window.get(), Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(b.window.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(prompts, 0);
}

}  // namespace
}  // namespace enc::test
