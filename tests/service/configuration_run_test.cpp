// The configuration run of the interpolator on the simulated encoder: message sequences, register
// contents, the power-cycle prompt, the progress bar and what follows the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/registers.h"
#include "service/service.h"
#include "tests/service/bench_fixture.h"

namespace enc {
namespace {

using Lines = std::vector<std::string>;
using test::BenchStation;

// Register values of the fixed configuration, 0x8044..0x8067.
constexpr uint8_t kImage[36] = {
    0x01, 0x00, 0x00, 0x10, 0x08, 0x00, 0x6C, 0x05, 0x87, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x26, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24,
    0x00, 0x00, 0x00, 0x0A, 0x0A, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
};

uint8_t ImageAt(uint16_t address) {
  return kImage[address - 0x8044];
}

// Scrambles the window so that the run has everything to write.
void ScrambleWindow(sim::SimPulseEncoder& e) {
  for (uint16_t a = 0x8044; a <= 0x8067; ++a) e.Preset8(a, static_cast<uint8_t>(ImageAt(a) ^ 0x5A));
}

bool Prompted(const BenchStation& b) {
  return b.st.form.Panel4.Visible;
}
bool Finished(const BenchStation& b) {
  return !b.st.form.Timer3.IsEnabled();
}

// Runs the write phase up to the power-cycle prompt.
void RunToPrompt(BenchStation& b) {
  b.st.form.Button12.Click();
  ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }));
}

// Switches the encoder off and on, raises status flags if asked, and lets the run finish.
void FinishAfterPowerCycle(BenchStation& b, uint16_t statusFlags = 0) {
  b.bench.PowerCycle();
  if (statusFlags != 0) b.Encoder().RaiseStatus(statusFlags);
  b.st.form.Button16.Click();
  EXPECT_FALSE(Prompted(b));
  ASSERT_TRUE(b.RunUntil([&] { return Finished(b); }));
}

