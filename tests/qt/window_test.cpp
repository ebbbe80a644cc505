#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "app/lang.h"
#include "qt/model_widgets.h"
#include "tests/qt/window_fixture.h"

namespace enc {
namespace {

using test::WindowBench;

TEST(Window, BuildsOneWidgetPerControlFromTheModel) {
  WindowBench b;
  EXPECT_EQ(b.window->size(), QSize(b.f.Form1.Width, b.f.Form1.Height));
  EXPECT_EQ(b.window->windowTitle().toStdString(), b.f.Form1.Text);
  for (const Control* c : b.f.Controls()) {
    if (c == &b.f.Form1 || c->Kind() == ControlKind::Timer) continue;
    SCOPED_TRACE(c->Name());
    QWidget* w = b.window->WidgetOf(c->Name());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName().toStdString(), c->Name());
    EXPECT_EQ(w->parentWidget(), b.window->WidgetOf(c->Parent()->Name()));
    EXPECT_EQ(w->geometry(), QRect(c->Left, c->Top, c->Width, c->Height));
    EXPECT_EQ(w->isVisible(), c->Showing());
    bool enabled = true;
    for (const Control* p = c; p != nullptr; p = p->Parent()) enabled = enabled && p->Enabled;
    EXPECT_EQ(w->isEnabled(), enabled);
  }
  EXPECT_EQ(b.window->WidgetOf("Timer1"), nullptr);
  EXPECT_TRUE(b.Widget<QLineEdit>("Edit1")->alignment().testFlag(Qt::AlignRight));
}

TEST(Window, OperatorInputRunsTheModelsHandlers) {
  WindowBench b;
  b.f.Panel1.Visible = true;
  b.f.Panel1.Enabled = true;
  b.f.Panel3.Visible = true;
  b.f.Form1.Width = 1200;
  std::vector<std::string> seen;
  b.f.Button5.OnClick = [&] { seen.push_back("Button5"); };
  b.f.Image9.OnClick = [&] { seen.push_back("Image9"); };
  b.f.Image9.Enabled = true;
  b.f.ComboBox3.OnChange = [&] {
    seen.push_back("ComboBox3=" + std::to_string(b.f.ComboBox3.ItemIndex()));
  };
  b.window->Refresh();

  QTest::mouseClick(b.window->WidgetOf("Button5"), Qt::LeftButton);
  QTest::mouseClick(b.window->WidgetOf("Image9"), Qt::LeftButton);
  auto* combo = b.Widget<QComboBox>("ComboBox3");
  emit combo->activated(1);
  emit combo->activated(1);  // the entry already selected: nothing runs
  QTest::mouseClick(b.window->WidgetOf("CheckBox1"), Qt::LeftButton);

  EXPECT_EQ(seen, (std::vector<std::string>{"Button5", "Image9", "ComboBox3=1"}));
  EXPECT_FALSE(b.f.CheckBox1.Checked);
  EXPECT_EQ(combo->currentIndex(), 1);
}

TEST(Window, DisabledAndHiddenControlsTakeNoInput) {
  WindowBench b;
  int clicks = 0;
  b.f.Image28.OnClick = [&] { ++clicks; };
  b.f.Image28.Enabled = false;
  b.f.Button2.OnClick = [&] { ++clicks; };
  b.f.Button2.Enabled = false;
  b.window->Refresh();
  QTest::mouseClick(b.window->WidgetOf("Image28"), Qt::LeftButton);
  QTest::mouseClick(b.window->WidgetOf("Button2"), Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
}

class EditKeys : public ::testing::Test {
 protected:
  EditKeys() {
    b.f.Panel1.Visible = true;
    b.f.Panel1.Enabled = true;
    b.f.Edit2.Text = "";
    // Like the resolution field: a full stop is typed as a comma, letters are dropped.
    b.f.Edit2.OnKeyDown = [this](int& key, char32_t& ch) {
      keys.emplace_back(key, ch);
      if (ch == U'.') ch = U',';
      if (ch >= U'a' && ch <= U'z') ch = 0;
    };
    b.f.Edit2.OnExit = [this] { keys.emplace_back(-1, 0); };
    b.window->Refresh();
    line = b.Widget<QLineEdit>("Edit2");
    line->setFocus(Qt::OtherFocusReason);
  }
  WindowBench b;
  QLineEdit* line = nullptr;
  std::vector<std::pair<int, char32_t>> keys;
};

TEST_F(EditKeys, TypedCharactersPassTheHandlerFirst) {
  QTest::keyClicks(line, "1.5x");
  EXPECT_EQ(b.f.Edit2.Text, "1,5");
  EXPECT_EQ(line->text(), "1,5");
  QTest::keyClick(line, Qt::Key_Return);
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_EQ(b.f.Edit2.Text, "1,");
  EXPECT_EQ(line->text(), "1,");
  const std::vector<std::pair<int, char32_t>> expected = {{0, U'1'}, {0, U'.'},      {0, U'5'},
                                                          {0, U'x'}, {kKeyEnter, 0}, {8, 0}};
  EXPECT_EQ(keys, expected);
}

TEST_F(EditKeys, CharactersGoInAtTheCursor) {
  QTest::keyClicks(line, "15");
  line->setCursorPosition(1);
  QTest::keyClicks(line, "2.");
  EXPECT_EQ(b.f.Edit2.Text, "12,5");
  EXPECT_EQ(line->text(), "12,5");
  EXPECT_EQ(line->cursorPosition(), 3);
}

TEST_F(EditKeys, TextSetByTheHandlerShows) {
  b.f.Edit2.OnKeyDown = [this](int& key, char32_t&) {
    if (key == kKeyEnter) b.f.Edit2.Text = "16384";
  };
  QTest::keyClicks(line, "99999");
  QTest::keyClick(line, Qt::Key_Enter);
  EXPECT_EQ(line->text(), "16384");
}

TEST_F(EditKeys, LeavingTheFieldRunsExitBeforeTheClick) {
  std::vector<std::string> order;
  b.f.Edit2.OnExit = [&] { order.push_back("exit"); };
  b.f.Button5.OnClick = [&] { order.push_back("click"); };
  QTest::keyClicks(line, "7");
  QTest::mouseClick(b.window->WidgetOf("Button5"), Qt::LeftButton);
  EXPECT_EQ(order, (std::vector<std::string>{"exit", "click"}));
}

TEST_F(EditKeys, HidingTheFocusedFieldIsNoExit) {
  b.f.Panel1.Visible = false;
  b.window->Refresh();
  EXPECT_FALSE(line->hasFocus());
  EXPECT_TRUE(keys.empty());
}

// The operator reads the field's caption, in the window's language, under a title; scripts keep
// the control's name.
TEST_F(EditKeys, ConversionErrorReachesTheOperatorNamingTheField) {
  SetLanguageEnglish(b.st);
  b.f.Edit2.OnKeyDown = nullptr;
  b.f.Edit2.OnExit = [this] {
    int64_t value = 0;
    ReadIntField(b.st, b.f.Edit2, value);
  };
  QTest::keyClicks(line, "1x");
  b.window->WidgetOf("ComboBox3")->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errorTitles[0].toStdString(), "Invalid number");
  EXPECT_EQ(b.errors[0].toStdString(), "Resolution: '1x' is not a whole number.");
  ASSERT_EQ(b.st.errors.size(), 1u);
  EXPECT_EQ(b.st.errors[0], "Resolution: '1x' is not a whole number");
}

TEST(Window, ModelChangesShowWithoutEchoingBack) {
  WindowBench b;
  int changes = 0;
  int keys = 0;
  b.f.Memo1.ClearLines();
  b.f.ComboBox6.Clear();
  b.f.ComboBox6.OnChange = [&] { ++changes; };
  b.f.Edit2.OnKeyDown = [&](int&, char32_t&) { ++keys; };
  b.f.Edit2.OnExit = [&] { ++keys; };

  b.f.Label9.Text = "Warning";
  b.f.Label9.Visible = true;
  b.f.Label17.Top = 170;
  b.f.Edit2.Text = "1250,0000";
  b.f.Image10.Pic = Picture::Ok;
  b.f.Image14.Pic = Picture::Warning;
  b.f.Memo1.Add("first");
  b.f.Memo1.Add("second");
  b.f.ComboBox6.AddItem("3000");
  b.f.ComboBox6.AddItem("6000");
  b.f.ComboBox6.SetItemIndex(1);
  b.f.ProgressBar1.Value = 12;
  b.f.CheckBox1.Checked = false;
  b.f.Button2.Enabled = true;
  b.f.Form1.Width = 1200;
  b.window->Refresh();

  EXPECT_EQ(b.Widget<QLabel>("Label9")->text(), "Warning");
  EXPECT_FALSE(b.Widget<QLabel>("Label9")->isHidden());
  EXPECT_EQ(b.window->WidgetOf("Label17")->y(), 170);
  EXPECT_EQ(b.Widget<QLineEdit>("Edit2")->text(), "1250,0000");
  EXPECT_EQ(b.Widget<qt::ModelImage>("Image10")->PictureShown(), "ok");
  EXPECT_EQ(b.Widget<qt::ModelImage>("Image14")->PictureShown(), "warning");
  EXPECT_EQ(b.Widget<qt::ModelImage>("Image1")->PictureShown(), "flag_en");
  EXPECT_EQ(b.Widget<QPlainTextEdit>("Memo1")->toPlainText(), "first\nsecond");
  auto* combo = b.Widget<QComboBox>("ComboBox6");
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), "6000");
  EXPECT_EQ(b.Widget<QProgressBar>("ProgressBar1")->value(), 12);
  EXPECT_EQ(b.Widget<QProgressBar>("ProgressBar1")->maximum(), 35);
  EXPECT_FALSE(b.Widget<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_TRUE(b.window->WidgetOf("Button2")->isEnabled());
  EXPECT_EQ(b.window->width(), 1200);

  // Later lines append; a cleared memo starts again.
  b.f.Memo1.Add("third");
  b.window->Refresh();
  EXPECT_EQ(b.Widget<QPlainTextEdit>("Memo1")->toPlainText(), "first\nsecond\nthird");
  b.f.Memo1.ClearLines();
  b.f.Memo1.Add("again");
  b.window->Refresh();
  EXPECT_EQ(b.Widget<QPlainTextEdit>("Memo1")->toPlainText(), "again");

  EXPECT_EQ(changes, 1);  // the model's own selection, not the widget's
  EXPECT_EQ(keys, 0);
}

