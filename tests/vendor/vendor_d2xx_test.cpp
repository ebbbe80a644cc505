// The vendor back-end through the real loader, against a stand-in library built by the tests.
#include "kit/vendor/vendor_d2xx.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "connect/connect_kit.h"
#include "form/station.h"
#include "kit/clock.h"
#include "rules/model_kind.h"

namespace enc {
namespace {

// Reaches the stand-in's own controls (the loader shares the one loaded copy).
class FakeLibrary {
 public:
  // Opening the same path as the driver under test yields the same loaded library, so Reset and
  // Calls act on the very state the driver's calls change. A failed dlopen returns early and
  // leaves both function pointers null.
  explicit FakeLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    reset_ = reinterpret_cast<void (*)(int)>(dlsym(handle_, "FakeFt_Reset"));
    calls_ = reinterpret_cast<const char* (*)()>(dlsym(handle_, "FakeFt_Calls"));
  }
  ~FakeLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // Covers both failures, since the pointers stay null when the library did not load. Reset, Calls
  // and Writes call through these pointers unchecked, so this must be true first.
  bool Ready() const { return reset_ != nullptr && calls_ != nullptr; }
  void Reset(int devices) { reset_(devices); }
  // Splits the library's newline-separated log into a fresh snapshot that later calls do not
  // extend. An empty log gives an empty vector.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::istringstream text(calls_());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // The bytes of every FT_Write, in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const std::string& call : Calls()) {
      if (call.rfind("FT_Write(", 0) == 0) {
        // Takes what lies between the first comma and the closing bracket: in "FT_Write(#0,AA)"
        // the comma is at 11 and the size is 15, so substr(12, 2) gives "AA".
        writes.push_back(call.substr(call.find(',') + 1, call.size() - call.find(',') - 2));
      }
    }
    return writes;
  }

 private:
  void* handle_;
  void (*reset_)(int) = nullptr;
  const char* (*calls_)() = nullptr;
};

class VendorBackend : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so no test calls through a null
  // pointer. The reset gives each test one device unless it resets again, and tests that index the
  // log from 0 rely on it starting empty.
  void SetUp() override {
    ASSERT_TRUE(fake_.Ready());
    fake_.Reset(1);
  }
  // Holds its own reference to the library for the whole test, so the log can still be read
  // whatever a driver local to the test body does with its own.
  FakeLibrary fake_{FAKE_FTD2XX_PATH};
  VirtualClock clock_;
};

