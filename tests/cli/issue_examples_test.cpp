// encoder-cli on the examples of the false passes it once gave, as a new user or a simulated fault
// met them: the program itself, judged by exit status, outcome, reason and what the encoder holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "run/text.h"

namespace enc::testing {
namespace {

namespace fs = std::filesystem;

// What one action must report. The args go to the program, the other fields are compared with its
// JSON: action is the whole label, such as "set resolution 500", not the verb alone. The pointers
// own nothing, so text built on the spot must live until ExpectFailure returns.
struct Failure {
  std::vector<std::string> args;
  const char* action;
  const char* outcome;
  const char* because;  // part of the message
};

// The outcome must match exactly, the message only in part, so a message may say more than the
// case quotes. Both checks are EXPECTs: a mismatch is recorded and the remaining cases still run.
void ExpectFailure(const Json& out, const Failure& f) {
  Json a = ActionNamed(out, f.action);
  EXPECT_EQ(a["outcome"], f.outcome) << f.action << ": " << a["message"];
  EXPECT_NE(Text(a["message"]).find(f.because), std::string::npos)
      << f.action << ": '" << a["message"] << "' should say '" << f.because << "'";
}

TEST_F(CliTest, FaultsThatOncePassedNowFailWithTheirReason) {
  // The action labels repeat the words given on the command line, so a changed argument needs its
  // label changed too.
  const Failure cases[] = {
      // The register ignores the write: the encoder still holds 1024 lines.
      {{"--sim-fault", "refuse-write=0x8046", "connect", "set", "resolution", "500"},
       "set resolution 500",
       "fail",
       "register 0x8046 refused the write"},
      // Every verification read failed.
      {{"--service", "--sim-fault", "unplug-after=128", "connect", "configure"},
       "configure",
       "fail",
       "the kit driver failed"},
      {{"--sim-fault", "silent", "connect"}, "connect", "fail", "the encoder did not answer"},
      {{"--sim-fault", "busy", "connect", "set", "resolution", "500"},
       "set resolution 500",
       "fail",
       "the encoder's command register stayed busy"},
      {{"connect", "set", "hysteresis", "5"},
       "set hysteresis 5",
       "refused",
       "hysteresis is not offered for this family"},
      // Once "Button2 is disabled".
      {{"--sim-fault", "no-device", "connect"}, "connect", "refused", "no kit found"},
      {{"--sim-fault", "silent", "read"}, "read", "refused", "no encoder is connected"},
      // A window-level press names the control by its words and gains the cause.
      {{"--sim-fault", "no-device", "click", "Button2"},
       "click Button2",
       "refused",
       "Connect encoder is disabled: no kit found"},
      // Once "dump: none" with 18 of 38 registers listed.
      {{"--service", "--sim-fault", "silent-after=25", "connect", "dump"},
       "dump",
       "fail",
       "18 of 38 registers answered: the encoder did not answer"},
      {{"--simulate", "rd71", "--service", "connect", "configure"},
       "configure",
       "refused",
       "the service page is not offered for this family"},
  };
  // The case's words follow the common "--simulate rf71". The last case names rd71 in a second
  // --simulate and expects that family's refusal, so it needs the later option to win.
  for (const Failure& f : cases) {
    std::vector<std::string> args = {"--simulate", "rf71"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    ExpectFailure(RunJson(args, 1), f);
  }
}

TEST_F(CliTest, RefusedResolutionLeavesTheHeldValueShown) {
  Json out = RunJson({"--simulate", "rf71", "--sim-fault", "refuse-write=0x8046", "connect", "set",
                      "resolution", "500"},
                     1);
  // The register pair counts four to a line: 1024 lines read as 4096. Had the refused 500 got
  // through, the pair would hold 2000.
  EXPECT_EQ(Reg16(out["encoder"]["registers"], "0x8046", "0x8047"), 4096);
  // The edit field shows lines where the registers hold counts. It must be back at the held 1024
  // and not keep the 500 that was asked for.
  EXPECT_EQ(out["controls"]["Edit2"]["text"], "1024");
  EXPECT_EQ(out["controls"]["Image10"]["picture"], "fail");
}

TEST_F(CliTest, TwoWireReadoutThatFailedInventsNoValues) {
  Json out = RunJson({"--simulate", "rd71", "--sim-fault", "unplug-after=18", "connect"}, 1);
  // The args stay empty here and in later tests because the run is already done; ExpectFailure
  // reads only the other three fields.
  ExpectFailure(out, {{}, "connect", "fail", "the kit driver failed"});
  Json& c = out["controls"];
  // Empty text and index -1 mean that nothing was read. A 0 would select a list's first entry and
  // pass for a real setting.
  EXPECT_EQ(c["Edit2"]["text"], "");
  for (const char* list : {"ComboBox3", "ComboBox4", "ComboBox5"}) {
    EXPECT_EQ(c[list]["index"], -1) << list;
  }
}

TEST_F(CliTest, CalibrationWithAFailedStepAppendsNoRecord) {
  const fs::path record = dir_ / "rec.txt";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the program starts.
  std::ofstream(record) << "earlier";
  // The kit fails at the run's last driver call: the answer of its last result read.
  Json out = RunJson({"--simulate", "rf71", "--service", "--sim-fault", "unplug-after=1185",
                      "--record-file", record.string(), "connect", "calibrate", "12345678"},
                     1);
  ExpectFailure(out, {{}, "calibrate 12345678", "fail", "no record written"});
  // Comparing the whole content catches a truncated or rewritten file as well as an appended
  // record.
  EXPECT_EQ(ReadFile(record), "earlier");
}

TEST_F(CliTest, ARecordFileThatIsNoRegularFileIsRefusedAtOnce) {
  const fs::path fifo = dir_ / "fifo";
  // Opening a FIFO for writing blocks while nobody reads it, so the program has to refuse the path
  // without waiting on such an open. The ASSERT stops the test if there is no FIFO to refuse.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Json out = RunJson({"--simulate", "rf71", "--service", "--record-file", fifo.string(), "connect",
                      "calibrate", "7"},
                     1);
  ExpectFailure(out, {{}, "calibrate 7", "fail", "not a regular file"});
}

TEST_F(CliTest, ANumberOutsideAByteWritesNothing) {
  // One value below the range, one just above it and one too long for a 64-bit integer. Both
  // actions get the value in the same run, and each must report its own conversion error.
  for (const char* value : {"-5", "256", "123456789012345678901234567890"}) {
    Json out = RunJson(
        {"--simulate", "rf71", "--service", "connect", "ab-vtop", value, "main-filter", value}, 1);
    for (const std::string action : {"ab-vtop", "main-filter"}) {
      // The joined string is a temporary that lives until the end of this full expression, which
      // is just long enough for the pointer kept in Failure.
      ExpectFailure(
          out,
          {{}, (action + " " + value).c_str(), "conversion-error", "is not a value from 0 to 255"});
    }
    Json& regs = out["encoder"]["stored"];
    // Cut down to a byte, -5 would be stored as 251 and 256 as 0, both plausible settings.
    // Unchanged registers show that no such cut value was written.
    EXPECT_EQ(regs["0x8055"], 0x1A) << value;
    EXPECT_EQ(regs["0x804A"], 0x6C) << value;
  }
}

TEST_F(CliTest, WithoutAKitReadFails) {
  // No kit is attached to the machines the tests run on; the driver library may be missing too.
  const CliRun r = Run({"--driver", "libftdi", "--json", "--lang", "EN", "read"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const Json out = ParseOutput(r.out);
  // Two endings are accepted, both with exit status 1. Without parsable output the reason must be
  // on standard error and name the driver; otherwise the read action itself must be refused for
  // want of a kit.
  if (out.is_discarded()) {
    EXPECT_NE(r.err.find("driver"), std::string::npos) << r.err;
    return;
  }
  Json read = ActionNamed(out, "read");
  EXPECT_EQ(read["outcome"], "refused");
  EXPECT_NE(Text(read["message"]).find("kit"), std::string::npos) << read["message"];
}

TEST_F(CliTest, ClampedValuesAreToldAndStrictRefusesThem) {
  Json told = RunJson({"--simulate", "rf71", "connect", "set", "resolution", "99999999"}, 0);
  Json set = ActionNamed(told, "set resolution 99999999");
  EXPECT_EQ(set["outcome"], "ok");
  EXPECT_EQ(set["message"], "16384 written: 99999999 is above the largest resolution");
  // 16384 lines make 65536 counts, one more than 16 bits can hold, so the largest resolution is
  // stored as 0.
  EXPECT_EQ(Reg16(told["encoder"]["stored"], "0x8046", "0x8047"), 0);  // 65536 counts

  // The register keeps its power-on value: 1024 lines (4096 counts), factor 1000, hysteresis 4.
  const struct {
    const char* family;
    std::vector<std::string> action;
    const char* because;
    const char* low;
    const char* high;
    // What the register pair must still hold after the refusal, in the register's own unit. For
    // twa83n the same pair carries the interpolation factor, so its resolution case also expects
    // 1000.
    int held;
  } strict[] = {
      {"rf71",
       {"set", "resolution", "99999999"},
       "99999999 is above the largest resolution (16384)",
       "0x8046",
       "0x8047",
       4096},
      {"rf71",
       {"set", "resolution", "0"},
       "0 is below the smallest resolution (1)",
       "0x8046",
       "0x8047",
       4096},
      {"twa83n",
       {"set", "interpolation", "2"},
       "2 is below the smallest interpolation factor (4)",
       "0x8046",
       "0x8047",
       1000},
      {"twa83n",
       {"set", "resolution", "0,01"},
       "0,01 is below the smallest resolution (0.0763)",
       "0x8046",
       "0x8047",
       1000},
      {"rd71",
       {"set", "hysteresis", "300"},
       "300 is above the largest hysteresis (252)",
       "0x0A",
       "0x0B",
       0x84},
  };
  for (const auto& c : strict) {
    std::vector<std::string> args = {"--simulate", c.family, "--strict", "connect"};
    args.insert(args.end(), c.action.begin(), c.action.end());
    Json out = RunJson(args, 1);
    // Entry 0 is connect, so the action under test is entry 1; --strict is an option and has no
    // entry.
    Json& a = out["actions"][1];
    EXPECT_EQ(a["outcome"], "refused") << c.because;
    EXPECT_NE(Text(a["message"]).find(c.because), std::string::npos) << a["message"];
    EXPECT_NE(Text(a["message"]).find("nothing written"), std::string::npos) << a["message"];
    // The message claims that nothing was written; the registers have to bear it out.
    EXPECT_EQ(Reg16(out["encoder"]["registers"], c.low, c.high), c.held) << c.because;
  }
}

TEST_F(CliTest, CountsTheFaultCountersCannotHoldAreBadUsage) {
  // The first two numbers are 2^63-1 and one less. They fit a signed 64-bit integer, so parsing
  // alone would let them through and only a range check refuses them. The third does not fit 64
  // bits at all.
  for (const char* fault : {"unplug-after=9223372036854775807", "silent-after=9223372036854775806",
                            "unplug-after=99999999999999999999"}) {
    const CliRun r = Run({"--simulate", "rf71", "--sim-fault", fault, "connect"});
    // Status 2 sets bad usage apart from the 1 of a run whose action failed.
    EXPECT_EQ(r.exitCode, 2) << fault;
    EXPECT_NE(r.err.find("--sim-fault"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("whole number from 0 to"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, BytesThatAreNoTextKeepTheOutputText) {
  const fs::path record = dir_ / "rec.txt";
  // 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte, which 0x28 is not. The serial
  // number is split into two literals because a hex escape would otherwise swallow the digits
  // 1234.
  const CliRun r = Run({"--simulate", "rf71", "--service", "--json", "--record-file",
                        record.string(), "connect", "set", "resolution", "12\xFF\x01", "calibrate",
                        "\xC3\x28"
                        "1234"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(run::ValidUtf8(r.out), r.out) << "the JSON is not UTF-8";
  Json out = ParseOutput(r.out);
  ASSERT_FALSE(out.is_discarded()) << r.out;
  Json& set = out["actions"][1];
  EXPECT_EQ(set["outcome"], "conversion-error");
  // EF BF BD is U+FFFD, the replacement character, standing where 0xFF was. The control byte 0x01
  // is valid UTF-8 and must come back unchanged.
  EXPECT_NE(Text(set["message"]).find("12\xEF\xBF\xBD\x01"), std::string::npos) << set["message"];
  // The serial number is refused like one holding ';': no record.
  EXPECT_EQ(out["actions"][2]["outcome"], "conversion-error");
  // The record file may be absent or empty; only content fails. The exists test comes first so
  // that a missing file is not read.
  EXPECT_FALSE(fs::exists(record) && !ReadFile(record).empty());

  // The summary keeps one action to a line.
  const CliRun summary =
      Run({"--simulate", "rf71", "--lang", "EN", "connect", "set", "resolution", "1\n2\x1B"});
  // The doubled backslashes are single ones in the output: the line feed and the escape byte must
  // appear as visible text, not as raw bytes that would break the line.
  EXPECT_NE(summary.out.find("Resolution 1\\n2\\x1B: not a number"), std::string::npos)
      << summary.out;
}

}  // namespace
}  // namespace enc::testing