// A refresh touches the widgets of the controls that changed, and no other: a widget the model did
// not change keeps whatever it shows, and a refresh with nothing changed touches none.
TEST(Window, ARefreshTouchesOnlyTheWidgetsOfChangedControls) {
  WindowBench b;
  b.window->Refresh();
  auto* label = b.Widget<QLabel>("Label19");
  auto* position = b.Widget<QLineEdit>("Edit1");
  label->setText(QStringLiteral("not from the model"));
  b.window->Refresh();
  EXPECT_EQ(label->text(), "not from the model");
  b.f.Edit1.Text = "1234";
  b.window->Refresh();
  EXPECT_EQ(position->text(), "1234");
  EXPECT_EQ(label->text(), "not from the model");
  b.f.Label19.Text = "Parameters:";
  b.window->Refresh();
  EXPECT_EQ(label->text(), "Parameters:");
}

// Widgets marked opaque are painted without what lies behind them: each must cover every pixel of
// itself, or the operator sees stale pixels. The page backgrounds, the form's fill and the lists'
// flat scroll bars are marked; a rounded frame (its corners show the page) is not.
TEST(Window, WidgetsMarkedOpaqueCoverEveryPixel) {
  WindowBench b(true);
  for (int i = 0; i < 80; ++i) {
    b.f.Memo1.Add("line " + std::to_string(i));
    b.f.Memo3.Add("reg.0x" + std::to_string(i));
  }
  b.window->Refresh();
  QApplication::processEvents();

  auto* memo = b.Widget<QPlainTextEdit>("Memo3");
  EXPECT_TRUE(b.window->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(b.window->WidgetOf("Rectangle21")->testAttribute(Qt::WA_OpaquePaintEvent));  // a page
  EXPECT_TRUE(memo->verticalScrollBar()->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_FALSE(b.window->WidgetOf("Rectangle4")->testAttribute(Qt::WA_OpaquePaintEvent));

  const QColor marker(255, 0, 255);
  int checked = 0;
  std::vector<QWidget*> widgets{b.window.get()};
  for (QWidget* w : b.window->findChildren<QWidget*>()) widgets.push_back(w);
  for (QWidget* w : widgets) {
    if (!w->testAttribute(Qt::WA_OpaquePaintEvent) || w->size().isEmpty()) continue;
    SCOPED_TRACE(w->objectName().toStdString() + " " + w->metaObject()->className());
    QImage picture(w->size(), QImage::Format_ARGB32);
    picture.fill(marker);
    // The widget's own paint only: no background under it, no children over it.
    w->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    int left = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) left += picture.pixelColor(x, y) == marker;
    }
    EXPECT_EQ(left, 0);
    ++checked;
  }
  EXPECT_GT(checked, 3);
}

