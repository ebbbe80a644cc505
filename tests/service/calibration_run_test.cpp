// The calibration run on the simulated encoder: start and stop, the end of a settled run, the
// serial prompt and the production record it leads to.
#include <gtest/gtest.h>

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

constexpr uint16_t kResultRegisters[kCalibrationChannels] = {
    reg::kCalDgain, reg::kCalDoffs, reg::kCalDoffc, reg::kCalDph,
    reg::kCalAgain, reg::kCalAoffs, reg::kCalAoffc};
constexpr uint16_t kResults[kCalibrationChannels] = {8000, 120, 65530, 3, 35, 128, 127};
const char* const kRecordedResults = ";8000;120;65530;3;35;128;127;";

void PresetResults(sim::SimPulseEncoder& e, const uint16_t (&values)[kCalibrationChannels]) {
  for (int c = 0; c < kCalibrationChannels; ++c) {
    if (c < 4) {
      e.Preset16(kResultRegisters[c], values[c]);
    } else {
      e.Preset8(kResultRegisters[c], static_cast<uint8_t>(values[c]));
    }
  }
}

std::vector<Image*> ChannelPictures(TForm1& f) {
  return {&f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22, &f.Image23, &f.Image24};
}

bool Prompted(const BenchStation& b) {
  return b.st.form.Panel7.Visible;
}

// Runs a calibration of the preset results up to the serial prompt.
void CalibrateToPrompt(BenchStation& b) {
  PresetResults(b.Encoder(), kResults);
  b.st.form.Button13.Click();
  ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }, 60'000));
}

size_t RecordCount(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

TEST(CalibrationRun, StartHoldsTheLineLowAndShowsEveryChannelInProgress) {
  BenchStation b;
  TForm1& f = b.st.form;
  f.Button13.Click();
  EXPECT_TRUE(f.Timer2.IsEnabled());
  EXPECT_EQ(f.Button13.Text, "Stop taratura");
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
  b.Encoder().RaiseStatus(0x0001);
  f.Button13.Click();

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
  b.st.dispatcher.RunFor(1'000);

  const std::string text = ReadWholeFile(b.RecordFile());
  EXPECT_EQ(RecordCount(text), 1u);
  EXPECT_EQ(text.rfind("\n2025/1/1 0:", 0), 0u) << text;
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
  EXPECT_EQ(f.Timer2.Ticks, 0u);
  EXPECT_EQ(b.LogFrom(), (Lines{"Taratura attivata"}));
}

TEST(CalibrationRun, StopsThePositionMonitorAndLeavesItStopped) {
  BenchStation b;
  b.st.form.Image9.Click();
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

TEST(CalibrationRun, AnEncoderThatFallsSilentDoesNotEndTheRunWithItsLastValues) {
  BenchStation b;
  TForm1& f = b.st.form;
  PresetResults(b.Encoder(), kResults);
  f.Button13.Click();
  ASSERT_TRUE(b.RunUntil([&] { return f.Timer2.Ticks == 10; }, 60'000));
  b.Encoder().faults.silent = true;

  b.st.dispatcher.RunFor(30'000);
  EXPECT_FALSE(Prompted(b));
  EXPECT_EQ(b.st.service.StableTicks, 0);
  for (Image* img : ChannelPictures(f)) EXPECT_EQ(img->Pic, Picture::Arrow) << img->Name();

  // Once it answers again the run settles and ends.
  b.Encoder().faults.silent = false;
  EXPECT_TRUE(b.RunUntil([&] { return Prompted(b); }, 60'000));
}

TEST(CalibrationRun, SettledTicksCountDownWhenAReadFails) {
  BenchStation b;
  TForm1& f = b.st.form;
  PresetResults(b.Encoder(), kResults);
  f.Button13.Click();
  ASSERT_TRUE(b.RunUntil([&] { return b.st.service.StableTicks == 10; }, 60'000));
  b.Encoder().faults.silent = true;
  ASSERT_TRUE(b.RunUntil([&] { return f.Timer2.Ticks == 40; }, 60'000));
  b.Encoder().faults.silent = false;
  // 10 ticks counted, then 10 + n ticks without an answer took the count back to 0; the run now
  // needs 21 answered ticks again.
  EXPECT_EQ(b.st.service.StableTicks, 0);
  const uint64_t restart = f.Timer2.Ticks;
  ASSERT_TRUE(b.RunUntil([&] { return Prompted(b); }, 60'000));
  EXPECT_EQ(f.Timer2.Ticks - restart, 21u);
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

  EXPECT_EQ(b.LogFrom("Taratura conclusa correttamente"),
            (Lines{"Taratura conclusa correttamente",
                   "Record di produzione NON scritto in " + folder + ": Is a directory",
                   "Correggere il problema e confermare di nuovo il numero di serie "}));
  EXPECT_TRUE(Prompted(b));
  EXPECT_TRUE(f.Timer2.IsEnabled());
  EXPECT_TRUE(b.st.service.CalibrationFinished);

  const std::string file = b.temp.Path("RF71_PAR_Block_NOW.txt").string();
  b.st.service.RecordPath = file;
  f.Button17.Click();
  b.st.dispatcher.RunFor(1'000);
  const std::string text = ReadWholeFile(file);
  EXPECT_EQ(RecordCount(text), 1u);
  EXPECT_NE(text.find(";A1" + std::string(kRecordedResults)), std::string::npos) << text;
  EXPECT_FALSE(Prompted(b));
  EXPECT_FALSE(f.Timer2.IsEnabled());
}

}  // namespace
}  // namespace enc
