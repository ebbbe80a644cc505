// Which back-end a driver name gives, and what the log says about it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/drivers.h"
#include "kit/vendor/vendor_d2xx.h"

namespace enc {
namespace {

// rfind with position 0 can match only at index 0, so the rest of text is not searched.
bool StartsWith(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}

// The vendor library may or may not be installed where the tests run.
bool VendorLibraryInstalled() {
  return VendorD2xx().Loaded();
}

// Which half is checked depends on whether the library loads on this machine: either a d2xx
// driver, or no driver and a message naming the library. Asking for d2xx by name must not fall
// back to another driver.
TEST(OpenDriver, VendorLibraryWhenItLoadsElseWhyNot) {
  DriverChoice choice = OpenDriver("d2xx");
  if (VendorLibraryInstalled()) {
    ASSERT_NE(choice.driver, nullptr);
    EXPECT_EQ(choice.driver->Name(), "d2xx");
    EXPECT_TRUE(StartsWith(choice.message, "driver: FTDI D2XX library")) << choice.message;
  } else {
    EXPECT_EQ(choice.driver, nullptr);
    EXPECT_TRUE(StartsWith(choice.message, "no kit driver: ")) << choice.message;
    EXPECT_NE(choice.message.find(VendorLibraryName()), std::string::npos) << choice.message;
  }
}

TEST(OpenDriver, AutoFallsBackToLibftdiAndSaysWhy) {
  DriverChoice choice = OpenDriver("auto");
  ASSERT_NE(choice.driver, nullptr) << choice.message;
  if (VendorLibraryInstalled()) {
    EXPECT_EQ(choice.driver->Name(), "d2xx");
    // With the library present there is no fallback to check.
    return;
  }
#if defined(ENCODER_HAVE_LIBFTDI)
  EXPECT_EQ(choice.driver->Name(), "libftdi");
  EXPECT_TRUE(StartsWith(choice.message, "driver: libftdi1")) << choice.message;
  // The message must name the vendor library as well as the driver chosen, so the log shows what
  // was passed over.
  EXPECT_NE(choice.message.find(VendorLibraryName()), std::string::npos) << choice.message;
#endif
}

TEST(OpenDriver, LibftdiByName) {
  DriverChoice choice = OpenDriver("libftdi");
#if defined(ENCODER_HAVE_LIBFTDI)
  ASSERT_NE(choice.driver, nullptr);
  EXPECT_EQ(choice.driver->Name(), "libftdi");
  EXPECT_TRUE(StartsWith(choice.message, "driver: libftdi1")) << choice.message;
  // The log can be attached; nothing is pending before any listing.
  std::vector<std::string> lines;
  choice.AttachLog([&lines](const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(lines.empty());
#else
  // A build without libftdi must refuse the name with a reason rather than give another driver.
  EXPECT_EQ(choice.driver, nullptr);
  EXPECT_TRUE(StartsWith(choice.message, "no kit driver: ")) << choice.message;
#endif
}

TEST(OpenDriver, UnknownNameIsRefusedAndShownBounded) {
  // A 500-character name cannot be copied whole into a message that must stay under 120
  // characters; ftd2xx in the list below checks that a close but wrong name is refused.
  const std::string longName(500, 'x');
  for (const std::string& name : {std::string("ftd2xx"), std::string(""), longName}) {
    DriverChoice choice = OpenDriver(name);
    EXPECT_EQ(choice.driver, nullptr) << name;
    EXPECT_TRUE(StartsWith(choice.message, "no kit driver: unknown driver")) << choice.message;
    EXPECT_LT(choice.message.size(), 120u);
    choice.AttachLog([](const std::string&) {});  // harmless without a back-end
  }
}

}  // namespace
}  // namespace enc
