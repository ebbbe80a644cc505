// encoder-cli as a production line runs it: the program itself on the simulated kit (virtual
// clock), judged by its exit status, its JSON, the simulated encoder's registers and the record.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace enc::testing {
namespace {

namespace fs = std::filesystem;

// The whole text is one record: a line break, "Y/M/D h:m:s;", the serial and seven numbers, each
// followed by ';'.
bool OneRecord(const std::string& text, const std::string& serial) {
  // Both lambdas below share this cursor and move it past what they matched, so the order of the
  // calls is the order of the fields. It never passes the end of the text, which keeps the compare
  // in literal within range.
  size_t i = 0;
  const auto digits = [&](size_t least, size_t most) {
    size_t n = 0;
    // Stopping at `most` leaves a surplus digit for the next literal to trip over: a five-digit
    // year fails at the first slash.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0 && n < most) {
      ++i;
      ++n;
    }
    return n >= least;
  };
  const auto literal = [&](const std::string& s) {
    if (text.compare(i, s.size(), s) != 0) return false;
    i += s.size();
    return true;
  };
  // The || chain stops at the first part that does not match, so no later part is tried from a
  // wrong position.
  if (!literal("\n") || !digits(4, 4) || !literal("/") || !digits(1, 2) || !literal("/") ||
      !digits(1, 2) || !literal(" ") || !digits(1, 2) || !literal(":") || !digits(1, 2) ||
      !literal(":") || !digits(1, 2) || !literal(";" + serial + ";")) {
    return false;
  }
  for (int v = 0; v < 7; ++v) {
    if (!digits(1, 5) || !literal(";")) return false;
  }
  // Text left over after the seventh number fails here, so a second record appended to the file is
  // caught as well.
  return i == text.size();
}

TEST_F(CliTest, ConnectAndSetResolutionOnRf71) {
  Json out = RunJson({"--simulate", "rf71", "connect", "set", "resolution", "1024"}, 0);
  Json connect = ActionNamed(out, "connect");
  EXPECT_EQ(connect["outcome"], "ok");
  EXPECT_EQ(connect["icon"], "Image8");
  Json set = ActionNamed(out, "set resolution 1024");
  EXPECT_EQ(set["outcome"], "ok");
  EXPECT_EQ(set["icon"], "Image10");
  // 1024 lines are 4096 counts, live and stored.
  EXPECT_EQ(Reg16(out["encoder"]["registers"], "0x8046", "0x8047"), 4096);
  // 4096 is 0x1000, so the pair holds 0x00 at 0x8046 and 0x10 at 0x8047. The stored copy is
  // checked apart from the live one, since a value could be set without being saved.
  EXPECT_EQ(Reg16(out["encoder"]["stored"], "0x8046", "0x8047"), 4096);
  EXPECT_EQ(out["state"]["PulseResolution"], 4096);
  EXPECT_EQ(out["state"]["ModelKind"], "KindRF71");
  EXPECT_EQ(out["state"]["KitConnected"], true);
  EXPECT_EQ(out["state"]["ClockDivisor"], 936);
  EXPECT_EQ(out["controls"]["Edit2"]["text"], "1024");
  EXPECT_EQ(out["controls"]["Image10"]["picture"], "ok");
  EXPECT_EQ(out["controls"]["Image10"]["visible"], true);
}

TEST_F(CliTest, ConversionErrorWritesNothing) {
  // Presetting 2048 gives the encoder a known value that differs from anything 12x4 could be cut
  // down to (12 lines would be 48 counts), so a partial conversion that got written would show.
  Json out = RunJson(
      {"--simulate", "rf71", "--sim-reg16", "0x8046=2048", "connect", "set", "resolution", "12x4"},
      1);
  Json set = ActionNamed(out, "set resolution 12x4");
  EXPECT_EQ(set["outcome"], "conversion-error");
  // ASSERT rather than EXPECT, because the next line indexes the first error and must not run on
  // an empty list.
  ASSERT_EQ(set["errors"].size(), 1u);
  EXPECT_NE(Text(set["errors"][0]).find("12x4"), std::string::npos);
  EXPECT_EQ(Reg16(out["encoder"]["registers"], "0x8046", "0x8047"), 2048);
  EXPECT_EQ(Reg16(out["encoder"]["stored"], "0x8046", "0x8047"), 2048);
  EXPECT_EQ(out["controls"]["Image10"]["visible"], false);
  EXPECT_EQ(out["state"]["PulseResolution"], 2048);
}

