// The live position of a turning shaft, and the monitor stopping and restarting around operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "links/registers.h"
#include "tests/params/bench_station.h"
#include "tests/params/station_fixture.h"

namespace enc::test {
namespace {

// The 32-bit count from "0xHHHH   LLLL".
uint32_t WordsOf(const std::string& text) {
  // The 13 characters are the prefix (2), four digits, three spaces and four digits, which puts
  // the low word at offset 9. For example "0xFFFF   FF9C" gives 0xFFFFFF9C, which is -100 as a
  // signed count.
  EXPECT_EQ(text.size(), 13u) << text;
  const uint32_t high = static_cast<uint32_t>(std::strtoul(text.substr(2, 4).c_str(), nullptr, 16));
  const uint32_t low = static_cast<uint32_t>(std::strtoul(text.substr(9, 4).c_str(), nullptr, 16));
  return (high << 16) | low;
}

TEST(PulseMonitor, ShowsTheTurningShaft) {
  const struct {
    int entry;
    double rpm;
    bool inverted;
  } cases[] = {{1, 60, false}, {1, -45, false}, {2, 30, true}, {3, -30, false}, {6, 90, true}};
  for (const auto& c : cases) {
    BenchStation b(c.entry);
    b.bench.SetSpeedRpm(c.rpm);
    b.Connect();
    TForm1& f = b.st.form;
    // The direction is changed after the connect and before the monitor starts, so every poll
    // below sees it.
    if (c.inverted) b.Operate([&] { f.ComboBox3.SetItemIndex(1); });
    b.Operate([&] { f.Image9.Click(); });
    ASSERT_TRUE(f.Timer1.IsEnabled());
    const uint32_t resolution = b.st.enc.PulseResolution;
    std::string previous;
    for (int tick = 0; tick < 6; ++tick) {
      b.RunFor(200);
      const uint32_t raw = WordsOf(f.Label29.Text);
      const uint32_t corrected = WordsOf(f.Label28.Text);
      // The correction keeps the place within the revolution of the signed count.
      const int64_t signedCount = static_cast<int32_t>(raw);
      // The remainder of a negative number is negative in C++, so the resolution is added and the
      // remainder taken again. With 4096 counts, -100 becomes 3996. The 64-bit signed type
      // matters: a 32-bit count would be converted to unsigned before the division.
      const int64_t place = ((signedCount % resolution) + resolution) % resolution;
      EXPECT_EQ(corrected % resolution, place) << c.entry << " " << c.rpm;
      // Inverting mirrors the place within the turn: with 4096 counts, 0 becomes 4095 and 4095
      // becomes 0.
      const uint32_t counts =
          c.inverted ? resolution - 1 - static_cast<uint32_t>(place) : static_cast<uint32_t>(place);
      // Entries 1 and 2 show a quarter of the counts, so place 3996 reads 999; the linear entries
      // show the counts themselves.
      const uint32_t shown = c.entry <= 2 ? counts / 4 : counts;
      EXPECT_EQ(f.Edit1.Text, std::to_string(shown)) << c.entry << " " << c.rpm;
      EXPECT_NE(f.Edit1.Text, previous);
      previous = f.Edit1.Text;
    }
    // Turning backwards takes the raw count below zero, which sets the top bit of the 32-bit
    // value.
    if (c.rpm < 0) {
      EXPECT_GE(WordsOf(f.Label29.Text), 0x80000000u);
    }
    b.Operate([&] { f.Image28.Click(); });
    const std::string stopped = f.Edit1.Text;
    // The shaft is still turning, so an unchanged text shows that polling has really ended.
    b.RunFor(1000);
    EXPECT_EQ(f.Edit1.Text, stopped);
  }
}

TEST(TwoWireMonitor, CommandRegisterFollowsStartAndStop) {
  BenchStation b(0);
  b.bench.SetSpeedRpm(20);
  b.Connect();
  TForm1& f = b.st.form;
  b.Operate([&] { f.Image9.Click(); });
  EXPECT_TRUE(f.Timer1.IsEnabled());
  // The whole write history is compared, so this also proves that the connect wrote nothing to the
  // command register.
  EXPECT_EQ(b.TwoWire().CommandWrites(), std::vector<uint8_t>({2}));
  std::string previous = f.Edit1.Text;
  for (int tick = 0; tick < 5; ++tick) {
    b.RunFor(200);
    const int64_t lines = std::strtoll(f.Edit1.Text.c_str(), nullptr, 10);
    EXPECT_GE(lines, 0);
    EXPECT_LT(lines, 1024 + 8);  // 1024 lines scaled onto the angle, centred
    EXPECT_NE(f.Edit1.Text, previous);
    previous = f.Edit1.Text;
  }
  b.Operate([&] { f.Image28.Click(); });
  EXPECT_FALSE(f.Timer1.IsEnabled());
  EXPECT_EQ(b.TwoWire().CommandWrites(), std::vector<uint8_t>({2, 0}));
  EXPECT_EQ(b.TwoWire().Reg(reg::kTwCommand), 0);
}

// Every operation that talks to the encoder stops a running monitor and starts it again.
TEST(MonitorAroundOperations, StoppedAndRestarted) {
  const struct {
    const char* what;
    // Plain function pointers suffice because the lambdas capture nothing; each gets the form of
    // its own fresh station.
    void (*act)(TForm1&);
  } ops[] = {
      {"resolution",
       [](TForm1& f) {
         f.Edit2.Text = "512";
         // Setting the text alone is not the operation; the Enter key is what submits it.
         PressEnter(f.Edit2);
       }},
      {"direction", [](TForm1& f) { f.ComboBox3.SetItemIndex(1); }},
      {"index length", [](TForm1& f) { f.ComboBox4.SetItemIndex(1); }},
      {"index position", [](TForm1& f) { f.Button3.Click(); }},
      {"speed", [](TForm1& f) { f.ComboBox6.SetItemIndex(0); }},
      {"status", [](TForm1& f) { f.Button4.Click(); }},
      {"status page", [](TForm1& f) { f.Button8.Click(); }},
      {"clear", [](TForm1& f) { f.Button5.Click(); }},
      {"clear page", [](TForm1& f) { f.Button14.Click(); }},
      {"output", [](TForm1& f) { f.ComboBox5.SetItemIndex(1); }},
  };
  for (int entry : {0, 1}) {
    for (const auto& op : ops) {
      BenchStation b(entry);
      b.bench.SetSpeedRpm(10);
      b.Connect();
      TForm1& f = b.st.form;
      b.Operate([&] { f.Image9.Click(); });
      b.RunFor(400);
      // Starting the monitor has already written to the command register, so only writes from this
      // index on belong to the operation.
      const size_t before = entry == 0 ? b.TwoWire().CommandWrites().size() : 0;
      b.Operate([&] { op.act(f); });
      EXPECT_TRUE(f.Timer1.IsEnabled()) << entry << " " << op.what;
      EXPECT_FALSE(f.Image9.Enabled) << op.what;
      EXPECT_TRUE(f.Image28.Enabled) << op.what;
      if (entry == 0) {
        // The two-wire encoder saw the monitor stop (0) first and start again (2) last.
        const auto& writes = b.TwoWire().CommandWrites();
        // At least two new writes are needed, one for the stop and one for the restart; this also
        // keeps the index below in range.
        ASSERT_GT(writes.size(), before + 1) << op.what;
        EXPECT_EQ(writes[before], 0) << op.what;
        EXPECT_EQ(writes.back(), 2) << op.what;
      }
      const std::string shown = f.Edit1.Text;
      b.RunFor(600);
      // At 10 rpm, 600 ms is a tenth of a turn, so the shown position must move if polling has
      // truly resumed and not just the timer flag.
      EXPECT_NE(f.Edit1.Text, shown) << entry << " " << op.what;
    }
  }
}

}  // namespace
}  // namespace enc::test
