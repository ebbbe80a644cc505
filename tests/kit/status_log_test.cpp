#include <gtest/gtest.h>

#include "kit_fixture.h"

namespace enc::testing {
namespace {

// The statuses are held as int64_t, so 0xFFFFFFFF is 4294967295 here and not -1. Both lie outside
// 0 to 18 and get the fallback text, as do 19 and INT64_MIN.
TEST(StatusText, EveryDriverStatusAndTheUnexpectedOnes) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "No error"},
      {1, "Error: invalid HANDLE"},
      {2, "Error: device not found"},
      {3, "Error: device not opened"},
      {4, "Error: I/O error"},
      {5, "Error: insufficient resources"},
      {6, "Error: invalid parameter"},
      {7, "Error: invalid baud rate"},
      {8, "Error: device not opened for erase"},
      {9, "Error: device not opened for write"},
      {10, "Error: failed to write device"},
      {11, "Error: EEPROM read failed"},
      {12, "Error: EEPROM write failed"},
      {13, "Error: EEPROM erase failed"},
      {14, "Error: EEPROM not present"},
      {15, "Error: EEPROM not programmed"},
      {16, "Error: invalid args"},
      {17, "Error: not supported"},
      {18, "Error: other error"},
      {19, "Error: unexpected error"},
      {-1, "Error: unexpected error"},
      {INT64_MIN, "Error: unexpected error"},
      {0xFFFFFFFF, "Error: unexpected error"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(StatusText(status), text) << status;
}

// The second report must leave the first line in place and come after it.
TEST(ReportStatus, OneLineInMemo3ScrolledToTheEnd) {
  KitFixture fx;
  ReportStatus(fx.st.kit, 2, "FT_OpenEx");
  ReportStatus(fx.st.kit, 19, "FT_Close");
  const std::vector<std::string> expected{"Error: device not found using FT_OpenEx",
                                          "Error: unexpected error using FT_Close"};
  EXPECT_EQ(fx.Log(), expected);
  EXPECT_TRUE(fx.st.form.Memo3.ScrolledToEnd);
}

}  // namespace
// Each kind of kit step hands back its own reason, never an older one; they differ only in what
// the latch holds for the operation afterwards.
TEST(KitSteps, EachStepTellsItsOwnReasonAndTheLatchKeepsTheOperationsLatest) {
  const Reason older("older failure");
  const Reason mine("this step's failure");
  const Reason otherwise("no reason noted");
  enum class Kind { Operation, Step, Inner };
  struct Case {
    Kind kind;
    int noted;  // 0 nothing, 1 the step notes `mine`
    bool ok;    // what the step returns
    Reason why;
    Reason latchAfter;
  } cases[] = {
      {Kind::Operation, 0, true, {}, {}},
      {Kind::Operation, 1, false, mine, mine},
      {Kind::Operation, 0, false, otherwise, {}},
      {Kind::Step, 0, true, {}, older},
      {Kind::Step, 1, false, mine, mine},
      {Kind::Step, 0, false, otherwise, older},
      {Kind::Inner, 0, true, {}, older},
      {Kind::Inner, 1, false, mine, older},
      {Kind::Inner, 0, false, otherwise, older},
  };
  for (const Case& c : cases) {
    KitLink kit;
    kit.Failure = older;
    bool sawOlder = true;
    const auto step = [&] {
      sawOlder = !kit.Failure.Empty();
      if (c.noted == 1) NoteFailure(kit, mine);
      return c.ok;
    };
    const Result<> done = c.kind == Kind::Operation ? KitOperation(kit, step, otherwise)
                          : c.kind == Kind::Step    ? KitStep(kit, step, otherwise)
                                                    : InnerKitStep(kit, step, otherwise);
    const int kind = static_cast<int>(c.kind);
    EXPECT_FALSE(sawOlder) << kind << ": the step runs with a clear latch";
    EXPECT_EQ(done.Ok(), c.ok) << kind;
    EXPECT_EQ(done.Why(), c.why) << kind << " " << c.noted;
    EXPECT_EQ(kit.Failure, c.latchAfter) << kind << " " << c.noted;
  }
  // Work that goes on past a failed read fails when a read noted why, also if it says nothing.
  KitLink kit;
  const Result<> listed = KitOperation(kit, [&] { NoteFailure(kit, mine); });
  EXPECT_FALSE(listed);
  EXPECT_EQ(listed.Why(), mine);
  EXPECT_TRUE(KitOperation(kit, [] {}));
}

}  // namespace enc::testing
