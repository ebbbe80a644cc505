#include "qt/program.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <regex>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/version.h"
#include "form/snapshot.h"
#include "qt/form_window.h"
#include "qt/model_widgets.h"
#include "connect/family.h"
#include "monitor/monitor.h"
#include "qt/logo_menu.h"
#include "qt/options.h"
#include "tests/qt/window_fixture.h"

namespace enc {
namespace {

// One command line and what parsing it must give. When ok is false the fields after it are
// placeholders that the test never reads.
struct OptionCase {
  std::vector<std::string> args;
  bool ok;
  bool simulate;
  // Expected catalogue index, 0 to 6. It is 1 when the arguments name no family, even without
  // simulation.
  int entry;
  const char* lang;
  const char* driver;
};

// Accepted rows cover both spellings, "--name=value" and "--name value", and language codes in
// mixed case that come out in capitals. A family may be given by name or index: twa83ub gives 4,
// while 7 is refused because the last index is 6. The pair "--lang", "--service" is refused
// because a following option does not count as the missing value. The driver "sim" switches
// simulation on by itself.
const OptionCase kOptionCases[] = {
    {{}, true, false, 1, "", "auto"},
    {{"--simulate"}, true, true, 1, "", "auto"},
    {{"--simulate=twa83ub"}, true, true, 4, "", "auto"},
    {{"--simulate=6", "--lang", "EN"}, true, true, 6, "EN", "auto"},
    {{"--lang=it", "--driver", "libftdi"}, true, false, 1, "IT", "libftdi"},
    {{"--lang", "iT"}, true, false, 1, "IT", "auto"},
    {{"--lang=En"}, true, false, 1, "EN", "auto"},
    {{"--lang", "FR"}, false, false, 0, "", ""},
    {{"--lang=de"}, false, false, 0, "", ""},
    {{"--service=1"}, false, false, 0, "", ""},
    {{"--screenshot"}, false, false, 0, "", ""},
    {{"--capture="}, false, false, 0, "", ""},
    {{"--log="}, false, false, 0, "", ""},
    {{"--log"}, false, false, 0, "", ""},
    {{"--driver=sim"}, true, true, 1, "", "sim"},
    {{"-platform", "offscreen", "--service"}, true, false, 1, "", "auto"},
    {{"--simulate=7"}, false, false, 0, "", ""},
    {{"--simulate=rf99"}, false, false, 0, "", ""},
    {{"--simulate="}, false, false, 0, "", ""},
    {{"--driver", "usb"}, false, false, 0, "", ""},
    {{"--lang"}, false, false, 0, "", ""},
    {{"--lang", "--service"}, false, false, 0, "", ""},
    {{"--colour=dark"}, false, false, 0, "", ""},
};

TEST(WindowOptions, ParseTable) {
  for (const OptionCase& c : kOptionCases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    // Prints the row's arguments with a failure, since all rows share the same checks.
    SCOPED_TRACE(line);
    const qt::ParsedOptions p = qt::ParseWindowOptions(c.args);
    EXPECT_EQ(p.ok, c.ok);
    if (!c.ok) {
      EXPECT_FALSE(p.error.empty());
      continue;
    }
    EXPECT_EQ(p.options.simulate, c.simulate);
    EXPECT_EQ(p.options.simulateEntry, c.entry);
    EXPECT_EQ(p.options.lang, c.lang);
    EXPECT_EQ(p.options.driver, c.driver);
  }
  EXPECT_TRUE(qt::ParseWindowOptions({"--service"}).options.service);
  EXPECT_TRUE(qt::ParseWindowOptions({"--help"}).options.help);
  EXPECT_TRUE(qt::ParseWindowOptions({"-h"}).options.help);
  EXPECT_TRUE(qt::ParseWindowOptions({"--version"}).options.version);
  // Repeated --do options add up in the order given, whichever spelling each one uses, because the
  // steps are a script.
  const qt::ParsedOptions steps = qt::ParseWindowOptions(
      {"--do", "click:Button2", "--do=wait:100", "--screenshot", "shot.png"});
  ASSERT_TRUE(steps.ok) << steps.error;
  EXPECT_EQ(steps.options.steps, (std::vector<std::string>{"click:Button2", "wait:100"}));
  EXPECT_EQ(steps.options.screenshot, "shot.png");
  EXPECT_EQ(qt::ParseWindowOptions({"--log", "run.jsonl"}).options.log, "run.jsonl");
  EXPECT_EQ(qt::ParseWindowOptions({}).options.log, "");
}

// Usage errors are one line for stderr.
TEST(WindowOptions, ErrorsAreOneLine) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--lang", "FR"}, {"--colour"}, {"--lang"}, {"--simulate=9"}}) {
    const qt::ParsedOptions p = qt::ParseWindowOptions(args);
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.error.empty());
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

TEST(WindowOptions, HelpListsEveryOption) {
  const std::string help = qt::WindowHelp();
  for (const std::string& name : qt::WindowOptionNames()) {
    // The leading space makes the name match only at the start of a word, so a name found inside a
    // longer word does not count as listed.
    EXPECT_NE(help.find(" " + name), std::string::npos) << name;
  }
  EXPECT_NE(help.find("--simulate[=FAMILY]"), std::string::npos);
}

TEST(Version, NamesTheProgramTheVersionAndTheCommit) {
  // regex_match must cover the whole string, so a line such as "encoder 1.2.3 (git 0a1b)" passes
  // and the same line with anything after it fails.
  EXPECT_TRUE(std::regex_match(VersionLine("encoder"),
                               std::regex(R"(encoder \d+\.\d+\.\d+ \(git ([0-9a-f]+|unknown)\))")))
      << VersionLine("encoder");
}

TEST(WindowOptions, FamilyNamesFollowTheCatalogue) {
  // The order matters: each name's position is the index it must map to, and the same index
  // written as digits must give the same answer.
  const char* names[] = {"rd71", "rf71", "rf42", "twa83n", "twa83ub", "twa61n", "twa61ub"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(qt::SimulatedFamily(names[i]), i) << names[i];
    EXPECT_EQ(qt::SimulatedFamily(std::to_string(i)), i);
  }
  // Names are matched case-sensitively, and -1 is the answer for no such family, so the text "-1"
  // must not pass as an index.
  EXPECT_EQ(qt::SimulatedFamily("RF71"), -1);
  EXPECT_EQ(qt::SimulatedFamily("-1"), -1);
}

// Entries past the start-up list are offered the way the full family list offers them.
TEST(Program, SelectsEveryCatalogueEntry) {
  for (int entry = 0; entry < 7; ++entry) {
    SCOPED_TRACE(entry);
    // Each entry gets a new bench whose simulated encoder is of that same entry, so connecting can
    // find the family that was selected.
    test::WindowBench b(false, entry);
    b.st.dispatcher.Run([&] { SelectCatalogueEntry(b.st, entry); });
    EXPECT_EQ(b.f.ComboBox1.ItemIndex(), entry);
    // Entries 0 to 4 are in the five-item start-up list; 5 and 6 need the full list of seven.
    EXPECT_EQ(b.f.ComboBox1.Count(), entry < 5 ? 5 : 7);
    // The other entries get no click on Button2, so the checks below hold for them only if
    // selecting the entry has already connected.
    if (entry == 1) {
      b.f.Button2.Click();  // already selected: the operator connects
    }
    EXPECT_EQ(b.st.enc.Kind, KindFromCatalogueIndex(entry));
    EXPECT_TRUE(b.st.enc.EncoderPresent);
  }
}

// A step that must be taken, with its reason when it is not.
::testing::AssertionResult Step(test::WindowBench& b, const std::string& step) {
  const Result<> done = qt::RunStep(*b.window, b.st, step);
  if (done) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << done.Why().en;
}

TEST(Program, ScriptedSteps) {
  test::WindowBench b;
  EXPECT_TRUE(Step(b, "click:Image1"));
  EXPECT_EQ(b.window->windowTitle(), "Encoder set up");
  EXPECT_TRUE(Step(b, "click:Button2"));
  EXPECT_TRUE(b.window->WidgetOf("Panel1")->isVisible());
  EXPECT_TRUE(Step(b, "click:Button6"));
  EXPECT_TRUE(b.window->WidgetOf("Panel2")->isVisible());
  EXPECT_TRUE(Step(b, "type:Edit1=12"));
  EXPECT_EQ(b.f.Edit1.Text, "012");
  for (const char* bad : {"click:NoSuchControl", "select:ComboBox3=x", "click:Edit2",
                          "type:Button1=1", "key:Edit2=space", "wait:-5", "hover:Button1",
                          "click:Button11", "click:Button9", "click:Button12"}) {
    const Result<> refused = qt::RunStep(*b.window, b.st, bad);
    EXPECT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.Why().Empty());
  }
}