// A label keeps the model's size whatever its text, and follows the model when it moves or grows.
TEST(Window, LabelsTakeTheModelsSize) {
  WindowBench b;
  auto* label = b.Widget<QLabel>("Label28");
  struct Case {
    int left, top, width, height;
    const char* text;
  };
  for (const Case& c : {Case{410, 150, 180, 20, "a much longer text than the label has room for"},
                        Case{400, 140, 260, 24, "x"}, Case{20, 30, 90, 40, "two\nlines"}}) {
    SCOPED_TRACE(c.text);
    b.f.Label28.SetBounds(c.left, c.top, c.width, c.height);
    b.f.Label28.Text = c.text;
    b.window->Refresh();
    EXPECT_EQ(label->geometry(), QRect(c.left, c.top, c.width, c.height));
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
  }
}

// A list the operator changes shows the model's choice again after the handler, even when the
// handler put the model back to the entry it had (so the model itself did not change).
TEST(Window, AListChoiceTheModelRefusesIsUndoneOnScreen) {
  WindowBench b;
  b.f.ComboBox3.SetItemIndex(0);
  b.f.ComboBox3.OnChange = [&] { b.f.ComboBox3.SetItemIndex(0); };
  b.window->Refresh();
  auto* combo = b.Widget<QComboBox>("ComboBox3");
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  EXPECT_EQ(b.f.ComboBox3.ItemIndex(), 0);
  EXPECT_EQ(combo->currentIndex(), 0);
}