TEST_F(CliTest, TwoWireResolutionOnRd71) {
  Json out = RunJson({"--simulate", "rd71", "connect", "set", "resolution", "1024"}, 0);
  EXPECT_EQ(ActionNamed(out, "set resolution 1024")["outcome"], "ok");
  EXPECT_EQ(out["state"]["ModelKind"], "KindRD71");
  EXPECT_EQ(out["state"]["ClockDivisor"], 299);
  EXPECT_EQ(out["state"]["TwoWireResolution"], 1024);
  // v = 4 * 1024 - 1 = 0xFFF in 7-bit groups, each with its even-parity bit 7.
  Json& stored = out["encoder"]["stored"];
  // The low seven bits of 0xFFF are 0x7F, seven ones, so the parity bit is set and gives 0xFF. The
  // next group is 0x1F, five ones, which becomes 0x9F in the same way. Nothing is left for the
  // third group.
  EXPECT_EQ(stored["0x0F"], 0xFF);
  EXPECT_EQ(stored["0x10"], 0x9F);
  // The mask limits the check to the low four bits; the upper half of this register is not judged
  // here.
  EXPECT_EQ(stored["0x11"].get<int>() & 0x0F, 0);
  EXPECT_EQ(out["controls"]["Edit2"]["text"], "1024");
}

TEST_F(CliTest, ServiceConfigureAndCalibrateWriteOneRecord) {
  const fs::path record = dir_ / "records" / "line3.txt";
  fs::create_directories(record.parent_path());
  // The file starts out empty, so everything read back from it below was written by this run.
  std::ofstream(record).close();
  Json out = RunJson({"--simulate", "rf71", "--service", "--record-file", record.string(),
                      "connect", "configure", "calibrate", "12345678"},
                     0);
  EXPECT_EQ(ActionNamed(out, "configure")["outcome"], "ok");
  Json cal = ActionNamed(out, "calibrate 12345678");
  EXPECT_EQ(cal["outcome"], "ok") << cal["message"];
  bool ended = false;
  // The closing line may stand anywhere in the memo, hence the |= over all lines. It is expected
  // in Italian although RunJson asks for EN.
  for (const Json& line : cal["memo3"]) ended |= line == "Taratura conclusa correttamente";
  EXPECT_TRUE(ended);
  EXPECT_EQ(out["controls"]["Timer2"]["enabled"], false);
  EXPECT_EQ(out["controls"]["Timer3"]["enabled"], false);

  const std::string text = ReadFile(record);
  // The serial is given as 12345678, but the record is expected to carry it with a 1 in front.
  EXPECT_TRUE(OneRecord(text, "112345678")) << text;
  // Nothing lands in the working directory when another record file was named.
  EXPECT_FALSE(fs::exists(dir_ / "RF71_PAR_Block_NOW.txt"));
}

TEST_F(CliTest, RecordThatCannotBeWrittenFailsTheRun) {
  // The folder is deliberately not created, so the record file cannot be opened. The calibration
  // must then end as a failure that mentions the record, not as an OK without one.
  const fs::path record = dir_ / "missing-folder" / "rec.txt";
  Json out = RunJson({"--simulate", "rf71", "--service", "--record-file", record.string(),
                      "connect", "calibrate", "7"},
                     1);
  Json cal = ActionNamed(out, "calibrate 7");
  EXPECT_EQ(cal["outcome"], "fail");
  EXPECT_NE(Text(cal["message"]).find("record"), std::string::npos) << cal["message"];
}