// The logo menu's set entries, with the file given instead of asked for.
TEST(Program, ScriptedParameterSetSteps) {
  test::WindowBench b;
  QTemporaryDir dir;
  const std::string set = dir.filePath("set.json").toStdString();
  ASSERT_TRUE(Step(b, "click:Button2"));
  ASSERT_TRUE(Step(b, "menu:save-set=" + set));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(set)));
  ASSERT_TRUE(Step(b, "menu:apply-set=" + set));
  ASSERT_NE(b.window->Menu().Report(), nullptr);
  EXPECT_TRUE(b.window->Menu().Report()->isVisible());
  EXPECT_TRUE(b.errors.empty());
  for (const char* bad : {"menu:save-set=", "menu:apply-set", "menu:print=x.json"}) {
    EXPECT_FALSE(qt::RunStep(*b.window, b.st, bad)) << bad;
  }
}

// What the window showed at its first paint, and whether any kit had been touched by then.
class FirstPaint : public QObject {
 public:
  // Qt hands the window's events to this object first, so it must be made before the window is
  // shown.
  FirstPaint(qt::FormWindow& window, sim::SimKit& kit) : window_(window), kit_(kit) {
    window.installEventFilter(this);
  }
  // Latches on the first paint, so later paints cannot overwrite the record.
  bool seen = false;
  uint64_t kitCalls = 0;
  std::map<std::string, bool> shown;  // widgets by name: visible to the operator
  QString kitIcon;
  QString family;
  // Starts as the opposite of what the test expects, so only a recorded paint can make the check
  // pass.
  bool encoderConnectEnabled = true;