// While a handler waits, the window is served once every 5 ms of the clock at most and refreshed
// once a display frame at most; what changed in between shows at the next one.
TEST(Window, WaitsServeTheWindowEveryFiveMillisecondsAndRefreshItOnceAFrame) {
  WindowBench b;
  std::vector<QString> shown;
  auto* position = b.Widget<QLineEdit>("Edit1");
  b.window->Post([&] {
    b.clock.SleepMs(100);
    b.f.Edit1.Text = "1";
    b.window->Idle();
    shown.push_back(position->text());
    b.f.Edit1.Text = "2";
    b.window->Idle();  // the same millisecond: not served
    shown.push_back(position->text());
    b.clock.SleepMs(4);
    b.window->Idle();  // 4 ms later: not yet
    shown.push_back(position->text());
    b.clock.SleepMs(20);
    b.window->Idle();  // a frame later: served and refreshed
    shown.push_back(position->text());
  });
  EXPECT_EQ(shown, (std::vector<QString>{"1", "1", "1", "2"}));
}

// A list that grows line by line while a handler runs (the register listing) takes its new lines
// at most five times a second, whole; when the handler ends every line shows. Outside a handler a
// line shows at once.
TEST(Window, AGrowingListShowsItsLinesInBatchesWhileAHandlerRuns) {
  WindowBench b;
  auto* list = b.Widget<QPlainTextEdit>("Memo3");
  ASSERT_NE(list, nullptr);
  const auto shownLines = [&] {
    return list->toPlainText().isEmpty() ? 0 : list->document()->blockCount();
  };
  std::vector<int> shown;
  b.window->Post([&] {
    for (int i = 0; i < 12; ++i) {
      b.f.Memo3.Lines.push_back("register " + std::to_string(i));
      b.clock.SleepMs(42);
      b.window->Idle();
      shown.push_back(shownLines());
    }
  });
  // The first line shows at once; the next ones once 200 ms have passed since the last showing.
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 1, 1, 6, 6, 6, 6, 6, 11, 11}));
  EXPECT_EQ(shownLines(), 12);
  EXPECT_EQ(list->toPlainText().split('\n').back(), "register 11");
  b.f.Memo3.Lines.push_back("after");
  b.window->Refresh();
  EXPECT_EQ(shownLines(), 13);
}

