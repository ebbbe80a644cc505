// The window's run log: one JSON line per operator action with its outcome, reason and log lines,
// in the user's state folder or the file --log names; a log that cannot be written does not stop
// the window.
#include "qt/window_log.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "connect/family.h"
#include "qt/logo_menu.h"
#include "qt/options.h"
#include "tests/qt/window_fixture.h"

namespace enc::test {
namespace {

using nlohmann::json;

// Reads the whole file again on each call. A file that cannot be opened gives an empty list, and a
// line that is not valid JSON throws, which fails the test.
std::vector<json> Entries(const std::string& path) {
  std::vector<json> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) entries.push_back(json::parse(line));
  return entries;
}

// XDG_STATE_HOME points at a folder of the test for as long as it lives.
struct StateHome {
  // The old value is read in the initialiser list, before the body overwrites the variable, so the
  // destructor can put it back.
  StateHome() : before(qgetenv("XDG_STATE_HOME")) {
    qputenv("XDG_STATE_HOME", dir.path().toUtf8());
  }
  ~StateHome() { qputenv("XDG_STATE_HOME", before); }
  // The day files the window wrote.
  QStringList DayFiles() const {
    // Only plain files with the day file's name pattern count, and a folder that was never made
    // gives an empty list.
    return QDir(dir.filePath("encoder-setup")).entryList({"encoder-setup-*.jsonl"}, QDir::Files);
  }
  QTemporaryDir dir;
  QByteArray before;
};

// An RF71 connected in English; the log opened as the window program opens it.
struct LoggedWindow : WindowBench {
  // The base class has built the window by now, and home exists before this body runs, so
  // OpenRunLog already sees the test's state folder. The log is opened before the set-up handlers
  // are posted, which lets a test show that posted work leaves no entry.
  explicit LoggedWindow(const std::string& logOption = {}) {
    opened = window->OpenRunLog(logOption);
    window->Post([&] { f.Image1.Click(); });
    window->Post([&] { f.Button1.Click(); });
    window->Post([&] { SelectCatalogueEntry(st, 1); });
    window->Post([&] { f.Button2.Click(); });
  }
  std::vector<json> Logged() const {
    const QStringList days = home.DayFiles();
    EXPECT_EQ(days.size(), 1);
    // Without a day file the test fails on the count above, and returning here avoids indexing an
    // empty list.
    if (days.isEmpty()) return {};
    return Entries(home.dir.filePath("encoder-setup/" + days[0]).toStdString());
  }
  StateHome home;  // made before the window opens its log
  bool opened = false;
};

// The entry must have a "lines" array, because operator[] on a const json object does not allow
// for a missing key.
bool HasLine(const json& entry, const std::string& source) {
  for (const json& line : entry["lines"]) {
    if (line["source"] == source) return true;
  }
  return false;
}

TEST(WindowRunLog, ReadingTheStatusAppendsItsOutcomeToTheDaysFile) {
  LoggedWindow b;
  ASSERT_TRUE(b.opened);
  EXPECT_TRUE(b.Logged().empty());  // scripted set-up is no operator action
  // A click on the widget counts as an operator action and is logged, unlike the handlers posted
  // during set-up.
  QTest::mouseClick(b.window->WidgetOf("Button4"), Qt::LeftButton);
  const std::vector<json> logged = b.Logged();
  ASSERT_EQ(logged.size(), 1u);
  const json& e = logged[0];
  EXPECT_EQ(e["program"], "encoder");
  EXPECT_EQ(e["family"], "rf71");
  EXPECT_EQ(e["action"], "Read status");
  EXPECT_EQ(e["control"], "Button4");
  EXPECT_EQ(e["outcome"], "ok");
  EXPECT_EQ(e["reason"], "");
  EXPECT_GT(e["seconds"].get<double>(), 0.0);
  EXPECT_TRUE(HasLine(e, "status")) << e.dump();
  EXPECT_FALSE(b.window->findChild<QLabel*>("StatusLine")->isVisible());
}

// The reason is the one the icon's tool tip gives; a kit that fails leaves its link log lines.
TEST(WindowRunLog, AFailingActionCarriesItsReason) {
  // The silent encoder fails a status read without link lines, while a kit that never echoes fails
  // its own set-up and leaves them.
  const struct {
    const char* control;
    const char* icon;
    bool linkLines;
    std::function<void(WindowBench&)> fault;
  } cases[] = {
      {"Button4", "Image14", false,
       [](WindowBench& b) { ASSERT_TRUE(b.bench.ApplyFault("silent")); }},
      {"Button1", "Image7", true, [](WindowBench& b) { b.bench.Kit().Faults().neverEcho = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    LoggedWindow b;
    // The fault comes after the set-up, so the kit and encoder are connected first and only the
    // click below meets it.
    c.fault(b);
    QTest::mouseClick(b.window->WidgetOf(c.control), Qt::LeftButton);
    const std::vector<json> logged = b.Logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["outcome"], "fail");
    const Image* icon = b.f.FindAs<Image>(c.icon, ControlKind::Image);
    // With an empty hint, the comparison below could pass without any reason having been given.
    ASSERT_FALSE(icon->Hint.Empty());
    EXPECT_EQ(logged[0]["reason"], icon->Hint.en);
    EXPECT_EQ(HasLine(logged[0], "link"), c.linkLines) << logged[0].dump();
  }
}

TEST(WindowRunLog, NumberFieldsListsAndBoxesAreActions) {
  LoggedWindow b;
  auto* resolution = b.Widget<QLineEdit>("Edit2");
  resolution->setFocus(Qt::OtherFocusReason);
  resolution->selectAll();
  // One Backspace on the selected text empties the field, so the digits that follow make up the
  // whole value.
  QTest::keyClick(resolution, Qt::Key_Backspace);
  QTest::keyClicks(resolution, "1024");
  QTest::keyClick(resolution, Qt::Key_Return);
  // Picks the other of entries 0 and 1: with 0 selected it sends 1, and with 1 it sends 0.
  // Choosing the entry already selected would run no handler and log nothing.
  emit b.Widget<QComboBox>("ComboBox3")->activated(1 - b.f.ComboBox3.ItemIndex());
  const std::vector<json> logged = b.Logged();
  ASSERT_GE(logged.size(), 2u);
  // The first entry is the one for Enter, so clearing the field and typing the digits logged
  // nothing before it.
  EXPECT_EQ(logged[0]["action"], "Resolution Enter: 1024");
  EXPECT_EQ(logged[0]["control"], "Edit2");
  EXPECT_EQ(logged[0]["outcome"], "ok") << logged[0].dump();
  // rfind with position 0 can match only at the start, so this is a prefix test; the chosen
  // entry's text after it is left open.
  EXPECT_EQ(logged[1]["action"].get<std::string>().rfind("Count direction = ", 0), 0u)
      << logged[1].dump();
  EXPECT_EQ(logged[1]["control"], "ComboBox3");
  EXPECT_EQ(logged[1]["outcome"], "ok") << logged[1].dump();
}

// People read the actions in the window's words and language; scripts find the control's design
// name in a field of its own. No design name is the action's words.
TEST(WindowRunLog, ActionsAreNamedInTheWindowsWordsAndLanguage) {
  // Image1 switches to English and Image15 to Italian. Button4 appears under both, so its action
  // must change with the language while its control name stays the same.
  const struct {
    const char* flag;
    const char* control;
    const char* action;
  } cases[] = {
      {"Image1", "Button4", "Read status"},
      {"Image15", "Button4", "Leggi stato"},
      {"Image1", "Image9", "Start the live position"},
      {"Image15", "Image9", "Avvia la posizione dal vivo"},
      {"Image15", "Button2", "Connetti encoder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    LoggedWindow b;
    // The set-up has already chosen English, so this click is what turns the window Italian; being
    // posted, it adds no entry.
    b.window->Post([&] { b.f.FindAs<Image>(c.flag, ControlKind::Image)->Click(); });
    QTest::mouseClick(b.window->WidgetOf(c.control), Qt::LeftButton);
    const std::vector<json> logged = b.Logged();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back()["action"], c.action) << logged.back().dump();
    EXPECT_EQ(logged.back()["control"], c.control);
    // The click may succeed or fail here, as the test is about names; only a conversion error is
    // ruled out.
    EXPECT_NE(logged.back()["outcome"], "conversion-error");
  }
}

// A failure's reason is logged in the window's language.
TEST(WindowRunLog, TheReasonSpeaksTheWindowsLanguage) {
  LoggedWindow b;
  b.window->Post([&] { b.f.Image15.Click(); });
  ASSERT_TRUE(b.bench.ApplyFault("silent"));
  QTest::mouseClick(b.window->WidgetOf("Button4"), Qt::LeftButton);
  const std::vector<json> logged = b.Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["outcome"], "fail");
  // Makes sure there is an Italian reason to compare with before the entry is checked against it.
  ASSERT_FALSE(b.f.Image14.Hint.it.empty());
  EXPECT_EQ(logged[0]["reason"], b.f.Image14.Hint.it);
}

TEST(WindowRunLog, TheLogOptionWritesToThatFileAlone) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("run.jsonl").toStdString();
  // The path goes through the real option parser, so the test covers the way from the command line
  // to the open log.
  const qt::ParsedOptions parsed = qt::ParseWindowOptions({"--log", file});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  LoggedWindow b(parsed.options.log);
  ASSERT_TRUE(b.opened);
  QTest::mouseClick(b.window->WidgetOf("Button4"), Qt::LeftButton);
  // Read directly from the named file, since Logged expects a day file and would fail without one.
  const std::vector<json> logged = Entries(file);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["action"], "Read status");
  EXPECT_TRUE(b.home.DayFiles().isEmpty());
  EXPECT_EQ(b.window->RunLog().Folder(), dir.path().toStdString());
}

