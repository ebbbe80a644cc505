// The production record line, the serial-number prompt and the record file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "form/station.h"
#include "service/service.h"
#include "tests/service/service_fixture.h"

namespace enc {
namespace {

using test::BareStation;
using test::ReadWholeFile;
using test::WriteWholeFile;

using Values = std::array<uint16_t, kCalibrationChannels>;

// One row of the record table. The text in expected starts with the line break and ends with a
// semicolon after the last value, so a record brings its own separator and the file needs none
// between two appends.
struct LineCase {
  CalendarTime time;
  std::string serial;
  Values values;
  std::string expected;
};

TEST(ProductionRecord, LineHasUnpaddedDateAndTimeSerialAndSevenValues) {
  // The rows hold the edges of the format. 9:5:3 shows that no field is padded, 65530 and 65535
  // that values print unsigned, and the last row that an empty serial still leaves its field, as
  // ";;", so the values after it keep their places.
  const LineCase cases[] = {
      {{2024, 3, 7, 9, 5, 3},
       "112345678",
       {8000, 120, 65530, 3, 35, 128, 127},
       "\n2024/3/7 9:5:3;112345678;8000;120;65530;3;35;128;127;"},
      {{2025, 1, 1, 0, 0, 0}, "0", {0, 0, 0, 0, 0, 0, 0}, "\n2025/1/1 0:0:0;0;0;0;0;0;0;0;0;"},
      {{1999, 12, 31, 23, 59, 59},
       "SN 7",
       {65535, 65535, 65535, 65535, 255, 255, 255},
       "\n1999/12/31 23:59:59;SN 7;65535;65535;65535;65535;255;255;255;"},
      {{2026, 10, 10, 10, 10, 10},
       "",
       {1, 10, 100, 1000, 10, 1, 0},
       "\n2026/10/10 10:10:10;;1;10;100;1000;10;1;0;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatProductionRecord(c.time, c.serial, c.values), c.expected) << c.expected;
  }
}

TEST(ProductionRecord, AppendTakesTimeSerialAndNewestResultsFromTheStation) {
  BareStation b;
  b.clock.SetCalendarStart({2024, 3, 7, 9, 4, 0});
  // 9:04:00 plus 63.5 s is 9:05:03.5, and the record must say 9:5:3, so the fraction of a second
  // is dropped and not rounded up to 4.
  b.clock.AdvanceUs(63'500'000);  // 63.5 s later
  b.st.service.EncoderSerial = "112345678";
  const Values newest = {8000, 120, 65530, 3, 35, 128, 127};
  for (size_t c = 0; c < newest.size(); ++c) {
    // Older slots hold 999, so a record built from a slot other than 0, or from a mean of them,
    // cannot match the expected line.
    b.st.service.Channels[c].History.fill(999);
    b.st.service.Channels[c].History[0] = newest[c];
    b.st.service.Channels[c].Current = 4242;  // the record takes History[0], not Current
  }
  const auto path = b.temp.Path("RF71_PAR_Block_NOW.txt");
  WriteWholeFile(path, "");

  AppendProductionRecord(b.st);

  EXPECT_EQ(ReadWholeFile(path), "\n2024/3/7 9:5:3;112345678;8000;120;65530;3;35;128;127;");
  EXPECT_TRUE(b.st.service.RecordError.empty());
  EXPECT_TRUE(b.st.form.Memo3.Lines.empty());
}

struct FileCase {
  const char* name;
  bool exists;
  std::string before;
  int appends;
  std::string expected;
};

TEST(ProductionRecord, FileOnlyGrowsAndRecordsAreSeparatedByOneLineBreak) {
  // Nothing moves the clock or fills the channels here, so the record carries the clock's default
  // start, 2025/1/1 0:0:0, and seven zeros, and repeated appends give equal text.
  const std::string rec = "2025/1/1 0:0:0;0;0;0;0;0;0;0;0;";
  const FileCase cases[] = {
      {"empty file", true, "", 1, "\n" + rec},
      {"missing file is created", false, "", 1, "\n" + rec},
      {"two records", true, "", 2, "\n" + rec + "\n" + rec},
      {"earlier records kept", true, "\nold;line;", 1, "\nold;line;\n" + rec},
  };
  for (const auto& c : cases) {
    BareStation b;
    const auto path = b.temp.Path("RF71_PAR_Block_NOW.txt");
    if (c.exists) WriteWholeFile(path, c.before);
    b.st.service.EncoderSerial = "0";
    for (int i = 0; i < c.appends; ++i) AppendProductionRecord(b.st);
    EXPECT_EQ(ReadWholeFile(path), c.expected) << c.name;
    EXPECT_TRUE(b.st.form.Memo3.Lines.empty()) << c.name;
  }
}

TEST(ProductionRecord, AFileThatCannotBeWrittenIsReportedWithItsNameAndReason) {
  struct Case {
    const char* name;
    std::string sub;  // path below the temporary folder; "" is the folder itself
    const char* reason;
  };
  const Case cases[] = {
      {"path is a folder", "", "Is a directory"},
      {"folder missing", "no/such/folder/RF71_PAR_Block_NOW.txt", "No such file or directory"},
      // Opening or writing these could wait for ever: they are refused before any write.
      {"path is a FIFO", "fifo", "not a regular file (a FIFO)"},
      {"path is a device", "/dev/null", "not a regular file (a character device)"},
  };
  for (const auto& c : cases) {
    BareStation b;
    std::string path = c.sub.empty() ? b.temp.Dir().string() : b.temp.Path(c.sub).string();
    if (!c.sub.empty() && c.sub.front() == '/') path = c.sub;
    // A FIFO with a reader: a write that slipped through would succeed, not hang the test.
    const int reader = c.sub == "fifo" ? test::MakeFifoWithReader(path) : -1;
    b.st.service.RecordPath = path;
    b.st.service.EncoderSerial = "0";

    AppendProductionRecord(b.st);

    EXPECT_EQ(b.st.service.RecordError, c.reason) << c.name;
    ASSERT_EQ(b.st.form.Memo3.Lines.size(), 2u) << c.name;
    EXPECT_EQ(b.st.form.Memo3.Lines[0],
              "Record di produzione NON scritto in " + path + ": " + c.reason)
        << c.name;
    EXPECT_EQ(b.st.form.Memo3.Lines[1],
              "Correggere il problema e confermare di nuovo il numero di serie ");
    EXPECT_TRUE(b.st.form.Memo3.ScrolledToEnd);
    if (reader >= 0) {
      char byte = 0;
      // The reader does not block, so read gives 0 only when no byte waits and no writer holds the
      // FIFO open. A record that got through would give 1, and a writing end left open would give
      // -1.
      EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
      ::close(reader);
    }
  }
}

// The first append fails because the folder "later" does not exist, which also shows that an
// append does not create folders.
TEST(ProductionRecord, RecordErrorClearsOnceTheFileCanBeWritten) {
  BareStation b;
  const auto path = b.temp.Path("later/RF71_PAR_Block_NOW.txt");
  b.st.service.RecordPath = path.string();
  b.st.service.EncoderSerial = "5";
  AppendProductionRecord(b.st);
  ASSERT_FALSE(b.st.service.RecordError.empty());

  std::filesystem::create_directories(path.parent_path());
  AppendProductionRecord(b.st);
  EXPECT_TRUE(b.st.service.RecordError.empty());
  // One record only: the failed append is not kept and written later, so the serial has to be
  // confirmed again.
  EXPECT_EQ(ReadWholeFile(path), "\n2025/1/1 0:0:0;5;0;0;0;0;0;0;0;");
}

TEST(SerialPrompt, ConfirmedTextBecomesTheRecordedSerial) {
  struct Case {
    std::string typed;
    std::string recorded;
  };
  // The leading 1 depends on the length alone: 7 and 9 characters stay as typed, 8 get it, and an
  // empty box is recorded as "0". The row with umlauts has 8 characters in 12 bytes, so a count of
  // bytes would leave it without the 1.
  const Case cases[] = {
      {"12345678", "112345678"},  // eight characters get the leading 1
      {"1234567", "1234567"},    {"123456789", "123456789"}, {"", "0"},
      {"ABCD 123", "1ABCD 123"},  // letters and blanks are accepted
      {"äöüß1234", "1äöüß1234"},  // eight characters, not eight bytes
  };
  for (const auto& c : cases) {
    BareStation b;
    b.st.form.Panel7.Visible = true;
    b.st.form.Edit5.Text = c.typed;
    b.st.form.Button17.Click();
    EXPECT_EQ(b.st.service.EncoderSerial, c.recorded) << c.typed;
    EXPECT_TRUE(b.st.service.SerialEntered) << c.typed;
    EXPECT_FALSE(b.st.form.Panel7.Visible) << c.typed;
    EXPECT_EQ(b.st.form.Edit5.Text, c.typed) << "the prompt keeps the text for the next encoder";
  }
}

TEST(SerialPrompt, EnterInTheBoxConfirmsOtherKeysOnlyType) {
  BareStation b;
  b.st.form.Panel7.Visible = true;
  b.st.form.Edit5.Text = "1234567";
  // The first argument is the key code and the second the character. '8' arrives as a character
  // only and makes the text eight long, which is why the confirmed serial below gets the leading
  // 1.
  b.st.form.Edit5.KeyPress(0, U'8');
  EXPECT_FALSE(b.st.service.SerialEntered);
  EXPECT_EQ(b.st.form.Edit5.Text, "12345678");

  b.st.form.Edit5.KeyPress(kKeyEnter, 0);
  EXPECT_TRUE(b.st.service.SerialEntered);
  EXPECT_EQ(b.st.service.EncoderSerial, "112345678");
  EXPECT_FALSE(b.st.form.Panel7.Visible);
}

// A semicolon would add a field to the record and a line break would split it in two, so such text
// has to be stopped at the prompt.
TEST(SerialPrompt, SeparatorsControlCharactersAndBrokenTextAreRefusedAndThePromptStays) {
  const std::string separators =
      "Numero di serie non valido: ';' e caratteri di controllo non sono ammessi ";
  const std::string broken =
      "Numero di serie non valido: il testo contiene byte che non sono caratteri ";
  // Some literals are split in two because a hex escape takes all hex digits that follow: "\xFF34"
  // would be one escape, not a byte and two digits. The line member is a reference, so the two
  // messages have to be declared before the table and outlive it.
  const struct {
    std::string typed;
    const std::string& line;
  } cases[] = {
      {"12;34", separators},
      {";", separators},
      {"12\n34", separators},
      {"1234\r", separators},
      {"\t1", separators},
      {"ab\x7f", separators},
      {"x\xC2\x85y", separators},  // U+0085, a control character
      {"12\xFF"
       "34",
       broken},              // no UTF-8 byte at all
      {"1234\xC3", broken},  // a sequence cut short
      {"\xC0\xAF"
       "1",
       broken},                      // an overlong form of '/'
      {"\xED\xA0\x80", broken},      // a surrogate
      {"\xF4\x90\x80\x80", broken},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    const std::string& typed = c.typed;
    BareStation b;
    b.st.service.EncoderSerial = "earlier";
    b.st.form.Panel7.Visible = true;
    b.st.form.Edit5.Text = typed;
    b.st.form.Button17.Click();
    EXPECT_TRUE(b.st.form.Panel7.Visible);
    EXPECT_FALSE(b.st.service.SerialEntered);
    EXPECT_EQ(b.st.service.EncoderSerial, "earlier");
    ASSERT_FALSE(b.st.form.Memo3.Lines.empty());
    EXPECT_EQ(b.st.form.Memo3.Lines.back(), c.line);
    EXPECT_EQ(b.st.errors.size(), 1u);
  }
}

}  // namespace
}  // namespace enc