TEST(Window, InputDuringAHandlerWaitsItsTurn) {
  WindowBench b;
  std::vector<std::string> order;
  b.f.Button1.OnClick = [&] {
    order.push_back("first begins");
    b.window->Post([&] { order.push_back("second"); });
    order.push_back("first ends");
  };
  QTest::mouseClick(b.window->WidgetOf("Button1"), Qt::LeftButton);
  EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second"}));
}

TEST(Window, WaitsKeepTheWindowPaintedButHoldTicks) {
  WindowBench b;
  int ticks = 0;
  b.f.Timer1.OnTimer = [&] { ++ticks; };
  b.f.Timer1.SetEnabled(true);
  QString labelDuringWait;
  int progressDuringWait = -1;
  b.window->Post([&] {
    b.clock.SleepMs(250);  // Timer1 is due now, but a handler runs
    b.f.Label9.Text = "Attenzione";
    b.window->Idle();
    labelDuringWait = b.Widget<QLabel>("Label9")->text();
    b.f.ProgressBar1.Value = 7;
    b.f.ProgressBar1.Repaint();
    progressDuringWait = b.Widget<QProgressBar>("ProgressBar1")->value();
    b.window->Tick();
  });
  EXPECT_EQ(labelDuringWait, "Attenzione");
  EXPECT_EQ(progressDuringWait, 7);
  EXPECT_EQ(ticks, 0);
  b.window->Tick();
  EXPECT_EQ(ticks, 1);
}

// Handlers posted unseen leave the widgets as they are while they run, even when their waits
// serve the window; what they changed shows at once after the last of them. A handler posted
// plainly is seen again.
TEST(Window, UnseenHandlersShowOnlyTheirResult) {
  WindowBench b;
  auto* label = b.Widget<QLabel>("Label9");
  const QString before = label->text();
  std::vector<QString> during;
  const auto wait = [&] {
    b.clock.SleepMs(20);
    b.window->Idle();
    b.window->Refresh();
    during.push_back(label->text());
  };
  b.window->Post([&] {
    b.window->PostUnseen([&] {
      b.f.Label9.Text = "passing";
      wait();
    });
    b.window->PostUnseen([&] {
      wait();
      b.f.Label9.Text = "result";
      wait();
    });
    b.window->Post([&] {
      wait();
      b.f.Label9.Text = "seen";
      wait();
    });
  });
  EXPECT_EQ(during, (std::vector<QString>{before, before, before, "result", "seen"}));
  EXPECT_EQ(label->text(), "seen");
}