TEST_F(CliTest, FailuresReachTheExitStatus) {
  const struct {
    std::vector<std::string> args;
    const char* action;
    const char* outcome;
  } cases[] = {
      {{"--sim-fault", "silent", "connect"}, "connect", "fail"},
      {{"--sim-fault", "no-device", "connect"}, "connect", "refused"},
      // Counted from the first action: start-up still found the kit, the encoder's probe fails.
      {{"--sim-fault", "unplug-after=0", "connect"}, "connect", "fail"},
      {{"--service", "--sim-fault", "busy", "connect", "configure"}, "configure", "fail"},
      // The service page cannot be opened for the two-wire family.
      {{"--simulate", "rd71", "--service", "connect", "configure"}, "configure", "refused"},
      {{"--service", "--sim-fault", "unsettled", "connect", "calibrate", "1"},
       "calibrate 1",
       "fail"},
      {{"--sim-reg16", "0x809A=0x0800", "connect", "status"}, "status", "warning"},
      {{"connect", "select", "ComboBox6", "9"}, "select ComboBox6 9", "refused"},
  };
  for (const auto& c : cases) {
    // These words come before the row's own, so the rd71 row passes --simulate twice and depends
    // on the later one taking effect.
    std::vector<std::string> args = {"--simulate", "rf71"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The outcomes fail, refused and warning all share exit status 1; the table tells them apart
    // by the action's outcome.
    Json out = RunJson(args, 1);
    EXPECT_EQ(ActionNamed(out, c.action)["outcome"], c.outcome) << c.action;
  }
}

TEST_F(CliTest, TheListingIsOkOnlyWhenEveryRegisterAnswered) {
  Json whole = RunJson({"--simulate", "rf71", "--service", "connect", "dump"}, 0);
  Json all = ActionNamed(whole, "dump");
  EXPECT_EQ(all["outcome"], "ok");
  EXPECT_EQ(all["message"], "38 registers listed");
  // Silent part-way: a short listing is a failure that says how short and why.
  Json part = RunJson(
      {"--simulate", "rf71", "--service", "--sim-fault", "silent-after=40", "connect", "dump"}, 1);
  Json some = ActionNamed(part, "dump");
  EXPECT_EQ(some["outcome"], "fail");
  // The match starts at the blank before "of", which leaves open how many registers answered
  // before the encoder fell silent.
  EXPECT_NE(Text(some["message"]).find(" of 38 registers answered: the encoder did not answer"),
            std::string::npos)
      << some["message"];
}

TEST_F(CliTest, SelectingTheSelectedEntryRunsNothing) {
  // The index length change rewrites the direction too (Image11 ok); choosing the direction that is
  // already selected then runs no handler and must not claim Image11's older outcome. The operator
  // task is done (the selection is what the encoder gave); the bare selection has no outcome.
  Json out = RunJson({"--simulate", "rf71", "connect", "set", "index-length", "180", "set",
                      "direction", "standard", "select", "ComboBox3", "0"},
                     0);
  EXPECT_EQ(ActionNamed(out, "set index-length 180")["outcome"], "ok");
  Json same = ActionNamed(out, "set direction standard");
  EXPECT_EQ(same["outcome"], "ok");
  EXPECT_TRUE(same["icon"].is_null());
  EXPECT_NE(Text(same["message"]).find("already selected"), std::string::npos);
  EXPECT_NE(Text(same["message"]).find("nothing written"), std::string::npos);
  Json bare = ActionNamed(out, "select ComboBox3 0");
  EXPECT_EQ(bare["outcome"], "none");
  EXPECT_TRUE(bare["icon"].is_null());
  EXPECT_EQ(out["encoder"]["stored"]["0x8054"], 1);
}

TEST_F(CliTest, WindowLevelKeysGoThroughTheHandlers) {
  // A typed full stop is the English window's decimal point; Enter applies 1.5 um: factor
  // 5000 / 1.5 = 3333.
  Json out = RunJson({"--simulate", "twa83n", "connect", "type",  "Edit2", "1",     "key",
                      "Edit2",      ".",      "key",     "Edit2", "5",     "key",   "Edit2",
                      "Enter",      "type",   "Edit7",   "12",    "key",   "Edit7", "x"},
                     0);
  EXPECT_EQ(ActionNamed(out, "key Edit2 Enter")["outcome"], "ok");
  EXPECT_EQ(ActionNamed(out, "key Edit2 Enter")["icon"], "Image10");
  // 5000 / 1.5 is 3333.33, kept as the whole number 3333, or 0x0D05: 0x05 in the low register and
  // 0x0D in the high one.
  EXPECT_EQ(Reg16(out["encoder"]["stored"], "0x8046", "0x8047"), 3333);
  // This is the typed value at four decimals. Worked back from the stored factor it would differ,
  // since 5000 / 3333 is 1.50015 and rounds to 1.5002.
  EXPECT_EQ(out["controls"]["Edit2"]["text"], "1.5000");
  // The interpolation box drops what is not a digit.
  EXPECT_EQ(out["controls"]["Edit7"]["text"], "12");
}

TEST_F(CliTest, StatusWarningListsTheFlag) {
  // 0x0800 has bit 11 alone set, which agrees with the number in the SP_11 line expected below. A
  // warning is enough to make the run exit with 1.
  Json out =
      RunJson({"--simulate", "rf71", "--sim-reg16", "0x809A=0x0800", "connect", "status"}, 1);
  Json status = ActionNamed(out, "status");
  std::vector<std::string> lines;
  for (const Json& l : status["memo1"]) lines.push_back(Text(l));
  // Stops the test before the two lines below index past the end of a shorter memo.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Warning");
  EXPECT_EQ(lines[1], "SP_11 - xtal");
}

TEST_F(CliTest, BadUsageExitsTwoAndRunsNothing) {
  // `named` is the text the error output must contain. For the configure and Button12 rows that is
  // the option they lack, --service, not the word that was given.
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--simulate", "rf71", "jump"}, "jump"},
      {{"--simulate", "rf71", "click", "Button42"}, "Button42"},
      {{"--simulate", "rf71", "--colour"}, "--colour"},
      {{"--simulate", "rf71", "configure"}, "--service"},
      {{"--simulate", "rf71", "click", "Button12", "wait", "20000"}, "--service"},
      {{"--simulate", "rf71", "--sim-fault", "melted"}, "melted"},
  };
  for (const auto& c : cases) {
    const CliRun r = Run(c.args);
    // Status 2 keeps a command line that was not accepted apart from status 1, where actions ran
    // and one of them did not succeed.
    EXPECT_EQ(r.exitCode, 2) << c.named;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    // Usage errors go to the error output alone, so a caller reading standard output finds nothing
    // to parse. That is also why this test uses Run: RunJson would fail on empty output.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(CliTest, JsonKeepsTheNames) {
  Json out = RunJson({"--simulate", "rf71", "--trace", "connect"}, 0);
  for (const char* key :
       {"caption", "language", "controls", "state", "actions", "encoder", "trace"}) {
    // contains() is needed because indexing a missing member yields null, which would look the
    // same as a member that is present but null.
    EXPECT_TRUE(out.contains(key)) << key;
  }
  EXPECT_EQ(out["caption"], "Encoder set up");
  EXPECT_EQ(out["language"], "EN");
  Json& button2 = out["controls"]["Button2"];
  EXPECT_EQ(button2["kind"], "Button");
  EXPECT_EQ(button2["text"], "Connect");
  EXPECT_EQ(button2["enabled"], true);
  EXPECT_EQ(out["controls"]["ComboBox1"]["index"], 1);
  EXPECT_EQ(out["controls"]["ComboBox1"]["items"].size(), 5u);
  for (const char* key :
       {"ModelKind", "PulseResolution", "CountStandard", "KitConnected", "ClockDivisor",
        "PulseStatus", "PulseErrors", "TwoWireResolution", "Position", "CurrentDevice",
        "LastStatus", "ServiceMode", "ConfigStep", "CalibrationFinished"}) {
    EXPECT_TRUE(out["state"].contains(key)) << key;
  }
  // An absent trace reads as null and counts as empty too, so this stops the test before the first
  // entry is indexed.
  ASSERT_FALSE(out["trace"].empty());
  EXPECT_EQ(out["trace"][0]["link"], "pulse");
}

TEST_F(CliTest, LinearFamiliesBeyondTheStartUpList) {
  // Entries 5 and 6 come with the seven-name list.
  Json out = RunJson({"--simulate", "twa61ub", "connect"}, 0);
  EXPECT_EQ(out["state"]["ModelKind"], "KindTWA61UB");
  EXPECT_EQ(out["controls"]["ComboBox1"]["items"].size(), 7u);
  // The index counts from zero, so 6 is the last of the seven entries.
  EXPECT_EQ(out["controls"]["ComboBox1"]["index"], 6);
  EXPECT_EQ(out["controls"]["Edit7"]["visible"], true);
}

TEST_F(CliTest, PositionFollowsTheShaft) {
  const struct {
    const char* rpm;
    bool moves;
  } cases[] = {{"0", false}, {"60", true}};
  for (const auto& c : cases) {
    Json out = RunJson({"--simulate", "rf71", "--sim-speed", c.rpm, "connect", "position", "300",
                        "wait", "50", "position", "300"},
                       0);
    // The actions are connect, position, wait, position, at indexes 0 to 3. Both position actions
    // have the same text, so ActionNamed would return the first one twice.
    Json& first = out["actions"][1];
    Json& second = out["actions"][3];
    EXPECT_EQ(first["outcome"], "ok") << first["message"];
    // One comparison covers both rows: at 0 rpm the two messages must be equal, and at 60 rpm, one
    // turn a second, they must differ.
    EXPECT_EQ(first["message"] != second["message"], c.moves)
        << c.rpm << ": " << first["message"] << " / " << second["message"];
    EXPECT_EQ(out["controls"]["Timer1"]["enabled"], false);  // stopped again with Image28
  }
}

TEST_F(CliTest, SummaryWithoutJson) {
  const CliRun r =
      Run({"--simulate", "rf71", "--lang", "EN", "connect", "set", "resolution", "1024"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Encoder: RF71, RF71X, GHF71, answered\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("KindRF71"), std::string::npos) << "a design name: " << r.out;
  EXPECT_NE(r.out.find("Resolution: 1024"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Resolution 1024: ok\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, NoActionsPrintsTheStartUpState) {
  Json out = RunJson({"--simulate", "rf71"}, 0);
  EXPECT_TRUE(out["actions"].empty());
  // The window waits with the kit connected and the encoder not yet shown.
  EXPECT_EQ(out["state"]["KitConnected"], true);
  // This is the same divisor the connect test expects for rf71, here already in place although no
  // connect action ran.
  EXPECT_EQ(out["state"]["ClockDivisor"], 936);
  EXPECT_EQ(out["controls"]["Button2"]["enabled"], true);
  EXPECT_EQ(out["controls"]["Panel1"]["visible"], false);
  EXPECT_EQ(out["controls"]["Image8"]["visible"], false);
}

}  // namespace
}  // namespace enc::testing
