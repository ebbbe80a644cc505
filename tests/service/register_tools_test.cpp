// Register listing, the two single-register writes and the two-wire store command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/registers.h"
#include "rules/numbers.h"
#include "service/service.h"
#include "tests/service/bench_fixture.h"

namespace enc {
namespace {

using Lines = std::vector<std::string>;
using test::BenchStation;

// The window holds 0x67 - 0x42 + 1 = 38 registers. Each is preset to the low byte of 7a + 3, which
// differs for every address in it, so a line that is missing, repeated or shifted shows; for
// 0x8042 the sum is 0x381D1, cut to D1.
TEST(RegisterDump, ListsTheWindowFrom0x8042To0x8067InRisingOrder) {
  BenchStation b;
  TForm1& f = b.st.form;
  Lines expected;
  for (uint16_t a = 0x8042; a <= 0x8067; ++a) {
    const auto v = static_cast<uint8_t>(a * 7 + 3);
    b.Encoder().Preset8(a, v);
    expected.push_back("reg.0x" + Hex(a, 4) + " -> " + Hex(v, 2));
  }
  ASSERT_EQ(expected.size(), 38u);
  EXPECT_EQ(expected.front(), "reg.0x8042 -> D1");
  // Leftovers that the dump must clear: the old memo line is absent from the expected list and
  // both icons have to be hidden.
  f.Memo3.Add("earlier line");
  f.Image26.Visible = true;
  f.Image22.Visible = true;

  f.Button10.Click();

  EXPECT_EQ(f.Memo3.Lines, expected);
  EXPECT_TRUE(f.Memo3.ScrolledToEnd);
  EXPECT_FALSE(f.Image26.Visible);
  EXPECT_FALSE(f.Image22.Visible);
}

TEST(RegisterDump, RegistersThatDidNotAnswerAreCountedAndTold) {
  struct Case {
    const char* name;
    int64_t silentAfter;  // frames answered before the encoder falls silent; -1 never
    int answered;
    const char* missing;  // the closing line, "" when every register answered
  };
  // One answered frame gives one register, so 18 answered frames leave 38 - 18 = 20 unread. With
  // all 38 read no closing line is written.
  const Case cases[] = {
      {"every register", -1, 38, ""},
      {"silent from the start", 0, 0, "Registri non letti: 38 su 38 (l'encoder non ha risposto)"},
      {"silent after 18", 18, 18, "Registri non letti: 20 su 38 (l'encoder non ha risposto)"},
  };
  for (const auto& c : cases) {
    BenchStation b;
    if (c.silentAfter >= 0) b.bench.ApplyFault("silent-after=" + std::to_string(c.silentAfter));
    b.st.form.Memo3.Add("earlier line");
    b.st.form.Button10.Click();
    EXPECT_EQ(b.st.service.DumpAsked, 38) << c.name;
    EXPECT_EQ(b.st.service.DumpAnswered, c.answered) << c.name;
    // Register lines are picked out by their prefix, so that the closing line can be counted
    // apart. The total is then listed plus closing, which also proves that the earlier line is
    // gone.
    Lines listed;
    for (const auto& line : b.st.form.Memo3.Lines) {
      if (line.rfind("reg.0x", 0) == 0) listed.push_back(line);
    }
    EXPECT_EQ(listed.size(), static_cast<size_t>(c.answered)) << c.name;
    const size_t closing = *c.missing == '\0' ? 0 : 1;
    ASSERT_EQ(b.st.form.Memo3.Lines.size(), listed.size() + closing) << c.name;
    if (closing != 0) {
      EXPECT_EQ(b.st.form.Memo3.Lines.back(), c.missing) << c.name;
    }
  }
}

TEST(RegisterDump, StopsThePositionMonitor) {
  BenchStation b;
  // Image9 starts the monitor. Without the check that Timer1 runs, the test would pass when
  // nothing had been started.
  b.st.form.Image9.Click();
  ASSERT_TRUE(b.st.form.Timer1.IsEnabled());
  b.st.form.Button10.Click();
  EXPECT_FALSE(b.st.form.Timer1.IsEnabled());
}

struct WriteCase {
  bool mainFilter;  // Button19 / Edit4 / 0x804A, else Button18 / Edit3 / 0x8055
  std::string typed;
  uint8_t sent;
};

// The four helpers from here on must agree: the same flag picks the button, its text box, its icon
// and its register, so that each test can run over both writes.
Button& WriteButton(TForm1& f, bool mainFilter) {
  return mainFilter ? f.Button19 : f.Button18;
}
Edit& WriteField(TForm1& f, bool mainFilter) {
  return mainFilter ? f.Edit4 : f.Edit3;
}
Image& WriteIcon(TForm1& f, bool mainFilter) {
  return mainFilter ? f.Image30 : f.Image29;
}
uint16_t WriteRegister(bool mainFilter) {
  return mainFilter ? reg::kMainFilter : reg::kEdgeDistanceFilter;
}

TEST(RegisterWrites, TheTypedByteIsWrittenStoredAndReadBack) {
  const WriteCase cases[] = {
      {false, "127", 0x7F}, {true, "124", 0x7C},   {false, "0", 0x00},
      {true, "255", 0xFF},  {false, " 26 ", 0x1A},
  };
  for (const auto& c : cases) {
    BenchStation b;
    TForm1& f = b.st.form;
    // 0x55 differs from every value sent, so a write that never arrives cannot pass.
    b.Encoder().Preset8(WriteRegister(c.mainFilter), 0x55);
    WriteField(f, c.mainFilter).Text = c.typed;
    WriteButton(f, c.mainFilter).Click();
    EXPECT_EQ(b.Encoder().Reg8(WriteRegister(c.mainFilter)), c.sent) << c.typed;
    // The live register and the stored copy are checked apart, since a value that was written but
    // not stored would be lost at the next power cycle.
    EXPECT_EQ(b.Encoder().Stored8(WriteRegister(c.mainFilter)), c.sent) << c.typed;
    EXPECT_TRUE(WriteIcon(f, c.mainFilter).Visible) << c.typed;
    EXPECT_EQ(WriteIcon(f, c.mainFilter).Pic, Picture::Ok) << c.typed;
    EXPECT_TRUE(WriteIcon(f, c.mainFilter).Hint.Empty()) << c.typed;
    EXPECT_TRUE(b.st.errors.empty()) << c.typed;
    EXPECT_TRUE(b.st.form.Memo3.Lines.empty()) << c.typed;
  }
}

// A register holds one byte: a number outside it was once cut to a byte nobody typed.
TEST(RegisterWrites, ANumberOutsideOneByteIsRefusedAndNothingIsWritten) {
  // Cut to eight bits, -5 would be 251, 256 would be 0 and 300 would be 44. The 30-digit number
  // does not fit 64 bits either, so parsing has to refuse it without overflow.
  const std::string typed[] = {"-5", "256", "300", "-1", "123456789012345678901234567890"};
  for (bool mainFilter : {false, true}) {
    for (const std::string& text : typed) {
      BenchStation b;
      b.st.lang.Lang = "EN";
      TForm1& f = b.st.form;
      b.Encoder().Preset8(WriteRegister(mainFilter), 0x55);
      // An unchanged frame count says more than an unchanged register: the value is refused before
      // anything, even a read, goes to the encoder.
      const uint64_t frames = b.Encoder().FramesSeen();
      const Picture pic = WriteIcon(f, mainFilter).Pic;
      WriteField(f, mainFilter).Text = text;
      WriteButton(f, mainFilter).Click();
      EXPECT_EQ(b.Encoder().FramesSeen(), frames) << text;
      EXPECT_EQ(b.Encoder().Reg8(WriteRegister(mainFilter)), 0x55) << text;
      EXPECT_EQ(WriteIcon(f, mainFilter).Pic, pic) << text;
      ASSERT_EQ(b.st.errors.size(), 1u) << text;
      EXPECT_EQ(b.st.errors[0],
                WriteButton(f, mainFilter).Text + ": '" + text + "' is not a value from 0 to 255");
    }
  }
}

// The dialog names the register by the caption the operator sees, in the window's language.
TEST(RegisterWrites, TheOutOfRangeDialogSpeaksTheWindowsLanguage) {
  for (const char* lang : {"EN", "IT"}) {
    BenchStation b;
    b.st.lang.Lang = lang;
    std::vector<ErrorDialog> shown;
    // The handler receives the whole dialog, title and text, while the entries of errors hold the
    // text; both texts are compared with the same string.
    b.st.onError = [&shown](const ErrorDialog& d) { shown.push_back(d); };
    b.st.form.Edit3.Text = "300";
    b.st.form.Button18.Click();
    ASSERT_EQ(shown.size(), 1u) << lang;
    const std::string expected = std::string("AB_VTOP: '300' ") +
                                 (lang[0] == 'I' ? "non è un valore da 0 a 255"
                                                 : "is not a value from 0 to 255");
    EXPECT_EQ(shown[0].text, expected);
    // What encoder-cli prints is the same text.
    ASSERT_EQ(b.st.errors.size(), 1u);
    EXPECT_EQ(b.st.errors[0], expected);
    EXPECT_EQ(shown[0].text.find("Edit"), std::string::npos) << shown[0].text;
    EXPECT_FALSE(shown[0].title.empty());
  }
}

// The encoder must hold what was written: a register that ignores the write or does not answer
// the read-back ends in the cross, with the value written and the value held.
TEST(RegisterWrites, AValueTheRegisterDoesNotHoldShowsTheCrossWithWhy) {
  struct Case {
    bool mainFilter;
    const char* fault;
    const char* reason;
    const char* line;
  };
  // No text is typed, so the boxes send their design values: 127 is 7F and 124 is 7C. The register
  // keeps its preset 0x55, which the hint gives as 85 and the memo line as 55.
  const Case cases[] = {
      {false, "refuse-write=0x8055", "register 0x8055 refused the write (written 127, holds 85)",
       "reg.0x8055 -> 55 (scritto 7F)"},
      {true, "refuse-write=0x804A", "register 0x804A refused the write (written 124, holds 85)",
       "reg.0x804A -> 55 (scritto 7C)"},
  };
  for (const auto& c : cases) {
    BenchStation b;
    TForm1& f = b.st.form;
    b.Encoder().Preset8(WriteRegister(c.mainFilter), 0x55);
    b.bench.ApplyFault(c.fault);
    WriteButton(f, c.mainFilter).Click();
    const Image& icon = WriteIcon(f, c.mainFilter);
    EXPECT_EQ(icon.Pic, Picture::Fail) << c.fault;
    EXPECT_TRUE(icon.Visible) << c.fault;
    EXPECT_EQ(icon.Hint.en, c.reason);
    EXPECT_FALSE(icon.Hint.it.empty());
    EXPECT_EQ(f.Memo3.Lines, (Lines{c.line}));
  }
}

// Silencing the encoder at every frame of a write: only a write that was stored and read back
// gets the tick; every other ends in the cross with a reason.
TEST(RegisterWrites, AnEncoderFallingSilentAnywhereInTheWriteNeverGetsTheTick) {
  for (bool mainFilter : {false, true}) {
    // A run without faults measures how many frames one write takes.
    BenchStation clean;
    const uint64_t before = clean.Encoder().FramesSeen();
    WriteButton(clean.st.form, mainFilter).Click();
    const uint64_t frames = clean.Encoder().FramesSeen() - before;
    ASSERT_EQ(WriteIcon(clean.st.form, mainFilter).Pic, Picture::Ok);
    // The loop stops at frames - 1: letting all frames through would be a complete write, which
    // gets the tick.
    for (uint64_t n = 0; n < frames; ++n) {
      BenchStation b;
      b.bench.ApplyFault("silent-after=" + std::to_string(n));
      WriteButton(b.st.form, mainFilter).Click();
      const Image& icon = WriteIcon(b.st.form, mainFilter);
      EXPECT_EQ(icon.Pic, Picture::Fail) << "silent after " << n;
      EXPECT_FALSE(icon.Hint.en.empty()) << "silent after " << n;
    }
  }
}

TEST(RegisterWrites, TheDesignValuesOfTheBoxesAreSent) {
  BenchStation b;
  b.st.form.Button18.Click();
  b.st.form.Button19.Click();
  EXPECT_EQ(b.Encoder().Reg8(reg::kEdgeDistanceFilter), 0x7F);
  EXPECT_EQ(b.Encoder().Reg8(reg::kMainFilter), 0x7C);
}

TEST(RegisterWrites, TextThatIsNoNumberWritesNothing) {
  for (bool mainFilter : {false, true}) {
    BenchStation b;
    TForm1& f = b.st.form;
    b.Encoder().Preset8(WriteRegister(mainFilter), 0x55);
    const uint64_t frames = b.Encoder().FramesSeen();
    // icon is a reference and follows the click, so the state before it is copied into shown and
    // pic.
    const Image& icon = WriteIcon(f, mainFilter);
    const bool shown = icon.Visible;
    const Picture pic = icon.Pic;
    // "12a" starts with a valid number, so the whole text has to be parsed: stopping at the first
    // letter would write 12.
    WriteField(f, mainFilter).Text = "12a";
    WriteButton(f, mainFilter).Click();
    EXPECT_EQ(b.Encoder().FramesSeen(), frames);
    EXPECT_EQ(b.Encoder().Reg8(WriteRegister(mainFilter)), 0x55);
    EXPECT_EQ(icon.Visible, shown);
    EXPECT_EQ(icon.Pic, pic);
    ASSERT_EQ(b.st.errors.size(), 1u);
    EXPECT_NE(b.st.errors[0].find("12a"), std::string::npos);
  }
}

TEST(RegisterWrites, AValueThatWasNotStoredShowsTheFailureCross) {
  for (bool mainFilter : {false, true}) {
    BenchStation b;
    TForm1& f = b.st.form;
    WriteButton(f, mainFilter).Click();
    ASSERT_EQ(WriteIcon(f, mainFilter).Pic, Picture::Ok);
    // The next click reaches an encoder whose command register never gets ready: the tick of
    // the earlier click must not stay.
    b.Encoder().faults.neverReady = true;
    WriteButton(f, mainFilter).Click();
    EXPECT_EQ(WriteIcon(f, mainFilter).Pic, Picture::Fail);
    EXPECT_TRUE(WriteIcon(f, mainFilter).Visible);
    // The 300 ms after the handshake are kept also when it failed.
    ASSERT_FALSE(b.st.trace.entries.empty());
    // The wait is measured on the station's clock from the last entry of the trace, 300 ms being
    // 300,000 us. The check for an empty trace comes first because back() needs an entry.
    EXPECT_GE(b.clock.NowUs() - b.st.trace.entries.back().timeUs, 300'000);
  }
}

TEST(RegisterWrites, AFrameTheDriverRefusesShowsTheFailureCross) {
  BenchStation b;
  TForm1& f = b.st.form;
  // The fault sits in the kit's Write call, below the encoder. One memo line is expected: the
  // driver's error, with no read-back line after it.
  b.bench.Kit().Faults().callStatus["Write"] = FT_IO_ERROR;
  f.Button18.Click();
  EXPECT_EQ(f.Image29.Pic, Picture::Fail);
  EXPECT_TRUE(f.Image29.Visible);
  EXPECT_EQ(f.Memo3.Lines, (Lines{"Error: I/O error using SPI_WriteBytes"}));
}

TEST(TwoWireStore, Button9PulsesTheCommandRegisterWithTheStoreValue) {
  BenchStation b(0);
  // writes refers to the bench's running list and grows with the click; the size taken before it
  // separates the writes of this click from earlier ones.
  const auto& writes = b.bench.TwoWire()->CommandWrites();
  const size_t before = writes.size();
  const int64_t start = b.clock.NowMs();
  b.st.form.Button9.Click();
  // Order counts: 1 starts the pulse and 0 ends it. The parentheses around the expected vector
  // keep the comma in its braces from splitting the macro's arguments.
  EXPECT_EQ(
      std::vector<uint8_t>(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()),
      (std::vector<uint8_t>{1, 0}));
  EXPECT_GE(b.clock.NowMs() - start, 600);
  EXPECT_TRUE(b.st.form.Memo3.Lines.empty());
}

}  // namespace
}  // namespace enc