TEST(WindowRunLog, TheMenusApplyIsLoggedWithItsReport) {
  LoggedWindow b;
  // The set lies beside the log's folder, not in it, so DayFiles does not pick it up.
  const QString set = b.home.dir.filePath("set.json");
  // Saving comes first because the apply below reads this file; both calls are given the path, so
  // no file dialog is needed.
  b.window->Menu().SaveTo(set);
  b.window->Menu().ApplyFrom(set);
  const std::vector<json> logged = b.Logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0]["action"], "menu: save parameter set " + set.toStdString());
  EXPECT_EQ(logged[0]["outcome"], "ok");
  EXPECT_EQ(logged[1]["action"], "menu: apply parameter set " + set.toStdString());
  EXPECT_EQ(logged[1]["outcome"], "ok") << logged[1].dump();
  // An empty report would let the loop below pass without checking a single row.
  ASSERT_FALSE(logged[1]["report"].empty());
  for (const json& row : logged[1]["report"]) EXPECT_TRUE(row["ok"].get<bool>()) << row.dump();
}

TEST(WindowRunLog, ARunGetsAnEntryWhenItEnds) {
  LoggedWindow b;
  // Switching Timer3 on and then off stands for a whole run; the single entry belongs to its end,
  // not to the posted handlers.
  b.window->Post([&] { b.f.Timer3.SetEnabled(true); });
  b.window->Post([&] {
    // The reason, in English and Italian, is set before the timer goes off, so it is there when
    // the entry is written. The window is in English, so the first text is logged.
    b.st.service.RunFailure = {"the configuration is wrong", "configurazione errata"};
    b.f.Timer3.SetEnabled(false);
  });
  const std::vector<json> logged = b.Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["action"], "configuration run ended");
  EXPECT_EQ(logged[0]["outcome"], "fail");
  EXPECT_EQ(logged[0]["reason"], "the configuration is wrong");
}