TEST(ConfigurationRun, WritePhaseStoresTheImageAndAsksForAPowerCycle) {
  BenchStation b;
  ScrambleWindow(b.Encoder());
  RunToPrompt(b);

  EXPECT_EQ(b.LogFrom(),
            (Lines{"Configurazione in corso ", "Attiva e salva... ok ", "Attiva e salva... ok "}));
  for (uint16_t a = 0x8044; a <= 0x8067; ++a) {
    EXPECT_EQ(b.Encoder().Reg8(a), ImageAt(a)) << std::hex << a;
    EXPECT_EQ(b.Encoder().Stored8(a), ImageAt(a)) << std::hex << a;
  }
  // 36 registers against a maximum of 35: the bar is full, never past it.
  EXPECT_EQ(b.st.form.ProgressBar1.Value, 35);
  EXPECT_GE(b.st.form.ProgressBar1.Repaints, 36);
  // The run waits for the operator as long as it takes.
  const uint64_t frames = b.Encoder().FramesSeen();
  b.st.dispatcher.RunFor(60'000);
  EXPECT_TRUE(Prompted(b));
  EXPECT_TRUE(b.st.form.Timer3.IsEnabled());
  EXPECT_EQ(b.Encoder().FramesSeen(), frames);
}

TEST(ConfigurationRun, CalibrationLineIsPulsedLowForOneSecondAtTheStart) {
  BenchStation b;
  b.st.form.Button12.Click();
  ASSERT_TRUE(b.RunUntil([&] { return b.st.service.ConfigStep >= 1; }));
  ASSERT_EQ(b.probe.changes.size(), 2u);
  EXPECT_FALSE(b.probe.changes[0].second);
  EXPECT_TRUE(b.probe.changes[1].second);
  EXPECT_EQ(b.probe.changes[1].first - b.probe.changes[0].first, 1000);
}

struct RunCase {
  const char* name;
  bool checkBox;
  Lines expected;  // Memo3 from "Verifica in corso " on
  bool calibrating;
  bool statusCleared;
};

TEST(ConfigurationRun, CleanRunEndsInCalibrationOrInClearedStatusWords) {
  const RunCase cases[] = {
      {"box ticked",
       true,
       {"Verifica in corso ", "Seconda verifica in corso ", "Taratura attivata"},
       true,
       false},
      {"box not ticked", false, {"Verifica in corso ", "Seconda verifica in corso "}, false, true},
  };
  for (const auto& c : cases) {
    BenchStation b;
    b.st.form.CheckBox1.Checked = c.checkBox;
    RunToPrompt(b);
    FinishAfterPowerCycle(b, 0x0001);

    EXPECT_EQ(b.LogFrom("Verifica in corso "), c.expected) << c.name;
    EXPECT_EQ(b.st.form.Timer2.IsEnabled(), c.calibrating) << c.name;
    EXPECT_EQ(b.st.form.Button13.Text, c.calibrating ? "Stop taratura" : "start taratura");
    EXPECT_EQ(b.Encoder().Reg16(reg::kStatusWord) == 0, c.statusCleared) << c.name;
    // The second pass reads nothing after a clean first pass: its bar stays empty.
    EXPECT_EQ(b.st.form.ProgressBar1.Value, 0) << c.name;
    EXPECT_TRUE(b.st.form.Memo3.ScrolledToEnd);
  }
}

TEST(ConfigurationRun, ARegisterThatMissedTheWriteIsRepairedInTheFirstPass) {
  BenchStation b;
  b.Encoder().Preset8(reg::kMainFilter, 0x6D);
  b.Encoder().faults.refuseWrite = {reg::kMainFilter};
  RunToPrompt(b);
  EXPECT_EQ(b.Encoder().Reg8(reg::kMainFilter), 0x6D);

  b.Encoder().faults.refuseWrite.clear();
  FinishAfterPowerCycle(b);

  EXPECT_EQ(b.LogFrom("Verifica in corso "),
            (Lines{"Verifica in corso ", "reg.0x804A -> 6D", "Seconda verifica in corso ",
                   "Configurazione verificata... ok ", "Taratura attivata"}));
  EXPECT_EQ(b.Encoder().Reg8(reg::kMainFilter), 0x6C);
  EXPECT_EQ(b.Encoder().Stored8(reg::kMainFilter), 0x6C);
  // After a repair the second pass reads all 36 registers again.
  EXPECT_EQ(b.st.form.ProgressBar1.Value, 35);
}

TEST(ConfigurationRun, ARegisterStillWrongInTheSecondPassEndsTheRunWithNothingElse) {
  BenchStation b;
  b.Encoder().Preset8(0x8050, 0x21);
  b.Encoder().faults.refuseWrite = {0x8050};
  RunToPrompt(b);
  FinishAfterPowerCycle(b, 0x0001);

  EXPECT_EQ(b.LogFrom("Verifica in corso "),
            (Lines{"Verifica in corso ", "reg.0x8050 -> 21", "Seconda verifica in corso ",
                   "reg.0x8050 -> 21", "Configurazione errata, ripetere l'operazione "}));
  EXPECT_FALSE(b.st.form.Timer2.IsEnabled());
  EXPECT_NE(b.Encoder().Reg16(reg::kStatusWord), 0);
  EXPECT_EQ(b.st.service.RunFailure.en,
            "the configuration is wrong: register 0x8050 refused the write (written 0x20, holds "
            "0x21)");
  EXPECT_FALSE(b.st.service.RunFailure.it.empty());

  // A new run starts without the old failure.
  b.st.form.Button12.Click();
  EXPECT_TRUE(b.st.service.RunFailure.Empty());
}

// Verification reads of the window (the trace since `from`) that did not answer.
int FailedVerifications(const BenchStation& b, size_t from) {
  int failed = 0;
  for (size_t i = from; i < b.st.trace.entries.size(); ++i) {
    const TraceEntry& e = b.st.trace.entries[i];
    if (e.operation == "read" && e.address >= 0x8044 && e.address <= 0x8067 && !e.ok) ++failed;
  }
  return failed;
}

// Unplugging or silencing the encoder at points of the write phase and of the verification: a
// register that could not be read back is never taken for right.
TEST(ConfigurationRun, AVerificationReadThatFailedNeverPasses) {
  BenchStation clean;
  const uint64_t calls0 = clean.bench.Kit().CallCount();
  const uint64_t frames0 = clean.Encoder().FramesSeen();
  RunToPrompt(clean);
  const uint64_t writeCalls = clean.bench.Kit().CallCount() - calls0;
  const uint64_t writeFrames = clean.Encoder().FramesSeen() - frames0;
  clean.bench.PowerCycle();
  const uint64_t frames1 = clean.Encoder().FramesSeen();
  clean.st.form.Button16.Click();
  ASSERT_TRUE(clean.RunUntil([&] { return Finished(clean); }));
  const uint64_t verifyFrames = clean.Encoder().FramesSeen() - frames1;

  struct Fault {
    bool afterPrompt;
    std::string name;
  };
  std::vector<Fault> faults;
  for (int quarter = 0; quarter < 4; ++quarter) {
    faults.push_back({false, "unplug-after=" + std::to_string(writeCalls * quarter / 4)});
    faults.push_back({false, "silent-after=" + std::to_string(writeFrames * quarter / 4)});
    // Points inside the first pass (its 36 reads come first after the prompt).
    faults.push_back({true, "silent-after=" + std::to_string(verifyFrames * quarter / 8)});
    faults.push_back({true, "unplug-after=" + std::to_string(quarter * 40)});
  }
  for (const Fault& fault : faults) {
    const std::string where =
        std::string(fault.afterPrompt ? "after the prompt, " : "") + fault.name;
    BenchStation b;
    b.st.form.CheckBox1.Checked = false;
    if (!fault.afterPrompt) b.bench.ApplyFault(fault.name);
    RunToPrompt(b);
    b.bench.PowerCycle();
    if (fault.afterPrompt) b.bench.ApplyFault(fault.name);
    const size_t mark = b.st.trace.entries.size();
    b.st.form.Button16.Click();
    ASSERT_TRUE(b.RunUntil([&] { return Finished(b); })) << where;
    // A fault in the write phase stays through the verification; one after the prompt may strike
    // only once the verification is over.
    if (!fault.afterPrompt) {
      ASSERT_GT(FailedVerifications(b, mark), 0) << where;
    }
    if (FailedVerifications(b, mark) == 0) continue;
    EXPECT_EQ(b.st.form.Memo3.Lines.back(), "Configurazione errata, ripetere l'operazione ")
        << where;
    EXPECT_EQ(b.st.service.RunFailure.en.rfind("the configuration is wrong: register 0x80", 0), 0u)
        << where << ": " << b.st.service.RunFailure.en;
    EXPECT_NE(b.st.service.RunFailure.en.find("could not be read back"), std::string::npos)
        << where << ": " << b.st.service.RunFailure.en;
  }
}

TEST(ConfigurationRun, AReadMissedInTheFirstPassIsReadAgainNotRewritten) {
  BenchStation b;
  RunToPrompt(b);
  b.bench.PowerCycle();
  b.st.form.Button16.Click();
  ASSERT_TRUE(b.RunUntil(
      [&] { return b.st.service.ConfigStep == 6 && b.st.service.ConfigCursor == 0x8050; }));
  b.Encoder().faults.silent = true;
  ASSERT_TRUE(b.RunUntil([&] { return b.st.service.ConfigCursor == 0x8051; }));
  b.Encoder().faults.silent = false;
  const size_t mark = b.st.trace.entries.size();
  ASSERT_TRUE(b.RunUntil([&] { return Finished(b); }));

  EXPECT_EQ(b.LogFrom("Verifica in corso "),
            (Lines{"Verifica in corso ", "reg.0x8050 -> lettura non riuscita",
                   "Seconda verifica in corso ", "Configurazione verificata... ok ",
                   "Taratura attivata"}));
  for (size_t i = mark; i < b.st.trace.entries.size(); ++i) {
    EXPECT_NE(b.st.trace.entries[i].operation, "write") << "nothing known to repair";
  }
  EXPECT_TRUE(b.st.service.RunFailure.Empty());
}

TEST(ConfigurationRun, ARepairThatWasNotStoredFailsTheRun) {
  BenchStation b;
  b.Encoder().Preset8(reg::kMainFilter, 0x6D);
  b.Encoder().faults.refuseWrite = {reg::kMainFilter};
  RunToPrompt(b);
  b.Encoder().faults.refuseWrite.clear();
  b.Encoder().faults.neverReady = true;
  FinishAfterPowerCycle(b);

  // The second pass reads the live register, which the repair did set.
  EXPECT_EQ(b.LogFrom("Verifica in corso "),
            (Lines{"Verifica in corso ", "reg.0x804A -> 6D", "Seconda verifica in corso ",
                   "Configurazione errata, ripetere l'operazione "}));
  EXPECT_EQ(b.Encoder().Stored8(reg::kMainFilter), 0x6D);
  EXPECT_EQ(b.st.service.RunFailure.en,
            "the configuration is wrong: the repair of register 0x804A was not stored (the "
            "encoder's command register stayed busy)");
  EXPECT_FALSE(b.st.form.Timer2.IsEnabled());
}

TEST(ConfigurationRun, StatusFlagsThatDoNotClearFailTheRun) {
  BenchStation b;
  b.st.form.CheckBox1.Checked = false;
  RunToPrompt(b);
  b.Encoder().faults.refuseWrite = {reg::kStatusWord};
  FinishAfterPowerCycle(b, 0x0001);
  EXPECT_EQ(b.st.form.Memo3.Lines.back(),
            "Azzeramento dei flag di stato non riuscito: i flag di stato non si sono azzerati "
            "(0x809A = 0001, 0x809C = 0000)");
  EXPECT_EQ(b.st.service.RunFailure.en,
            "the status flags did not clear (0x809A = 0001, 0x809C = 0000)");
}

TEST(ConfigurationRun, FailedHandshakesOnlyDropTheirLines) {
  BenchStation b;
  b.Encoder().faults.neverReady = true;
  RunToPrompt(b);
  EXPECT_EQ(b.LogFrom(), (Lines{"Configurazione in corso "}));

  // Each handshake polls the command register in vain; the 300 ms after the first one still pass
  // before the second one's first poll (itself 100 ms after its start).
  std::vector<int64_t> polls;
  for (const TraceEntry& e : b.st.trace.entries) {
    if (e.operation == "read" && e.address == reg::kCommandRegister) polls.push_back(e.timeUs);
  }
  ASSERT_EQ(polls.size(), 22u);
  EXPECT_GE(polls[11] - polls[10], 400'000);
}

TEST(ConfigurationRun, Button12RestartsARunningRunFromTheBeginning) {
  BenchStation b;
  b.st.form.Button12.Click();
  ASSERT_TRUE(b.RunUntil([&] { return b.st.form.ProgressBar1.Value >= 10; }));
  b.st.form.Button12.Click();
  EXPECT_TRUE(b.st.form.Memo3.Lines.empty());
  EXPECT_EQ(b.st.service.ConfigStep, 0);

  ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }));
  // A restart at the prompt takes the prompt away until the new run reaches it.
  b.st.form.Button12.Click();
  EXPECT_FALSE(Prompted(b));
  ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }));
  EXPECT_EQ(b.LogFrom(),
            (Lines{"Configurazione in corso ", "Attiva e salva... ok ", "Attiva e salva... ok "}));
  FinishAfterPowerCycle(b);
  EXPECT_EQ(b.LogFrom("Verifica in corso ").size(), 3u);
}