// What waits for the first paint runs without one too, once its bound has passed (a window that
// opens on a hidden desktop), and only once.
TEST(Window, AfterFirstPaintRunsOnceEvenWithoutAPaint) {
  VirtualClock clock;
  sim::SimBench bench(clock, 1);
  Station st(clock, bench.Kit());
  qt::FormWindow window(st);  // never shown
  int runs = 0;
  window.AfterFirstPaint([&] { ++runs; }, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
  window.show();
  QTest::qWait(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

TEST(Window, ClosingDuringAHandlerWaitsForItsEnd) {
  WindowBench b;
  bool visibleAfterClose = false;
  b.window->Post([&] {
    b.window->close();
    visibleAfterClose = b.window->isVisible();
  });
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_FALSE(b.window->isVisible());
}

// Qt's own buttons and menus speak the window's language, and follow the flags.
TEST(Window, QtsOwnTextsFollowTheFlags) {
  WindowBench b;
  const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
  b.window->Post([&] { b.f.Image15.Click(); });
  EXPECT_TRUE(b.window->QtTextsItalian());
  EXPECT_EQ(cancel().toStdString(), "Annulla");
  QMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&').toStdString(), "Sì");
  b.window->Post([&] { b.f.Image1.Click(); });
  EXPECT_FALSE(b.window->QtTextsItalian());
  EXPECT_EQ(cancel().toStdString(), "Cancel");
}

// The conversion dialog is titled and worded in Italian when the window is.
TEST(Window, ConversionDialogInItalian) {
  WindowBench b;
  b.window->Post([&] { b.f.Image15.Click(); });
  b.f.Edit6.Text = "7,5";
  int64_t value = 0;
  b.window->Post([&] { ReadIntField(b.st, b.f.Edit6, value); });
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errorTitles[0].toStdString(), "Numero non valido");
  EXPECT_EQ(b.errors[0].toStdString(), "Hysteresis: '7,5' non è un numero intero.");
}

TEST(Window, FlagsSwitchTheLanguageOnScreen) {
  WindowBench b;
  QTest::mouseClick(b.window->WidgetOf("Image15"), Qt::LeftButton);
  EXPECT_EQ(b.window->windowTitle(), "Programmazione encoder");
  EXPECT_EQ(b.Widget<QPushButton>("Button1")->text(), "Connetti");
  EXPECT_EQ(b.Widget<QLabel>("Label1")->text(), "Tipo interfaccia:");
  QTest::mouseClick(b.window->WidgetOf("Image1"), Qt::LeftButton);
  EXPECT_EQ(b.window->windowTitle(), "Encoder set up");
  EXPECT_EQ(b.Widget<QPushButton>("Button1")->text(), "Connect");
  EXPECT_EQ(b.Widget<QLabel>("Label2")->text(), "Internal pos. register:");
}

TEST(Window, PagesSwitchOnScreen) {
  WindowBench b;
  QWidget* panel1 = b.window->WidgetOf("Panel1");
  QWidget* panel2 = b.window->WidgetOf("Panel2");
  EXPECT_FALSE(panel1->isVisible());
  EXPECT_FALSE(panel2->isVisible());
  QTest::mouseClick(b.window->WidgetOf("Button2"), Qt::LeftButton);
  ASSERT_TRUE(panel1->isVisible());
  EXPECT_EQ(b.Widget<qt::ModelImage>("Image8")->PictureShown(), "ok");
  QTest::mouseClick(b.window->WidgetOf("Button6"), Qt::LeftButton);
  EXPECT_FALSE(panel1->isVisible());
  EXPECT_TRUE(panel2->isVisible());
  QTest::mouseClick(b.window->WidgetOf("Button7"), Qt::LeftButton);
  EXPECT_TRUE(panel1->isVisible());
  EXPECT_FALSE(panel2->isVisible());
}

TEST(Window, ServiceControlsStayHiddenWithoutServiceMode) {
  WindowBench b;
  QTest::mouseClick(b.window->WidgetOf("Button2"), Qt::LeftButton);
  ASSERT_TRUE(b.window->WidgetOf("Panel1")->isVisible());
  for (const char* name : {"Button11", "Rectangle16", "Label28", "Label29", "Panel3", "Panel4",
                           "Panel5", "Panel7", "Memo3", "CalloutPanel1"}) {
    EXPECT_FALSE(b.window->WidgetOf(name)->isVisible()) << name;
  }
  EXPECT_EQ(b.window->width(), 600);
}

TEST(Window, ServicePageOpensInTheWideWindow) {
  WindowBench b(/*service=*/true);
  QTest::mouseClick(b.window->WidgetOf("Button2"), Qt::LeftButton);
  QWidget* button11 = b.window->WidgetOf("Button11");
  ASSERT_TRUE(button11->isVisible());
  ASSERT_TRUE(button11->isEnabled());
  // The button lies over the page and takes the click.
  EXPECT_EQ(b.window->childAt(button11->geometry().center()), button11);
  QTest::mouseClick(button11, Qt::LeftButton);
  EXPECT_EQ(b.window->width(), 1200);
  EXPECT_TRUE(b.window->WidgetOf("Panel3")->isVisible());
  EXPECT_TRUE(b.window->WidgetOf("Memo3")->isVisible());
  EXPECT_TRUE(b.window->WidgetOf("Panel1")->isVisible());
  QTest::mouseClick(b.window->WidgetOf("Button15"), Qt::LeftButton);
  EXPECT_EQ(b.window->width(), 600);
  EXPECT_FALSE(b.window->WidgetOf("Panel3")->isVisible());
}

}  // namespace
}  // namespace enc