// The window goes on; the foot says why nothing is logged, until a failed icon needs the line.
TEST(WindowRunLog, ALogThatCannotBeOpenedSaysSoAtTheFoot) {
  QTemporaryDir dir;
  // The parent folders do not exist, so the file cannot be opened there.
  const std::string file = dir.filePath("no/such/folder/run.jsonl").toStdString();
  LoggedWindow b(file);
  EXPECT_FALSE(b.opened);
  auto* foot = b.window->findChild<QLabel*>("StatusLine");
  ASSERT_NE(foot, nullptr);
  EXPECT_TRUE(foot->isVisible());
  EXPECT_TRUE(foot->toolTip().startsWith("Run log not written: ")) << foot->toolTip().toStdString();
  EXPECT_NE(foot->toolTip().indexOf(QString::fromStdString(file)), -1);
  // The set-up still connected the encoder, which shows that a missing log does not stop the
  // window's work.
  EXPECT_EQ(b.f.Image8.Pic, Picture::Ok);

  ASSERT_TRUE(b.bench.ApplyFault("silent"));
  QTest::mouseClick(b.window->WidgetOf("Button4"), Qt::LeftButton);
  // The failed read takes the foot over from the log message, with the same text as the icon's
  // hint.
  EXPECT_EQ(foot->toolTip().toStdString(), b.f.Image14.Hint.en);
}

}  // namespace
}  // namespace enc::test