bool HasLine(const Memo& memo, const std::string& piece) {
  for (const std::string& line : memo.Lines) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

struct SetUpCase {
  // Also indexes kCatalogueOptionNames when the case is printed, so it must be valid for both.
  int family;                // index of ComboBox1
  // Written as the log spells bytes, in hex with a space between: "2B 01" is 0x012B, or 299, and
  // "A8 03" is 0x03A8, or 936.
  std::string divisorBytes;  // clock divisor, low byte first
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter in
// failure messages.
void PrintTo(const SetUpCase& c, std::ostream* os) {
  *os << kCatalogueOptionNames[c.family] << " divisor " << c.divisorBytes;
}

class VendorKitConnection : public VendorBackend,
                            public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(VendorKitConnection, ConnectKitSetsTheKitUpThroughTheLibrary) {
  VendorD2xx driver(VendorLibraryPathForTests{FAKE_FTD2XX_PATH});
  ASSERT_TRUE(driver.Loaded()) << driver.LoadMessage();
  Station st(clock_, driver);
  // Chosen before ConnectKit runs, because the divisor expected in the writes below depends on it.
  st.form.ComboBox1.SetItemIndex(GetParam().family);

  ConnectKit(st);

  EXPECT_TRUE(st.kit.KitConnected);
  EXPECT_EQ(st.form.Image7.Pic, Picture::Ok);
  EXPECT_TRUE(st.form.Button2.Enabled);

  // The set-up calls, with their arguments, in order.
  const std::vector<std::string> calls = fake_.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "FT_CreateDeviceInfoList");
  EXPECT_EQ(calls[1], "FT_GetDeviceInfoList");
  const std::vector<std::string> setUp = {
      "FT_OpenEx(FK000001B,1)",   "FT_ResetDevice(#0)",
      "FT_GetQueueStatus(#0)",    "FT_SetUSBParameters(#0,16384,16384)",
      "FT_SetChars(#0,0,0,0,0)",  "FT_SetTimeouts(#0,300,300)",
      "FT_SetLatencyTimer(#0,1)", "FT_SetBitMode(#0,0,0)",
      "FT_SetBitMode(#0,0,2)",
  };
  // Searched for rather than indexed, so other calls may come between listing and opening. From
  // the open onwards the set-up calls must follow one another without a gap.
  auto open = std::find(calls.begin(), calls.end(), setUp.front());
  ASSERT_NE(open, calls.end());
  ASSERT_GE(static_cast<size_t>(calls.end() - open), setUp.size());
  EXPECT_EQ(std::vector<std::string>(open, open + static_cast<std::ptrdiff_t>(setUp.size())),
            setUp);

  // The echo checks, the clock set-up and the calibration line, as the chip receives them.
  const std::vector<std::string> writes = {
      "AA", "AB", "8A 97 8D", "80 0B 0B 86 " + GetParam().divisorBytes, "85", "82 04 FF",
  };
  // Compares every write in the log, so an extra or split write fails too. For family 0 the fourth
  // must be "80 0B 0B 86 2B 01", command and divisor in one call.
  EXPECT_EQ(fake_.Writes(), writes);
}

INSTANTIATE_TEST_SUITE_P(Families, VendorKitConnection,
                         ::testing::Values(SetUpCase{0, "2B 01"}, SetUpCase{1, "A8 03"},
                                           SetUpCase{3, "A8 03"}),
                         [](const ::testing::TestParamInfo<SetUpCase>& setUp) {
                           // Named by index because two cases share a divisor, and test names
                           // within a suite must be unique.
                           return "Family" + std::to_string(setUp.param.family);
                         });

TEST_F(VendorBackend, ListHandsOverNoMoreEntriesThanTheCallerHasRoomFor) {
  fake_.Reset(25);
  VendorD2xx driver(VendorLibraryPathForTests{FAKE_FTD2XX_PATH});
  ASSERT_TRUE(driver.Loaded());
  uint32_t count = 0;
  ASSERT_EQ(driver.CreateDeviceInfoList(&count), FT_OK);
  EXPECT_EQ(count, 25u);

  // The library fills all 25 entries; the caller has room for 20 and a guard after them.
  std::vector<FtDeviceListInfoNode> list(21);
  std::snprintf(list[20].Description, sizeof(list[20].Description), "guard");
  // The count goes in as the room available and comes back as the number of devices found. Here 20
  // goes in and 25 comes out, so a caller must not read it back as the number of entries filled.
  count = 20;
  ASSERT_EQ(driver.GetDeviceInfoList(list.data(), &count), FT_OK);
  EXPECT_EQ(count, 25u);
  EXPECT_STREQ(list[0].Description, "BOX_RD/RF71 B");
  EXPECT_STREQ(list[0].SerialNumber, "FK000001B");
  // Index 19 is the last entry that fits, which shows the copy is not cut short. Its serial number
  // counts from one, hence 20, while its location is 0x100 + 19 = 0x113.
  EXPECT_STREQ(list[19].Description, "OTHER DEVICE 19");
  EXPECT_STREQ(list[19].SerialNumber, "FK000020B");
  EXPECT_EQ(list[19].LocId, 0x100u + 19);
  EXPECT_STREQ(list[20].Description, "guard");
}

TEST_F(VendorBackend, ListWithoutAPriorCountStillFits) {
  fake_.Reset(3);
  VendorD2xx driver(VendorLibraryPathForTests{FAKE_FTD2XX_PATH});
  std::vector<FtDeviceListInfoNode> list(2);
  uint32_t count = 2;
  // No CreateDeviceInfoList call comes first, so the driver has to cope with three devices and
  // room for two without having been told the total.
  ASSERT_EQ(driver.GetDeviceInfoList(list.data(), &count), FT_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(list[1].Description, "OTHER DEVICE 1");
}

TEST_F(VendorBackend, HandlesBytesAndStatusesPassThrough) {
  VendorD2xx driver(VendorLibraryPathForTests{FAKE_FTD2XX_PATH});
  FtHandle handle = 0;
  EXPECT_EQ(driver.OpenEx("NOT-THERE", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
  // A failed open must leave the caller's handle at 0, the value the driver treats as never
  // opened.
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(driver.OpenEx("FK000001B", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
  EXPECT_NE(handle, 0u);

  const uint8_t echo[] = {0xAB};
  uint32_t written = 0;
  ASSERT_EQ(driver.Write(handle, echo, 1, &written), FT_OK);
  EXPECT_EQ(written, 1u);
  uint32_t waiting = 0;
  ASSERT_EQ(driver.GetQueueStatus(handle, &waiting), FT_OK);
  // One unknown command byte, AB, produces two bytes of answer: FA, then the byte itself.
  EXPECT_EQ(waiting, 2u);
  uint8_t answer[8] = {};
  uint32_t got = 0;
  ASSERT_EQ(driver.Read(handle, answer, sizeof(answer), &got), FT_OK);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(answer[0], 0xFA);
  EXPECT_EQ(answer[1], 0xAB);
  EXPECT_EQ(driver.Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);

  EXPECT_EQ(driver.Close(handle), FT_OK);
  // The closed handle is still non-zero, so this call does reach the library, which logs it as
  // "#?" and refuses it. Compare the zero handle below, which leaves no log entry.
  EXPECT_EQ(driver.Close(handle), FT_INVALID_HANDLE);
  EXPECT_EQ(fake_.Calls().back(), "FT_Close(#?)");

  // A handle of 0 (an entry never opened) is refused before it reaches the library.
  const size_t callsBefore = fake_.Calls().size();
  uint32_t n = 0;
  EXPECT_EQ(driver.Close(0), FT_INVALID_HANDLE);
  EXPECT_EQ(driver.Write(0, echo, 1, &n), FT_INVALID_HANDLE);
  EXPECT_EQ(driver.GetQueueStatus(0, &n), FT_INVALID_HANDLE);
  EXPECT_EQ(fake_.Calls().size(), callsBefore);
}

struct LoadFailure {
  // Becomes the test name suffix, so it may hold only letters, digits and underscores.
  const char* name;
  std::string path;
  std::string because;  // piece of the log line
};
void PrintTo(const LoadFailure& c, std::ostream* os) {
  *os << c.name;
}

class VendorLoadFailure : public VendorBackend,
                          public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(VendorLoadFailure, EndsInTheNoKitStateWithALogLine) {
  VendorD2xx driver(VendorLibraryPathForTests{GetParam().path});
  EXPECT_FALSE(driver.Loaded());
  EXPECT_NE(driver.LoadMessage().find(GetParam().because), std::string::npos)
      << driver.LoadMessage();

  Station st(clock_, driver);
  // Loading has already failed by now, so the driver must keep its message and hand it over on
  // attachment; the memo is checked before ConnectKit runs.
  driver.AttachLog([&st](const std::string& line) { st.Log(line); });
  EXPECT_TRUE(HasLine(st.form.Memo3, GetParam().because));

  ConnectKit(st);
  EXPECT_FALSE(st.kit.KitConnected);
  EXPECT_EQ(st.form.Image7.Pic, Picture::Fail);
  EXPECT_TRUE(st.form.Image7.Visible);
  EXPECT_FALSE(st.form.Button2.Enabled);
  // Nothing of a refused library runs.
  EXPECT_TRUE(fake_.Calls().empty());
}

std::string MissingLibrary() {
  return (std::filesystem::path(FAKE_FTD2XX_PATH).parent_path() / "no-such-ftd2xx.so").string();
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, VendorLoadFailure,
    ::testing::Values(LoadFailure{"NoLibrary", MissingLibrary(), "no-such-ftd2xx.so"},
                      LoadFailure{"MissingCall", FAKE_FTD2XX_PARTIAL_PATH, "has no FT_SetBitMode"},
                      LoadFailure{"RelativePath", "./fake_ftd2xx.so", "not an absolute path"}),
    [](const ::testing::TestParamInfo<LoadFailure>& failure) { return failure.param.name; });

TEST_F(VendorBackend, NeverLoadsFromTheWorkingDirectory) {
  // Even with the stand-in right in the working directory, a relative name is not loaded.
  const std::filesystem::path library(FAKE_FTD2XX_PATH);
  const std::filesystem::path before = std::filesystem::current_path();
  // The driver is built while this directory is current, so the relative name does point at a real
  // file and its absence cannot explain the refusal. The setting is process-wide, so it is put
  // back before anything is checked.
  std::filesystem::current_path(library.parent_path());
  VendorD2xx driver(VendorLibraryPathForTests{"./" + library.filename().string()});
  std::filesystem::current_path(before);
  EXPECT_FALSE(driver.Loaded());

  // The program's own load is by bare name, left to the system's library search path.
  const std::string name = VendorLibraryName();
  // A name containing a slash would be taken as a path instead of being looked up on the search
  // path.
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(name.find('\\'), std::string::npos);
}

}  // namespace
}  // namespace enc