namespace enc {
namespace {

// A failed icon tells why, where the operator looks: its tool tip and the window's foot, in the
// window's language; an OK outcome takes both away.
TEST(Window, AFailureShowsItsReasonBesideTheIconAndAtTheFoot) {
  test::WindowBench b;
  QTest::mouseClick(b.window->WidgetOf("Image1"), Qt::LeftButton);  // English
  b.bench.Kit().Faults().neverEcho = true;
  QTest::mouseClick(b.window->WidgetOf("Button1"), Qt::LeftButton);
  ASSERT_EQ(b.f.Image7.Pic, Picture::Fail);
  auto* foot = b.window->findChild<QLabel*>("StatusLine");
  ASSERT_NE(foot, nullptr);
  EXPECT_TRUE(foot->isVisible());
  EXPECT_TRUE(foot->text().startsWith("kit set-up failed")) << foot->text().toStdString();
  EXPECT_TRUE(b.window->WidgetOf("Image7")->toolTip().startsWith("kit set-up failed"));

  QTest::mouseClick(b.window->WidgetOf("Image15"), Qt::LeftButton);  // Italian
  EXPECT_TRUE(foot->text().startsWith("inizializzazione del kit fallita"))
      << foot->text().toStdString();
  EXPECT_TRUE(
      b.window->WidgetOf("Image7")->toolTip().startsWith("inizializzazione del kit fallita"));

  b.bench.Kit().Faults().neverEcho = false;
  QTest::mouseClick(b.window->WidgetOf("Button1"), Qt::LeftButton);
  EXPECT_EQ(b.f.Image7.Pic, Picture::Ok);
  EXPECT_FALSE(foot->isVisible());
  EXPECT_TRUE(b.window->WidgetOf("Image7")->toolTip().isEmpty());
}

}  // namespace
}  // namespace enc

namespace enc {
namespace {

// The window wakes for the model's timers only: not at all while none runs, at the due time of
// the next one while one does.
TEST(Window, SleepsUntilATimerIsDue) {
  test::WindowBench b;
  b.window->StartTicks();
  EXPECT_EQ(b.window->NextWakeMs(), -1);
  b.window->Post([&] { b.f.Timer1.SetEnabled(true); });
  EXPECT_GT(b.window->NextWakeMs(), 150);
  EXPECT_LE(b.window->NextWakeMs(), static_cast<int>(b.f.Timer1.Interval));
  b.window->Post([&] { b.f.Timer1.SetEnabled(false); });
  EXPECT_EQ(b.window->NextWakeMs(), -1);
}

}  // namespace
}  // namespace enc
