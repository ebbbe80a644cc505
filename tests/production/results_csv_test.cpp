#include "production/results_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "production/serial_template.h"

namespace enc::production {
namespace {

namespace fs = std::filesystem;

struct QuoteCase {
  const char* text;
  const char* field;
};

TEST(CsvField, QuotesOnlyWhatRfc4180AsksAndDoublesQuotes) {
  const QuoteCase cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"2,5000 m/s (125 KHz)", "\"2,5000 m/s (125 KHz)\""},
      {"semi;colon 'single'", "semi;colon 'single'"},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
  EXPECT_EQ(CsvLine({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

TEST(CsvText, KeepsFormulasAndControlCharactersOutOfTheSpreadsheet) {
  const QuoteCase cases[] = {
      {"SN0001", "SN0001"},
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTAB", "'\xEF\xBF\xBDTAB"},
      {"\rCR", "'\xEF\xBF\xBD" "CR"},
      {"A-1", "A-1"},  // only the first character can start a formula
      {"ESC\x1B[2J", "ESC\xEF\xBF\xBD[2J"},
      {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
      {"C1\xC2\x85", "C1\xEF\xBF\xBD"},
      {"\xC3\xA8 accented", "\xC3\xA8 accented"},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(CsvText(c.text), c.field) << c.text;
  // A NUL in the middle is not cut short.
  EXPECT_EQ(CsvText(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");

  UnitRecord r;
  r.serial = "=1+1";
  r.reason = "-bad";
  const auto f = ResultsFields(r);
  EXPECT_EQ(f[3], "'=1+1");
  EXPECT_EQ(f[7], "'-bad");
}

TEST(ResultsFields, CarryEveryParameterAndLeaveThoseOfAFailedReadoutEmpty) {
  ParameterSet held;
  held.family = "twa83n";
  held.SetMicrometres(ParameterKey::Resolution, 5.0);
  held.SetWhole(ParameterKey::Interpolation, 1000);
  held.SetChoice(ParameterKey::Direction, 1);
  held.SetChoice(ParameterKey::IndexLength, 0);
  held.SetEntry(ParameterKey::Speed, SpeedChoice{"2,5000 m/s (125 KHz)", 0});
  UnitRecord r{"2024-05-17 14:03:22", 7, "SN0023", "twa83n", true, "", "", 1.25, &held};
  r.utcOffset = "+02:00";
  const auto fields = ResultsFields(r);
  ASSERT_EQ(fields.size(), ResultsHeader().size());
  EXPECT_EQ(fields[0], "2024-05-17 14:03:22");
  EXPECT_EQ(fields[1], "+02:00");
  EXPECT_EQ(fields[5], "PASS");
  EXPECT_EQ(fields[8], "1.250");
  EXPECT_EQ(fields[9], "");  // pulses per turn: not a linear family's parameter
  EXPECT_EQ(fields[11], "1000");
  EXPECT_EQ(fields[15], "2,5000 m/s (125 KHz)");
  EXPECT_EQ(fields[16], "0");

  r.passed = false;
  r.held = nullptr;
  const size_t rework = 18;
  ASSERT_EQ(ResultsHeader()[rework], "rework");
  for (size_t i = 9; i < rework; ++i) EXPECT_EQ(ResultsFields(r)[i], "") << i;
  EXPECT_EQ(ResultsFields(r)[5], "FAIL");
}

TEST(ResultsFields, CarryTheRunThatMadeTheUnit) {
  RunRecord run;
  run.id = "0123456789abcdef0123456789abcdef";
  run.station = "line-2";
  run.softwareVersion = "0.1.0";
  run.softwareCommit = "0123456789ab";
  run.kit = "BOX_RD/RF71 B";
  run.kitSerial = "SIM00001B";
  run.setFile = "=set.json";
  run.setSha256 = std::string(64, 'a');
  UnitRecord r;
  r.run = &run;
  r.rework = true;
  const auto header = ResultsHeader();
  const auto fields = ResultsFields(r);
  ASSERT_EQ(fields.size(), header.size());
  const std::vector<std::pair<std::string, std::string>> want = {
      {"rework", "1"},          {"run_id", run.id},          {"station", "line-2"},
      {"software_version", "0.1.0"}, {"software_commit", "0123456789ab"},
      {"kit", "BOX_RD/RF71 B"}, {"kit_serial", "SIM00001B"}, {"set_file", "'=set.json"},
      {"set_sha256", run.setSha256}};
  for (const auto& [column, value] : want) {
    const size_t i = static_cast<size_t>(
        std::find(header.begin(), header.end(), column) - header.begin());
    ASSERT_LT(i, header.size()) << column;
    EXPECT_EQ(fields[i], value) << column;
  }
}

TEST(LocalDateTime, IsWhatSpreadsheetsReadAsADateWithTheOffsetApart) {
  const std::time_t t = 1700000000;
  const std::string date = LocalDateTime(t);
  ASSERT_EQ(date.size(), 19u) << date;
  EXPECT_EQ(date[10], ' ');
  EXPECT_EQ(date[13], ':');
  const std::string offset = UtcOffset(t);
  ASSERT_EQ(offset.size(), 6u) << offset;
  EXPECT_EQ(IsoLocalTime(t), date.substr(0, 10) + "T" + date.substr(11) + offset);
}

TEST(IsoLocalTime, HasTheOffsetWithAColon) {
  const std::string t = IsoLocalTime(0);
  ASSERT_EQ(t.size(), 25u) << t;
  EXPECT_EQ(t[10], 'T');
  EXPECT_TRUE(t[19] == '+' || t[19] == '-') << t;
  EXPECT_EQ(t[22], ':');
}

class ResultsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("results-csv-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(ResultsFileTest, WritesTheHeaderOnceAcrossRuns) {
  const fs::path p = dir_ / "r.csv";
  UnitRecord r{"t", 1, "S,1", "rf71", false, "connect", "the encoder did not answer", 0.5, nullptr};
  for (int run = 0; run < 2; ++run) {
    ResultsFile f;
    Result<> done = f.Open(p.string());
    ASSERT_TRUE(done) << done.Why().en;
    done = f.Append(r);
    ASSERT_TRUE(done) << done.Why().en;
  }
  const std::string text = Read(p);
  const std::string header = CsvLine(ResultsHeader());
  EXPECT_EQ(text.rfind(header, 0), 0u);
  EXPECT_EQ(text.find(header, 1), std::string::npos);
  EXPECT_EQ(text.substr(header.size()),
            "t,,1,\"S,1\",rf71,FAIL,connect,the encoder did not answer,0.500,,,,,,,,,,0,,,,,,,,\r\n"
                "t,,1,\"S,1\",rf71,FAIL,connect,the encoder did not answer,0.500,,,,,,,,,,0,,,,,,,,"
                "\r\n");
}

TEST_F(ResultsFileTest, AFileWithAnotherVersionsColumnsIsRefusedUntouched) {
  const fs::path p = dir_ / "old.csv";
  const std::string old = "time,unit,serial\r\n2024-05-17T14:03:22+02:00,1,SN1\r\n";
  {
    std::ofstream out(p, std::ios::binary);
    out << old;
  }
  ResultsFile f;
  const Result<> opened = f.Open(p.string());
  const std::string& error = opened.Why().en;
  EXPECT_FALSE(opened);
  EXPECT_NE(error.find("use a new results file"), std::string::npos) << error;
  EXPECT_EQ(Read(p), old);
}

TEST_F(ResultsFileTest, AFileThatCannotBeOpenedSaysWhy) {
  ResultsFile f;
  const Result<> opened = f.Open((dir_ / "missing" / "r.csv").string());
  const std::string& error = opened.Why().en;
  EXPECT_FALSE(opened);
  EXPECT_NE(error.find("missing/r.csv"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

struct TemplateCase {
  const char* text;
  uint64_t counter;
  const char* serial;  // null: the template is refused
};

TEST(SerialTemplate, OneGroupOfZerosGivesZeroPaddedCounters) {
  const TemplateCase cases[] = {
      {"SN{0000}", 17, "SN0017"},
      {"{00000000}", 12345678, "12345678"},
      {"A{0}-B", 9, "A9-B"},
      {"SN0000", 1, nullptr},
      {"SN{}", 1, nullptr},
      {"SN{00x0}", 1, nullptr},
      {"SN{00}{00}", 1, nullptr},
      {"SN{0{0}", 1, nullptr},
      {"SN{00}}", 1, nullptr},
      {"SN}00{", 1, nullptr},
  };
  for (const TemplateCase& c : cases) {
    const Result<SerialTemplate> parsed = ParseSerialTemplate(c.text);
    const bool ok = parsed.Ok();
    const std::string& error = parsed.Why().en;
    EXPECT_EQ(ok, c.serial != nullptr) << c.text << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      continue;
    }
    std::string serial;
    EXPECT_TRUE(FormatSerial(*parsed, c.counter, serial));
    EXPECT_EQ(serial, c.serial);
  }
}

TEST(SerialTemplate, ACounterWiderThanItsGroupIsRefused) {
  const Result<SerialTemplate> parsed = ParseSerialTemplate("SN{00}");
  ASSERT_TRUE(parsed);
  const SerialTemplate& t = *parsed;
  std::string serial;
  EXPECT_TRUE(FormatSerial(t, 99, serial));
  EXPECT_FALSE(FormatSerial(t, 100, serial));
}

}  // namespace
}  // namespace enc::production
