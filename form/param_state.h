// Encoder values last read or written, shared by the parameter, monitor and service operations.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "rules/live_speed.h"
#include "rules/model_kind.h"

namespace enc {

struct EncoderState {
  ModelKind Kind = ModelKind::KindNone;
  bool EncoderPresent = false;
  bool ReadoutBusy = false;
  uint32_t PulseResolution = 0;  // register 0x8046, 0 read as 65536; 0 until first set
  uint8_t CountStandard = 0;
  uint16_t IndexLengthCode = 0;
  uint16_t DirectionCode = 0;
  uint16_t EdgeDistanceFilter = 0;
  int32_t FilterFrequency = 0;
  int32_t SpeedFrequency = 0;
  int32_t FrequencyLimit = 0;
  double ResolutionMicrons = 0;
  int32_t TwoWireResolution = 0;
  uint32_t MaxRpm = 0;
  uint32_t Hysteresis = 0;
  // Register 0x8054 as the last count direction change read it: an index length change, which
  // rewrites the direction after its own write, compares this read with what it wrote.
  std::optional<uint8_t> IndexLengthReadBack;
};

// Each parameter handler remembers on its own whether it stopped a running position monitor.
struct MonitorMemory {
  bool resolution = false;
  bool interpolation = false;
  bool speed = false;
  bool direction = false;
  bool indexLength = false;
  bool indexPosition = false;
  bool output = false;
  bool hysteresis = false;
  bool status = false;
  bool clearError = false;
};

struct MonitorState {
  uint32_t Position = 0;
  uint32_t PositionShift = 0;
  uint32_t PositionOffset = 0;

  // One sample per poll, newest last, the oldest dropped past SampleLimit (10 minutes of polls);
  // OnSample is told of each as it is taken (a plot, a script's stream).
  std::deque<PositionSample> Samples;
  size_t SampleLimit = 3000;
  std::function<void(const PositionSample&)> OnSample;
};

}  // namespace enc