 protected:
  // Returning false lets the event go on to the window, which still paints normally.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint || seen) return false;
    seen = true;
    kitCalls = kit_.CallCount();
    for (const char* name : {"Button11", "Rectangle16", "Label28", "Label29", "Panel1", "Panel2",
                             "Panel3", "Image7", "Image8"}) {
      // isVisibleTo leaves the window's own visibility out and tells only whether the widget or a
      // parent below the window is hidden.
      shown[name] = window_.WidgetOf(name)->isVisibleTo(&window_);
    }
    kitIcon = qobject_cast<qt::ModelImage*>(window_.WidgetOf("Image7"))->PictureShown();
    family = qobject_cast<QComboBox*>(window_.WidgetOf("ComboBox1"))->currentText();
    encoderConnectEnabled = window_.WidgetOf("Button2")->isEnabled();
    return false;
  }

 private:
  qt::FormWindow& window_;
  sim::SimKit& kit_;
};

// The window's first paint is the started window: the start-up layout applied (the service
// controls as the switch says, no page yet, the family list as it stays), the kit's icon showing
// the search, and no kit touched. The search follows and the window ends where the creation
// handler ends, kit found or not.
TEST(Program, FirstPaintIsTheStartedWindowThenTheSearchShowsItsResult) {
  struct Case {
    bool service;
    bool kitAttached;
  };
  for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::to_string(c.service) + " " + std::to_string(c.kitAttached));
    VirtualClock clock;
    sim::SimBench bench(clock, 1);
    // The fault has to be in place before the search starts.
    if (!c.kitAttached) bench.ApplyFault("no-device");
    Station st(clock, bench.Kit());
    // FormCreate is not run here, unlike in WindowBench, because ShowStarted has to do the
    // start-up.
    WireAllHandlers(st);
    bool started = false;
    {
      // The window lives in this block only; the station outlives it for the comparison below.
      qt::FormWindow window(st);
      window.SetErrorSink([](const QString&, const QString&) {});
      FirstPaint first(window, bench.Kit());
      qt::ShowStarted(window, st, StartOptions{c.service}, std::nullopt, [&] { started = true; });
      // Runs the event loop for up to ten seconds of real time until the callback reports that
      // start-up has ended.
      ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 10000));
      ASSERT_TRUE(first.seen);
      EXPECT_EQ(first.kitCalls, 0u);
      for (const char* name : {"Button11", "Rectangle16", "Label28", "Label29"}) {
        EXPECT_EQ(first.shown[name], c.service) << name;
      }
      for (const char* name : {"Panel1", "Panel2", "Panel3", "Image8"}) {
        EXPECT_FALSE(first.shown[name]) << name;
      }
      EXPECT_TRUE(first.shown["Image7"]);
      EXPECT_EQ(first.kitIcon, "arrow");
      EXPECT_EQ(first.family, "RF71, RF71X, GHF71");
      EXPECT_FALSE(first.encoderConnectEnabled);
      // The search's result, once it has run.
      EXPECT_GT(bench.Kit().CallCount(), 0u);
      const auto* icon = qobject_cast<qt::ModelImage*>(window.WidgetOf("Image7"));
      EXPECT_EQ(icon->PictureShown(), c.kitAttached ? "ok" : "fail");
      EXPECT_EQ(window.WidgetOf("Button2")->isEnabled(), c.kitAttached);
    }
    // The same state as the creation handler leaves on a station of its own.
    VirtualClock otherClock;
    // A second bench with the same entry, fault and service switch, so that control states and kit
    // call counts can be compared one to one.
    sim::SimBench other(otherClock, 1);
    if (!c.kitAttached) other.ApplyFault("no-device");
    Station created(otherClock, other.Kit());
    WireAllHandlers(created);
    created.dispatcher.Run([&] { FormCreate(created, StartOptions{c.service}); });
    EXPECT_EQ(ControlsJson(st.form), ControlsJson(created.form));
    // Equal counts show that starting through the window makes no more and no fewer kit calls than
    // the creation handler does.
    EXPECT_EQ(bench.Kit().CallCount(), other.Kit().CallCount());
    EXPECT_EQ(st.kit.KitConnected, c.kitAttached);
  }
}

}  // namespace
}  // namespace enc
