// Stations for the service page tests: one on a kit with no device at all, one on the simulated
// bench with a pulse-link encoder, and a temporary folder for production record files.
#pragma once

#include <filesystem>
#include <string>

#include "form/station.h"
#include "kit/clock.h"
#include "kit/d2xx.h"
#include "kit/no_kit_driver.h"

namespace enc::test {

// A folder of its own for one test, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& text);

// Makes a FIFO at path and opens its reading end without blocking; returns that descriptor.
int MakeFifoWithReader(const std::string& path);

// A station with no kit, its record file in a temporary folder and the service page wired.
struct BareStation {
  VirtualClock clock;
  NoKitDriver driver;
  Station st{clock, driver};
  TempDir temp;
  BareStation();
};

}  // namespace enc::test
