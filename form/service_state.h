// State of the service page runs: configuration, calibration and production record.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kit/reason.h"

namespace enc {

constexpr int kCalibrationChannels = 7;
constexpr int kCalibrationHistory = 16;

struct CalibrationChannel {
  uint16_t Current = 0;  // last value read; kept when a read fails and never reset
  std::array<uint16_t, kCalibrationHistory> History{};  // History[0] newest
  bool Stable = false;
};

struct ServiceState {
  std::array<uint8_t, 40> InterpolatorImage{};  // entry i belongs to register 0x8040 + i (4..39)
  int ConfigStep = 0;
  int ConfigCursor = 0;
  bool FirstPassMismatch = false;
  bool SecondPassMismatch = false;
  // What keeps the configuration from being right: the first register the second pass found
  // wrong or unreadable, or whose repair was not stored, and how many such registers there were.
  Reason ConfigProblem;
  int ConfigProblems = 0;

  std::array<CalibrationChannel, kCalibrationChannels> Channels{};
  int StableTicks = 0;
  bool CalibrationFinished = false;
  bool SerialEntered = false;

  std::string EncoderSerial;
  // Production record file, in the working directory unless a test or option points elsewhere.
  std::string RecordPath = "RF71_PAR_Block_NOW.txt";
  // Why the last append of a record failed; empty after a record reached the disk.
  std::string RecordError;

  // Why the last configuration or calibration run failed; empty when it succeeded.
  Reason RunFailure;
  int DumpAsked = 0;     // registers the last listing asked for
  int DumpAnswered = 0;  // of those, registers that answered
};

}  // namespace enc
