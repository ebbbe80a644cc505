// The calibration run on the simulated encoder: start and stop, the end of a settled run, the
// serial prompt and the production record it leads to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "links/registers.h"
#include "service/service.h"
#include "tests/service/bench_fixture.h"

namespace enc {
namespace {

using Lines = std::vector<std::string>;
using test::BenchStation;
using test::ReadWholeFile;

// The index is the channel number, shared with kResults, the pictures and the labels: 0 is DGAIN
// in each. Entries 0 to 3 are 16-bit registers, 4 to 6 are 8-bit ones.
constexpr uint16_t kResultRegisters[kCalibrationChannels] = {
    reg::kCalDgain, reg::kCalDoffs, reg::kCalDoffc, reg::kCalDph,
    reg::kCalAgain, reg::kCalAoffs, reg::kCalAoffc};
// Must not be all zero, as such a run does not end. 65530 shows that results are handled unsigned:
// FFFA on the label, 65530 in the record.
constexpr uint16_t kResults[kCalibrationChannels] = {8000, 120, 65530, 3, 35, 128, 127};
// The semicolons at both ends make a search match whole fields, so 8000 is not found inside 18000.
const char* const kRecordedResults = ";8000;120;65530;3;35;128;127;";

void PresetResults(sim::SimPulseEncoder& e, const uint16_t (&values)[kCalibrationChannels]) {
  for (int c = 0; c < kCalibrationChannels; ++c) {
    if (c < 4) {
      e.Preset16(kResultRegisters[c], values[c]);
    } else {
      // Only the low byte survives the cast, so values for channels 4 to 6 must stay below 256.
      e.Preset8(kResultRegisters[c], static_cast<uint8_t>(values[c]));
    }
  }
}

std::vector<Image*> ChannelPictures(TForm1& f) {
  return {&f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22, &f.Image23, &f.Image24};
}

// Panel7 asks for the serial number; while it is visible the run has reached its end but still
// waits for a confirmation.
bool Prompted(const BenchStation& b) {
  return b.st.form.Panel7.Visible;
}

// Runs a calibration of the preset results up to the serial prompt.
void CalibrateToPrompt(BenchStation& b) {
  PresetResults(b.Encoder(), kResults);
  b.st.form.Button13.Click();
  // ASSERT_TRUE leaves only this helper: after a timeout the calling test goes on and its own
  // checks fail as well.
  ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }, 60'000));
}

size_t RecordCount(const std::string& text) {
  // A record starts with a newline and ends with a semicolon, so the number of newlines is the
  // number of records.
  return std::count(text.begin(), text.end(), '\n');
}

TEST(CalibrationRun, StartHoldsTheLineLowAndShowsEveryChannelInProgress) {
  BenchStation b;
  TForm1& f = b.st.form;
  f.Button13.Click();
  EXPECT_TRUE(f.Timer2.IsEnabled());
  EXPECT_EQ(f.Button13.Text, "Stop taratura");
  // No timer has been run since the click, so the handler itself must drive the line low rather
  // than leave it to the first tick.
  EXPECT_FALSE(b.probe.Level());
  EXPECT_EQ(b.LogFrom(), (Lines{"Taratura attivata"}));
  EXPECT_TRUE(f.Memo3.ScrolledToEnd);
  for (Image* img : ChannelPictures(f)) {
    EXPECT_TRUE(img->Visible) << img->Name();
    EXPECT_EQ(img->Pic, Picture::Arrow) << img->Name();
  }
}

TEST(CalibrationRun, SettledResultsEndTheRunOnItsThirtyFifthTick) {
  BenchStation b;
  TForm1& f = b.st.form;
  PresetResults(b.Encoder(), kResults);
  // A flag raised beforehand gives the later check for a zero status word something to prove: the
  // end of the run has to clear it.
  b.Encoder().RaiseStatus(0x0001);
  f.Button13.Click();

  // Both sides of the boundary are checked: a run that ends early shows the prompt at tick 34, one
  // that ends late has none at tick 35. Some of these ticks only fill the history, because DGAIN
  // at 8000 cannot settle while the prefill is still in entry 15; the others build up StableTicks.
  ASSERT_TRUE(b.RunUntil([&] { return f.Timer2.Ticks == 34; }, 60'000));
  EXPECT_FALSE(Prompted(b));
  EXPECT_FALSE(b.probe.Level());
  ASSERT_TRUE(b.RunUntil([&] { return f.Timer2.Ticks == 35; }, 1'000));
  EXPECT_TRUE(Prompted(b));

  EXPECT_EQ(b.LogFrom(), (Lines{"Taratura attivata", "Taratura conclusa correttamente"}));
  EXPECT_TRUE(f.Image26.Visible);
  EXPECT_EQ(f.Button13.Text, "Start taratura");
  EXPECT_TRUE(f.Edit5.HasFocus);
  EXPECT_TRUE(b.probe.Level());
  EXPECT_EQ(b.Encoder().Reg16(reg::kStatusWord), 0);
  const Lines labels = {f.Label11.Text, f.Label15.Text, f.Label23.Text, f.Label24.Text,
                        f.Label25.Text, f.Label26.Text, f.Label27.Text};
  // The labels show four hex digits for the 8-bit results too: 8000 is 1F40 and 35 is 0023.
  EXPECT_EQ(labels, (Lines{"DGAIN...1F40", "DOFFS...0078", "DOFFC...FFFA", "DPH...0003",
                           "AGAIN...0023", "AOFFS...0080", "AOFFC...007F"}));
  for (Image* img : ChannelPictures(f)) EXPECT_EQ(img->Pic, Picture::Ok) << img->Name();
  // The results are still watched while the serial number is awaited.
  EXPECT_TRUE(f.Timer2.IsEnabled());
  const uint64_t frames = b.Encoder().FramesSeen();
  b.st.dispatcher.RunFor(1'000);
  EXPECT_GT(b.Encoder().FramesSeen(), frames);
  EXPECT_FALSE(std::filesystem::exists(b.RecordFile()));
}

TEST(CalibrationRun, AConfirmedSerialGivesExactlyOneRecord) {
  BenchStation b;
  TForm1& f = b.st.form;
  CalibrateToPrompt(b);
  f.Edit5.Text = "12345678";
  f.Edit5.KeyPress(kKeyEnter, 0);
  EXPECT_FALSE(Prompted(b));
  // The confirmation does not write the file itself. A later tick does, with the results read
  // then, so time must run before the file is looked at.
  b.st.dispatcher.RunFor(1'000);

  const std::string text = ReadWholeFile(b.RecordFile());
  EXPECT_EQ(RecordCount(text), 1u);
  EXPECT_EQ(text.rfind("\n2025/1/1 0:", 0), 0u) << text;
  // This serial is recorded with a 1 in front, 12345678 as 112345678, whereas the short serial A1
  // in a later test is recorded as typed.
  EXPECT_NE(text.find(";112345678" + std::string(kRecordedResults)), std::string::npos) << text;
  EXPECT_EQ(text.back(), ';');
  EXPECT_FALSE(f.Timer2.IsEnabled());
  EXPECT_FALSE(b.st.service.CalibrationFinished);

  // Nothing more is written by a second confirmation once the run is over.
  f.Button17.Click();
  b.st.dispatcher.RunFor(5'000);
  EXPECT_EQ(RecordCount(ReadWholeFile(b.RecordFile())), 1u);
}

TEST(CalibrationRun, StoppingAtThePromptHidesItAndWritesNothing) {
  BenchStation b;
  TForm1& f = b.st.form;
  CalibrateToPrompt(b);
  // Timer2 still runs at the prompt, so the same button means stop here and not a new start.
  f.Button13.Click();
  EXPECT_FALSE(Prompted(b));
  EXPECT_FALSE(f.Image26.Visible);
  EXPECT_FALSE(f.Timer2.IsEnabled());
  EXPECT_EQ(f.Button13.Text, "Start taratura");

  f.Button17.Click();  // a confirmation that comes too late
  b.st.dispatcher.RunFor(5'000);
  EXPECT_FALSE(std::filesystem::exists(b.RecordFile()));
}

TEST(CalibrationRun, TwoClicksStartAndStop) {
  BenchStation b;
  TForm1& f = b.st.form;
  f.Button13.Click();
  f.Button13.Click();
  EXPECT_FALSE(f.Timer2.IsEnabled());
  EXPECT_EQ(f.Button13.Text, "Start taratura");
  EXPECT_TRUE(b.probe.Level());
  b.st.dispatcher.RunFor(5'000);
  // Both clicks came before any tick. A count still at zero after five seconds shows that the
  // timer is really off and that no tick was left pending.
  EXPECT_EQ(f.Timer2.Ticks, 0u);
  EXPECT_EQ(b.LogFrom(), (Lines{"Taratura attivata"}));
}

TEST(CalibrationRun, StopsThePositionMonitorAndLeavesItStopped) {
  BenchStation b;
  b.st.form.Image9.Click();
  // Without this check the test would also pass if the monitor had never started.
  ASSERT_TRUE(b.st.form.Timer1.IsEnabled());
  CalibrateToPrompt(b);
  EXPECT_FALSE(b.st.form.Timer1.IsEnabled());
}

TEST(CalibrationRun, RunsThatMustNotEndKeepPolling) {
  struct Case {
    const char* name;
    uint16_t results[kCalibrationChannels];
    bool neverSettles;
  };
  // Seven zeros are perfectly steady and still must not be accepted as a result. In the second
  // case the presets are good values, but the fault keeps the encoder from settling on them. After
  // 30 seconds both runs must still be polling with the line held low.
  const Case cases[] = {
      {"every result 0", {0, 0, 0, 0, 0, 0, 0}, false},
      {"results keep moving", {8000, 120, 65530, 3, 35, 128, 127}, true},
  };
  for (const auto& c : cases) {
    BenchStation b;
    PresetResults(b.Encoder(), c.results);
    b.Encoder().faults.calibrationNeverSettles = c.neverSettles;
    b.st.form.Button13.Click();
    b.st.dispatcher.RunFor(30'000);
    EXPECT_FALSE(Prompted(b)) << c.name;
    EXPECT_TRUE(b.st.form.Timer2.IsEnabled()) << c.name;
    EXPECT_FALSE(b.probe.Level()) << c.name;
  }
}

// Where a run can no longer vouch for its results, it ends at once: the line is let go, no prompt
// stays, no record is written, and the operator is told why.
void ExpectFailedWithoutRecord(BenchStation& b, const std::string& reason,
                               const std::string& where) {
  // Call this only after the run has had time to end. The English failure is compared whole, as a
  // fixed prefix plus `reason`; the Italian log line is compared by its prefix alone.
  TForm1& f = b.st.form;
  EXPECT_FALSE(f.Timer2.IsEnabled()) << where;
  EXPECT_FALSE(Prompted(b)) << where;
  EXPECT_FALSE(f.Image26.Visible) << where;
  EXPECT_FALSE(b.st.service.CalibrationFinished) << where;
  EXPECT_EQ(f.Button13.Text, "Start taratura") << where;
  EXPECT_TRUE(b.probe.Level()) << where << ": the calibration line is released";
  EXPECT_EQ(b.st.service.RunFailure.en, "calibration failed, no record written: " + reason)
      << where;
  // back() on an empty log is undefined, so this check has to be fatal; the rest of the helper is
  // then skipped.
  ASSERT_FALSE(f.Memo3.Lines.empty()) << where;
  EXPECT_EQ(f.Memo3.Lines.back().rfind("Taratura NON riuscita, nessun record scritto: ", 0), 0u)
      << f.Memo3.Lines.back();
  EXPECT_FALSE(std::filesystem::exists(b.RecordFile())) << where;
}

TEST(CalibrationRun, AResultThatDoesNotAnswerEndsTheRunWithoutARecord) {
  enum class When { Settling, AtThePrompt, AfterTheSerial };
  struct Case {
    const char* name;
    When when;
    const char* fault;
    const char* reason;
  };
  // Each fault affects the encoder or the kit as a whole, yet the reason names a single result:
  // DGAIN, the first in channel order.
  const Case cases[] = {
      {"silent while settling", When::Settling, "silent",
       "the result DGAIN could not be read (the encoder did not answer)"},
      {"garbled while settling", When::Settling, "garbled",
       "the result DGAIN could not be read (the encoder's answer was garbled)"},
      // The end was reached and told; the results read on the ticks that follow go into the record.
      {"silent at the prompt", When::AtThePrompt, "silent",
       "the result DGAIN could not be read (the encoder did not answer)"},
      {"silent after the serial", When::AfterTheSerial, "silent",
       "the result DGAIN could not be read (the encoder did not answer)"},
      {"unplugged after the serial", When::AfterTheSerial, "unplug-after=0",
       "the result DGAIN could not be read (the kit driver failed (Error: I/O error using "
       "SPI_WriteBytes))"},
  };
  for (const auto& c : cases) {
    BenchStation b;
    TForm1& f = b.st.form;
    PresetResults(b.Encoder(), kResults);
    f.Button13.Click();
    if (c.when == When::Settling) {
      // Ten is halfway to the twenty stable ticks a run needs, so the fault strikes while results
      // already count as stable.
      ASSERT_TRUE(b.RunUntil([&] { return b.st.service.StableTicks == 10; }, 60'000));
    } else {
      ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }, 60'000));
    }
    if (c.when == When::AfterTheSerial) {
      f.Edit5.Text = "12345678";
      f.Button17.Click();
    }
    // In the cases after the serial, the confirmation has been given but no tick has run since.
    // The fault therefore hits the very reads that would have gone into the record.
    b.bench.ApplyFault(c.fault);
    b.st.dispatcher.RunFor(1'000);
    ExpectFailedWithoutRecord(b, c.reason, c.name);
  }
}

TEST(CalibrationRun, TheEndOfTheRunMustReleaseTheLineAndClearTheFlags) {
  {
    // The driver fails from the pin write that lets the line go, after the last tick's reads.
    BenchStation b;
    PresetResults(b.Encoder(), kResults);
    b.st.form.Button13.Click();
    ASSERT_TRUE(b.RunUntil([&] { return b.st.service.StableTicks == 19; }, 60'000));
    // The tick that takes the count from 19 to 20 measures the driver calls of one round of reads.
    // The fault then lets exactly that many through: if a round took 30 calls, the next tick's
    // reads would all succeed and its 31st call, the pin write, would fail.
    const uint64_t calls = b.bench.Kit().CallCount();
    ASSERT_TRUE(b.RunUntil([&] { return b.st.service.StableTicks == 20; }, 60'000));
    b.bench.ApplyFault("unplug-after=" + std::to_string(b.bench.Kit().CallCount() - calls));
    b.st.dispatcher.RunFor(1'000);
    // With the driver gone the line cannot follow, so ExpectFailedWithoutRecord does not fit here
    // and the other signs of a failed run are checked one by one.
    EXPECT_FALSE(b.probe.Level()) << "the line stayed low";
    b.probe.changes.clear();
    const std::string reason =
        "the calibration line could not be released (the kit driver failed (Error: I/O error "
        "using FT_WriteGPIO))";
    EXPECT_EQ(b.st.service.RunFailure.en, "calibration failed, no record written: " + reason);
    EXPECT_FALSE(Prompted(b));
    EXPECT_FALSE(b.st.form.Timer2.IsEnabled());
    EXPECT_FALSE(b.st.form.Image26.Visible);
    EXPECT_FALSE(std::filesystem::exists(b.RecordFile()));
  }
  {
    // A status flag the encoder will not let go.
    BenchStation b;
    PresetResults(b.Encoder(), kResults);
    b.Encoder().RaiseStatus(0x0800);
    b.Encoder().faults.refuseWrite = {reg::kStatusWord};
    b.st.form.Button13.Click();
    // Waiting for either outcome means that a run which gets past the flags stops at its prompt
    // and is reported by the helper, not as a timeout.
    ASSERT_TRUE(b.RunUntil([&] { return !b.st.form.Timer2.IsEnabled() || Prompted(b); }, 60'000));
    ExpectFailedWithoutRecord(b, "the status flags did not clear (0x809A = 0800, 0x809C = 0000)",
                              "status kept");
  }
}

TEST(CalibrationRun, ALineThatCannotBeDrivenEndsTheRunAtItsStart) {
  BenchStation b;
  // The fault need only last for the click: driving the line is part of the start, so the run is
  // over before its first tick.
  b.bench.Kit().Faults().callStatus["Write"] = FT_IO_ERROR;
  b.st.form.Button13.Click();
  b.bench.Kit().Faults().callStatus.clear();
  EXPECT_FALSE(b.st.form.Timer2.IsEnabled());
  EXPECT_EQ(b.st.service.RunFailure.en,
            "calibration failed, no record written: the calibration line could not be driven "
            "(the kit driver failed (Error: I/O error using FT_WriteGPIO))");
  // The start message is in the log even for a start that failed, with the failure as the last
  // line after it.
  EXPECT_EQ(b.LogFrom("Taratura attivata").back(),
            "Taratura NON riuscita, nessun record scritto: la linea di taratura non è stata "
            "attivata (errore del driver del kit (Error: I/O error using FT_WriteGPIO))");
}

TEST(CalibrationRun, AResultThatMovesTakesTheCountBack) {
  BenchStation b;
  TForm1& f = b.st.form;
  PresetResults(b.Encoder(), kResults);
  f.Button13.Click();
  ASSERT_TRUE(b.RunUntil([&] { return b.st.service.StableTicks == 10; }, 60'000));
  // DGAIN settles anew, far from where it was.
  b.Encoder().Preset16(reg::kCalDgain, 9000);
  // As DGAIN leaves 8000, its newest entry is no longer within tolerance of entries 5 and 15, so
  // the channel counts as unsettled and its picture returns to the arrow.
  ASSERT_TRUE(b.RunUntil([&] { return f.Image16.Pic == Picture::Arrow; }, 5'000));
  EXPECT_LT(b.st.service.StableTicks, 10);
  ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }, 60'000));
  // 9000 is 0x2328: the run ends on the new value, not on the one that had been stable for ten
  // ticks.
  EXPECT_EQ(f.Label11.Text, "DGAIN...2328");
  EXPECT_TRUE(b.st.service.RunFailure.Empty());
}

TEST(CalibrationRun, AnUnwritableRecordFileKeepsThePromptForAnotherTry) {
  BenchStation b;
  TForm1& f = b.st.form;
  const std::string folder = b.temp.Dir().string();
  b.st.service.RecordPath = folder;  // a folder cannot take the record
  CalibrateToPrompt(b);
  f.Edit5.Text = "A1";
  f.Button17.Click();
  b.st.dispatcher.RunFor(1'000);

  // Exactly these three lines, although the timer ran on for a second: a failed write is not
  // repeated on each tick but waits for a new confirmation.
  EXPECT_EQ(b.LogFrom("Taratura conclusa correttamente"),
            (Lines{"Taratura conclusa correttamente",
                   "Record di produzione NON scritto in " + folder + ": Is a directory",
                   "Correggere il problema e confermare di nuovo il numero di serie "}));
  EXPECT_TRUE(Prompted(b));
  EXPECT_TRUE(f.Timer2.IsEnabled());
  EXPECT_TRUE(b.st.service.CalibrationFinished);
  EXPECT_EQ(b.st.service.RunFailure.en, "no production record in " + folder + ": Is a directory");

  const std::string file = b.temp.Path("RF71_PAR_Block_NOW.txt").string();
  // Only the path changes. The serial is still in Edit5 and the run is still finished, so one more
  // click completes it and clears the failure.
  b.st.service.RecordPath = file;
  f.Button17.Click();
  b.st.dispatcher.RunFor(1'000);
  const std::string text = ReadWholeFile(file);
  EXPECT_EQ(RecordCount(text), 1u);
  EXPECT_NE(text.find(";A1" + std::string(kRecordedResults)), std::string::npos) << text;
  EXPECT_FALSE(Prompted(b));
  EXPECT_FALSE(f.Timer2.IsEnabled());
  EXPECT_TRUE(b.st.service.RunFailure.Empty());
}

// A FIFO in place of the record file would hold the run for ever; it is refused at once and the
// prompt stays for another try.
TEST(CalibrationRun, ARecordFileThatIsAFifoIsRefusedWithoutWaiting) {
  BenchStation b;
  TForm1& f = b.st.form;
  const std::string fifo = b.temp.Path("fifo").string();
  // With a reader present, opening the FIFO for writing could succeed, so the refusal must come
  // from the kind of file and not from a failed open.
  const int reader = test::MakeFifoWithReader(fifo);
  b.st.service.RecordPath = fifo;
  CalibrateToPrompt(b);
  f.Edit5.Text = "A1";
  f.Button17.Click();
  b.st.dispatcher.RunFor(1'000);
  EXPECT_EQ(b.st.service.RecordError, "not a regular file (a FIFO)");
  EXPECT_EQ(b.st.service.RunFailure.en,
            "no production record in " + fifo + ": not a regular file (a FIFO)");
  EXPECT_TRUE(Prompted(b));
  char byte = 0;
  // A read of 0 is the end of the stream: the FIFO holds no data and no writer has it open.
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
}

}  // namespace
}  // namespace enc
