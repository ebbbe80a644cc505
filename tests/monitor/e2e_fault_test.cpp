// Faults that strike inside the connection readout, the status read and the position poll: a read
// that did not answer never leaves a value it did not read on screen, and never an OK picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "connect/family.h"
#include "links/registers.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "params/parameters.h"
#include "tests/params/bench_station.h"

namespace enc::test {
namespace {

// What the parameter page shows; fields the family does not have hold nothing here.
struct Fields {
  // FieldsOf fills a field the family lacks with an empty string or -1. A clean run and a faulty
  // run of the same family therefore agree on it.
  std::string edit2, edit7, edit6;
  int direction, indexLength, output, speed;
};

Fields FieldsOf(const TForm1& f, int entry) {
  // Entry 0 takes the two-wire branch and entries from 3 up the linear one. Entries 1 and 2 are
  // neither, so edit7, edit6 and output stay at their placeholders for them.
  const bool twoWire = entry == 0;
  const bool linear = entry >= 3;
  return {f.Edit2.Text,
          linear ? f.Edit7.Text : "",
          twoWire ? f.Edit6.Text : "",
          f.ComboBox3.ItemIndex(),
          f.ComboBox4.ItemIndex(),
          twoWire ? f.ComboBox5.ItemIndex() : -1,
          f.ComboBox6.ItemIndex()};
}

// Every field shows what the encoder holds or nothing at all.
void ExpectTrueOrEmpty(const Fields& shown, const Fields& truth, const std::string& where) {
  // The text "stale" that MakeStale writes is neither the truth nor empty, so a box the readout
  // forgot to touch fails here.
  for (auto [s, t] : {std::pair{shown.edit2, truth.edit2},
                      {shown.edit7, truth.edit7},
                      {shown.edit6, truth.edit6}}) {
    EXPECT_TRUE(s == t || s.empty()) << where << ": shows '" << s << "', holds '" << t << "'";
  }
  // For a list, -1 (nothing selected) plays the part of the empty string. A list left on the index
  // MakeStale moved it to matches neither value.
  for (auto [s, t] : {std::pair{shown.direction, truth.direction},
                      {shown.indexLength, truth.indexLength},
                      {shown.output, truth.output},
                      {shown.speed, truth.speed}}) {
    EXPECT_TRUE(s == t || s == -1) << where << ": selects " << s << ", holds " << t;
  }
}

// Looks only at boxes the family has: without the entry checks, the placeholders from FieldsOf
// would count as empty fields on every run. The speed list is not consulted.
bool AnyEmpty(const Fields& f, int entry) {
  return f.edit2.empty() || (entry >= 3 && f.edit7.empty()) || (entry == 0 && f.edit6.empty()) ||
         f.direction < 0 || f.indexLength < 0 || (entry == 0 && f.output < 0);
}

// A read or select in the link trace since `from` that did not answer.
bool AReadFailed(const Station& st, size_t from) {
  // Callers pass the trace size noted just before the click, so failures from earlier connects do
  // not count.
  for (size_t i = from; i < st.trace.entries.size(); ++i) {
    const TraceEntry& e = st.trace.entries[i];
    const bool read =
        e.operation == "read" || e.operation == "read-byte" || e.operation == "select";
    // Failed writes are passed over; only a read, a read-byte or a select with ok false makes the
    // answer true.
    if (read && !e.ok) return true;
  }
  return false;
}

// Kit and family chosen (which connects once); the page then holds values of the earlier connect,
// made to differ from the encoder's where a list lets them, so that a value kept from before shows.
void ConnectOnce(BenchStation& b) {
  b.Operate([&] { b.st.form.Button1.Click(); });
  b.Operate([&] { SelectCatalogueEntry(b.st, b.entry); });
}

void MakeStale(BenchStation& b) {
  TForm1& f = b.st.form;
  // All three boxes are filled whatever the family; FieldsOf later drops those the family does not
  // use.
  for (Edit* e : {&f.Edit2, &f.Edit7, &f.Edit6}) e->Text = "stale";
  b.st.enc.ReadoutBusy = true;  // moves the lists without writing to the encoder
  for (ComboBox* box : {&f.ComboBox3, &f.ComboBox4, &f.ComboBox5}) {
    // Index 0 moves to 1 and any other index moves to 0, so the selection is sure to differ from
    // what the encoder holds. A list with fewer than two items has no other index to offer and is
    // left alone.
    if (box->Count() > 1) box->SetItemIndex(box->ItemIndex() == 0 ? 1 : 0);
  }
  // The flag has to be down again before the caller clicks, so that the connect under test starts
  // from the normal state.
  b.st.enc.ReadoutBusy = false;
}

struct Clean {
  Fields fields;
  uint64_t calls;   // driver calls of one connect
  uint64_t frames;  // pulse-link frames of one connect
};

// Measures an undisturbed second connect, the same step the fault tests disturb. Its fields serve
// as the truth, and its call and frame counts say where faults can be placed.
Clean CleanConnect(int entry) {
  BenchStation b(entry);
  ConnectOnce(b);
  const uint64_t calls = b.bench.Kit().CallCount();
  // The bench has no pulse encoder for a two-wire entry, so the pointer is checked first and the
  // frame count stays 0.
  const uint64_t frames = b.bench.Pulse() != nullptr ? b.Pulse().FramesSeen() : 0;
  b.Operate([&] { b.st.form.Button2.Click(); });
  EXPECT_EQ(b.st.form.Image8.Pic, Picture::Ok);
  return {FieldsOf(b.st.form, entry), b.bench.Kit().CallCount() - calls,
          b.bench.Pulse() != nullptr ? b.Pulse().FramesSeen() - frames : 0};
}

struct FamilyCase {
  int entry;
  const char* name;
};
// One entry for each branch of FieldsOf: 1 is neither linear nor two-wire, 3 is linear, 0 is
// two-wire.
constexpr FamilyCase kFamilies[] = {{1, "RF71"}, {3, "TWA83N"}, {0, "RD71"}};

TEST(ReadoutFaults, AReadThatFailedLeavesItsFieldEmptyAndTheConnectIconFailed) {
  for (const FamilyCase& family : kFamilies) {
    const Clean clean = CleanConnect(family.entry);
    const bool twoWire = family.entry == 0;
    std::vector<std::string> faults;
    for (int eighth = 0; eighth < 8; ++eighth) {
      // Spreads the faults evenly over the connect. With 80 calls the points are 0, 10, 20 and so
      // on up to 70; the last lies at seven eighths, so the fault always strikes before the
      // connect would have ended.
      faults.push_back("unplug-after=" + std::to_string(clean.calls * eighth / 8));
      // Silence is counted in pulse-link frames, which a two-wire connect does not have, so only
      // the pulse families get these faults.
      if (!twoWire) faults.push_back("silent-after=" + std::to_string(clean.frames * eighth / 8));
    }
    for (const std::string& fault : faults) {
      const std::string where = std::string(family.name) + " " + fault;
      BenchStation b(family.entry);
      ConnectOnce(b);
      // The order matters: connect cleanly, spoil the page, then arm the fault. A fault armed
      // earlier would be spent on the first connect instead of the one under test.
      MakeStale(b);
      // Stops here if the bench does not accept the fault text, since the run would otherwise be
      // an ordinary connect.
      ASSERT_TRUE(b.bench.ApplyFault(fault)) << where;
      const size_t mark = b.st.trace.entries.size();
      b.Operate([&] { b.st.form.Button2.Click(); });
      const TForm1& f = b.st.form;
      const Fields shown = FieldsOf(f, family.entry);

      ExpectTrueOrEmpty(shown, clean.fields, where);
      // The fault strikes before the connect ends: the connection icon says so, with why.
      ASSERT_TRUE(AReadFailed(b.st, mark)) << where;
      EXPECT_EQ(f.Image8.Pic, Picture::Fail) << where;
      EXPECT_TRUE(f.Image8.Visible) << where;
      EXPECT_FALSE(f.Image8.Hint.Empty()) << where;
      // A late fault may strike after the parameters were read, leaving every field filled. The
      // failure must then show on the status icon instead.
      EXPECT_TRUE(AnyEmpty(shown, family.entry) || f.Image14.Pic == Picture::Fail) << where;
      // Without an OK status the summary word must be hidden and the icon must carry a reason.
      if (f.Image14.Pic != Picture::Ok) {
        EXPECT_FALSE(f.Label9.Visible) << where;
        EXPECT_FALSE(f.Image14.Hint.Empty()) << where;
      }
    }
  }
}

TEST(ReadoutFaults, AFailedProbeEmptiesThePage) {
  for (const FamilyCase& family : kFamilies) {
    BenchStation b(family.entry);
    ConnectOnce(b);
    MakeStale(b);
    // The fault is in force before the click, so the connect gets no answer from the start and,
    // unlike in the test above, no field may keep even a true value.
    b.bench.ApplyFault(family.entry == 0 ? "no-encoder" : "silent");
    b.Operate([&] { b.st.form.Button2.Click(); });
    const TForm1& f = b.st.form;
    EXPECT_EQ(f.Image8.Pic, Picture::Fail) << family.name;
    EXPECT_FALSE(f.Image8.Hint.en.empty()) << family.name;
    const Fields shown = FieldsOf(f, family.entry);
    EXPECT_EQ(shown.edit2, "") << family.name;
    // This bites for entry 3 only; for the other two families FieldsOf reports an empty string
    // whatever the box holds.
    EXPECT_EQ(shown.edit7, "") << family.name;
    EXPECT_EQ(shown.direction, -1) << family.name;
    EXPECT_EQ(shown.indexLength, -1) << family.name;
    // MakeStale does not move the speed list, so this checks that the selection left by the first
    // connect is cleared.
    EXPECT_EQ(shown.speed, -1) << family.name;
    // Nor does the status of the earlier connect stay.
    EXPECT_EQ(f.Image14.Pic, Picture::Fail) << family.name;
    // No status was read, so the status icon repeats the reason the connection icon gives.
    EXPECT_EQ(f.Image14.Hint, f.Image8.Hint) << family.name;
    EXPECT_FALSE(f.Label9.Visible) << family.name;
    EXPECT_TRUE(f.Memo1.Lines.empty()) << family.name;
  }
}

TEST(ReadoutFaults, TheConnectIconTellsWhyNoEncoderIsConnected) {
  const struct {
    int entry;
    const char* fault;
    const char* reason;
  } cases[] = {
      {1, "silent", "the encoder did not answer"},
      {1, "garbled", "the encoder's answer was garbled"},
      {0, "no-encoder", "the encoder did not answer"},
      {1, "no-device", "no kit found: plug the programming kit in"},
  };
  for (const auto& c : cases) {
    BenchStation b(c.entry);
    // Here the fault precedes the very first connect, so the reason cannot come from an earlier
    // one.
    b.bench.ApplyFault(c.fault);
    b.Connect();
    EXPECT_EQ(b.st.form.Image8.Pic, Picture::Fail) << c.fault;
    EXPECT_EQ(b.st.form.Image8.Hint.en, c.reason) << c.fault;
    EXPECT_FALSE(b.st.form.Image8.Hint.it.empty()) << c.fault;
  }
}

TEST(ReadoutFaults, APageSwitchThatReadsEverythingTakesBackTheCross) {
  BenchStation b(1);
  b.Connect();
  b.Pulse().faults.silent = true;
  // Reads the parameters directly, without a new connect, so the connection icon has to follow the
  // outcome of this read alone.
  b.Operate([&] { ReadPulseParameters(b.st); });
  EXPECT_EQ(b.st.form.Image8.Pic, Picture::Fail);
  EXPECT_EQ(b.st.form.Edit2.Text, "");
  b.Pulse().faults.silent = false;
  b.Operate([&] { ReadPulseParameters(b.st); });
  EXPECT_EQ(b.st.form.Image8.Pic, Picture::Ok);
  // The reason must go together with the cross, or an OK icon would still explain a failure.
  EXPECT_TRUE(b.st.form.Image8.Hint.Empty());
  EXPECT_EQ(b.st.form.Edit2.Text, "1024");
}

// Unplugging or silencing at every few calls of a status read: never the OK picture or a summary
// word after a read that did not answer.
TEST(StatusFaults, AStatusReadThatFailedShowsTheCrossWithItsReason) {
  for (const FamilyCase& family : kFamilies) {
    const bool twoWire = family.entry == 0;
    // A clean station of the same family gives the number of driver calls in one status read, from
    // which the fault points are derived.
    BenchStation clean(family.entry);
    clean.Connect();
    const uint64_t before = clean.bench.Kit().CallCount();
    clean.Operate([&] { clean.st.form.Button4.Click(); });
    const uint64_t calls = clean.bench.Kit().CallCount() - before;
    std::vector<std::string> faults;
    for (int eighth = 0; eighth < 8; ++eighth) {
      faults.push_back("unplug-after=" + std::to_string(calls * eighth / 8));
    }
    // The status words are two frames.
    if (!twoWire) faults.insert(faults.end(), {"silent-after=0", "silent-after=1"});
    for (const std::string& fault : faults) {
      const std::string where = std::string(family.name) + " " + fault;
      BenchStation b(family.entry);
      b.Connect();
      b.bench.ApplyFault(fault);
      const size_t mark = b.st.trace.entries.size();
      b.Operate([&] { b.st.form.Button4.Click(); });
      const TForm1& f = b.st.form;
      // A cut can fall after the last read of the operation. Nothing was missed then, so the OK
      // picture is required rather than merely allowed.
      if (!AReadFailed(b.st, mark)) {
        EXPECT_EQ(f.Image14.Pic, Picture::Ok) << where;
        continue;
      }
      EXPECT_EQ(f.Image14.Pic, Picture::Fail) << where;
      EXPECT_TRUE(f.Image14.Visible) << where;
      EXPECT_FALSE(f.Image14.Hint.Empty()) << where;
      EXPECT_FALSE(f.Label9.Visible) << where;
      EXPECT_TRUE(f.Memo1.Lines.empty()) << where;
    }
  }
}

TEST(StatusFaults, FlagsThatDidNotClearEndInTheCross) {
  const struct {
    int entry;
    const char* flag;
  } cases[] = {{1, "SP_11 - xtal"}, {3, "SP_11 - xtal"}, {0, "\u00B5C_err_0 - SPI"}};
  for (const auto& c : cases) {
    BenchStation b(c.entry);
    if (c.entry == 0) {
      // Bit 0 of the error register is the flag named with err_0. Refusing writes to that register
      // makes the later clear fail although the link itself works.
      b.TwoWire().Preset(reg::kTwErrors, 0x01);
      b.TwoWire().faults.refuseWrite = {reg::kTwErrors};
    } else {
      // 0x0800 is bit 11, hence the name SP_11; the status word then refuses the write that would
      // clear it.
      b.Pulse().RaiseStatus(0x0800);
      b.Pulse().faults.refuseWrite = {reg::kStatusWord};
    }
    b.Connect();
    // The connect reads the status by itself, so the warning is there before any button is
    // pressed. Without it the clear below would prove nothing.
    ASSERT_EQ(b.st.form.Image14.Pic, Picture::Warning) << c.entry;
    EXPECT_NE(b.st.form.Image14.Hint.en.find(c.flag), std::string::npos)
        << b.st.form.Image14.Hint.en;

    b.Operate([&] { b.st.form.Button5.Click(); });
    const TForm1& f = b.st.form;
    EXPECT_EQ(f.Image14.Pic, Picture::Fail) << c.entry;
    EXPECT_NE(f.Image14.Hint.en.find("did not clear"), std::string::npos) << f.Image14.Hint.en;
    EXPECT_NE(f.Image14.Hint.en.find(c.flag), std::string::npos) << f.Image14.Hint.en;
    EXPECT_NE(f.Image14.Hint.it.find(c.flag), std::string::npos) << f.Image14.Hint.it;
    // The list still names the flags that stayed.
    EXPECT_NE(std::find(f.Memo1.Lines.begin(), f.Memo1.Lines.end(), c.flag), f.Memo1.Lines.end());
  }
}

TEST(StatusFaults, NoEncoderConnectedIsTheReason) {
  BenchStation b(1);
  // There is no connect before this read, so the reason must differ from that of an encoder that
  // did not answer.
  b.Operate([&] { ReadEncoderStatus(b.st); });
  EXPECT_EQ(b.st.form.Image14.Pic, Picture::Fail);
  EXPECT_EQ(b.st.form.Image14.Hint.en, "no encoder is connected");
}

// A poll that missed a byte or a word shows "? ? ?", never a position made of stale parts.
TEST(PositionFaults, APollThatFailedShowsNoPosition) {
  for (const FamilyCase& family : kFamilies) {
    BenchStation clean(family.entry);
    clean.Connect();
    clean.Operate([&] { clean.st.form.Image9.Click(); });
    const uint64_t before = clean.bench.Kit().CallCount();
    clean.RunFor(200);
    const uint64_t calls = clean.bench.Kit().CallCount() - before;
    // With no calls counted, every fault point would be 0 and the loop would test the same case
    // eight times.
    ASSERT_GT(calls, 0u) << family.name;
    for (uint64_t eighth = 0; eighth < 8; ++eighth) {
      const uint64_t n = calls * eighth / 8;
      const std::string where = std::string(family.name) + " unplug-after=" + std::to_string(n);
      BenchStation b(family.entry);
      b.Connect();
      b.Operate([&] { b.st.form.Image9.Click(); });
      b.RunFor(200);
      // Overwrites the position of the good poll, so that whatever appears afterwards was written
      // after the fault was armed.
      b.st.form.Edit1.Text = "stale";
      b.bench.ApplyFault("unplug-after=" + std::to_string(n));
      const size_t mark = b.st.trace.entries.size();
      b.RunFor(200);
      const std::string shown = b.st.form.Edit1.Text;
      // Whether the cut hit a read depends on where it fell, so the trace decides which outcome is
      // expected.
      if (AReadFailed(b.st, mark)) {
        EXPECT_EQ(shown, "? ? ?") << where;
      } else {
        EXPECT_NE(shown, "? ? ?") << where;
      }
    }
  }
}

}  // namespace
}  // namespace enc::test