TEST(ConfigurationRun, StopsThePositionMonitorAndLeavesItStopped) {
  BenchStation b;
  b.st.form.Image9.Click();
  ASSERT_TRUE(b.st.form.Timer1.IsEnabled());
  b.st.form.CheckBox1.Checked = false;
  RunToPrompt(b);
  EXPECT_FALSE(b.st.form.Timer1.IsEnabled());
  FinishAfterPowerCycle(b);
  EXPECT_FALSE(b.st.form.Timer1.IsEnabled());
}

TEST(ConfigurationRun, HidesTheDonePictureAndTheChannelPictures) {
  BenchStation b;
  TForm1& f = b.st.form;
  for (Image* img : {&f.Image26, &f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22,
                     &f.Image23, &f.Image24}) {
    img->Visible = true;
  }
  f.Memo3.Add("earlier line");
  f.Button12.Click();
  for (Image* img : {&f.Image26, &f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22,
                     &f.Image23, &f.Image24}) {
    EXPECT_FALSE(img->Visible) << img->Name();
  }
  EXPECT_TRUE(f.Memo3.Lines.empty());
}

TEST(ConfigurationRun, CalibrationRunningAtTheEndIsStoppedByTheRun) {
  BenchStation b;
  b.st.form.Button13.Click();
  ASSERT_TRUE(b.st.form.Timer2.IsEnabled());
  RunToPrompt(b);
  FinishAfterPowerCycle(b);
  // The run's own start of the calibration toggles: the calibration that ran is stopped.
  EXPECT_FALSE(b.st.form.Timer2.IsEnabled());
  EXPECT_EQ(b.st.form.Button13.Text, "Start taratura");
  EXPECT_TRUE(b.probe.Level());
}

TEST(ConfigurationRun, ATickedBoxLeadsThroughCalibrationToTheRecord) {
  BenchStation b;
  TForm1& f = b.st.form;
  RunToPrompt(b);
  FinishAfterPowerCycle(b);
  ASSERT_TRUE(b.RunUntil([&] { return f.Panel7.Visible; }, 60'000));
  f.Edit5.Text = "7";
  f.Button17.Click();
  ASSERT_TRUE(b.RunUntil([&] { return !f.Timer2.IsEnabled(); }, 5'000));

  EXPECT_EQ(b.LogFrom(),
            (Lines{"Configurazione in corso ", "Attiva e salva... ok ", "Attiva e salva... ok ",
                   "Verifica in corso ", "Seconda verifica in corso ", "Taratura attivata",
                   "Taratura conclusa correttamente"}));
  // The results where this encoder's calibration settles, each read on the last tick.
  const std::string text = test::ReadWholeFile(b.RecordFile());
  EXPECT_EQ(text.find('\n', 1), std::string::npos) << text;
  EXPECT_NE(text.find(";7;8000;786;64800;1110;35;65;60;"), std::string::npos) << text;
}

}  // namespace
}  // namespace enc
