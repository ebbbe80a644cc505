// Simulated pulse-link encoder. The host's frame is read from the data-out level at every rising
// edge of the kit clock (one tick per SK bit period); the answer to a read is given sample by
// sample, counted in the same ticks from the first data-in sample after the frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "links/registers.h"
#include "sim/sim_encoders.h"

namespace enc::sim {

namespace {

// Pulse-link commands and the registers with behaviour of their own: the encoder's side of the
// same register map the host uses.
using reg::kCommandActivate;
using reg::kCommandRegister;
using reg::kCommandSave;
using reg::kErrorWord;
using reg::kPositionHigh;
using reg::kPositionLow;
using reg::kRead16;
using reg::kRead8;
using reg::kResolution;
using reg::kStatusWord;
using reg::kWrite16;
using reg::kWrite8;
constexpr uint8_t kBusyValue = 1;

// Host frame: a lead-in of 336 low ticks, then cells of 16/8 (1) or 8/16 (0) ticks high/low.
constexpr int kSyncLowTicks = 200;
// The short and long windows adjoin, so a width of 4 to 20 ticks is exactly one of the two and
// anything outside breaks the frame. The nominal 8 and 16 ticks have at least 3 ticks of slack on
// either side.
constexpr int kShortMin = 4;
constexpr int kShortMax = 11;
constexpr int kLongMin = 12;
constexpr int kLongMax = 20;
constexpr int kReadBits = 24;
constexpr int kWriteBits = 40;

// Answer cells, in samples: 1 = 12 high + 5 low, 0 = 5 high + 12 low.
constexpr int kCellSamples = 17;
constexpr int kLongSamples = 12;
constexpr int kShortSamples = 5;
constexpr int kGarbledCell = 3;
constexpr int kGarbledHighSamples = 2;  // too short for either window

constexpr int64_t kBusyUs = 150'000;
constexpr int64_t kSettleUs = 1'500'000;
constexpr int kNoise = 2;
constexpr int kUnsettledCountsPerMs = 1;  // drift far beyond the 5 of the stability test

struct CalChannel {
  uint16_t address;
  bool wide;
  uint16_t settled;
};
// The interpolator's seven calibration results and where they settle.
constexpr std::array<CalChannel, 7> kCalChannels{{{0x806C, true, 0x1F40},
                                                  {0x806E, true, 0x0312},
                                                  {0x8070, true, 0xFD20},
                                                  {0x8072, true, 0x0456},
                                                  {0x8074, false, 0x23},
                                                  {0x8075, false, 0x41},
                                                  {0x8076, false, 0x3C}}};

bool IsLong(int ticks) {
  return ticks >= kLongMin && ticks <= kLongMax;
}
bool IsShort(int ticks) {
  return ticks >= kShortMin && ticks <= kShortMax;
}

// Small deterministic noise in -kNoise..kNoise that changes every 10 ms.
int Noise(int64_t nowUs, size_t channel) {
  uint64_t x = static_cast<uint64_t>(nowUs / 10'000) * 0x9E3779B97F4A7C15ULL +
               channel * 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 29;
  return static_cast<int>(x % (2 * kNoise + 1)) - kNoise;
}

}  // namespace

// What the encoder remembers between pin changes. OnPins feeds TickFrame one level per rising
// clock edge, then acts on a finished frame through ReadWord or WriteByte; DataIn plays back the
// answer. Update has to run before registers are read or written, because position and calibration
// results follow the clock only when it is called.
struct SimPulseEncoder::Impl {
  explicit Impl(Clock& c) : clock(c), live(65536, 0), stored(65536, 0) {
    lastPositionUs = c.NowUs();
  }

  Clock& clock;
  std::vector<uint8_t> live;
  std::vector<uint8_t> stored;

  // Frame decoder.
  bool inFrame = false;
  int lowRun = 0;  // low ticks while waiting for a frame
  int high = 0;
  int low = 0;
  int bits = 0;
  uint64_t frameBits = 0;
  bool lastClock = false;
  uint64_t rises = 0;
  uint64_t frames = 0;

  // Answer of the last read frame.
  bool answering = false;
  bool anchored = false;
  uint64_t anchorRise = 0;
  uint16_t answer = 0;

  // Behaviour.
  int64_t busyUntilUs = -1;
  uint8_t lastCommand = 0;
  std::vector<uint8_t> commandWrites;
  double positionCounts = 0;
  int64_t lastPositionUs = 0;
  bool highLatched = false;
  uint16_t latchedHigh = 0;
  bool calibrating = false;
  int64_t calStartUs = 0;
  std::array<int, kCalChannels.size()> calStart{};
  std::array<int, kCalChannels.size()> calTarget = [] {
    std::array<int, kCalChannels.size()> t{};
    for (size_t i = 0; i < kCalChannels.size(); ++i) t[i] = kCalChannels[i].settled;
    return t;
  }();

  // Drops a frame that broke; its low run may already be the next frame's lead-in.
  bool Abort(int lowSoFar) {
    inFrame = false;
    lowRun = lowSoFar;
    return false;
  }

  // One tick of the host's data-out level; true when it completed a frame in frameBits.
  bool TickFrame(bool level) {
    if (!inFrame) {
      if (!level) {
        ++lowRun;
        return false;
      }
      // The rising edge after the lead-in is already the first high tick of the first cell, so
      // high starts at 1. A new frame also cuts off an answer still being sent.
      if (lowRun >= kSyncLowTicks) {
        inFrame = true;
        answering = false;
        high = 1;
        low = 0;
        bits = 0;
        frameBits = 0;
      }
      lowRun = 0;
      return false;
    }
    if (!level) {
      ++low;
      // At 21 low ticks the cell can no longer be a bit. Those ticks are passed on, so if the line
      // stays low they count towards the 200 of the next lead-in.
      return low > kLongMax ? Abort(low) : false;
    }
    if (low == 0) {
      ++high;
      return high > kLongMax ? Abort(0) : false;
    }
    // A rising edge ends the cell.
    int bit = -1;
    // 16 high and 8 low give 1, 8 high and 16 low give 0. Two short or two long halves, such as 10
    // and 10, match neither line and break the frame.
    if (IsLong(high) && IsShort(low)) bit = 1;
    if (IsShort(high) && IsLong(low)) bit = 0;
    if (bit < 0) return Abort(0);
    frameBits = (frameBits << 1) | static_cast<uint64_t>(bit);
    ++bits;
    // The tick that closed this cell is the first high tick of the next one. For the same reason
    // the last bit is accepted only when the line rises once more after it.
    high = 1;
    low = 0;
    if (bits < 8) return false;
    // Bits are shifted in from the right, so the command is the top 8 of those received: a shift
    // of 0 after 8 bits, 16 after 24. An unknown command ends the frame at its eighth bit.
    const auto command = static_cast<uint8_t>(frameBits >> (bits - 8));
    const bool isRead = command == kRead16 || command == kRead8;
    if (!isRead && command != kWrite16 && command != kWrite8) return Abort(0);
    if (bits != (isRead ? kReadBits : kWriteBits)) return false;
    inFrame = false;
    lowRun = 0;
    ++frames;
    return true;
  }

  uint16_t Word(uint16_t a) const {
    return static_cast<uint16_t>(live[a] | (live[static_cast<uint16_t>(a + 1)] << 8));
  }
  void PutWord(uint16_t a, uint16_t v) {
    live[a] = static_cast<uint8_t>(v & 0xFF);
    live[static_cast<uint16_t>(a + 1)] = static_cast<uint8_t>(v >> 8);
  }
  uint32_t Count() const {
    // Flooring rather than truncating keeps the steps even through zero: -0.5 becomes -1, which
    // the registers show as 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int64_t>(std::floor(positionCounts)));
  }
  bool Busy(const Faults& f, int64_t nowUs) const { return f.neverReady || nowUs < busyUntilUs; }

  // Moves the shaft and the calibration results on to the present.
  void Update(const Shaft& shaft, const Faults& f, int64_t nowUs) {
    if (nowUs > lastPositionUs) {
      const uint32_t resolution = Word(kResolution) == 0 ? 65536U : Word(kResolution);
      const uint32_t perRevolution =
          shaft.countsPerRevolution != 0 ? shaft.countsPerRevolution : resolution;
      // Revolutions per minute times counts per revolution times microseconds, over the 60 million
      // microseconds of a minute: 60 rpm at 4096 counts adds 4096 in one second. A negative rpm
      // counts down.
      positionCounts +=
          shaft.rpm * perRevolution * static_cast<double>(nowUs - lastPositionUs) / 60e6;
      lastPositionUs = nowUs;
    }
    const uint32_t count = Count();
    PutWord(kPositionLow, static_cast<uint16_t>(count & 0xFFFF));
    PutWord(kPositionHigh, static_cast<uint16_t>(count >> 16));
    if (calibrating) UpdateCalibration(f, nowUs);
  }

  void UpdateCalibration(const Faults& f, int64_t nowUs) {
    const int64_t elapsed = std::max<int64_t>(0, nowUs - calStartUs);
    for (size_t i = 0; i < kCalChannels.size(); ++i) {
      const CalChannel& ch = kCalChannels[i];
      int value = calTarget[i];
      if (f.calibrationNeverSettles) {
        value = calStart[i] + static_cast<int>(elapsed / 1000) * kUnsettledCountsPerMs;
      } else if (elapsed < kSettleUs && calStart[i] != calTarget[i]) {
        // A straight line from start to target with noise on top: from 0 towards 8000, half way
        // through the 1.5 s gives 4000 plus or minus 2. Afterwards, or when start and target are
        // equal, the target is written without noise.
        const double progress = static_cast<double>(elapsed) / kSettleUs;
        value = calStart[i] + static_cast<int>((calTarget[i] - calStart[i]) * progress) +
                Noise(nowUs, i);
      }
      if (ch.wide) {
        PutWord(ch.address, static_cast<uint16_t>(value & 0xFFFF));
      } else {
        live[ch.address] = static_cast<uint8_t>(value & 0xFF);
      }
    }
  }

  void StartCalibration(int64_t nowUs) {
    for (size_t i = 0; i < kCalChannels.size(); ++i) {
      const CalChannel& ch = kCalChannels[i];
      calStart[i] = ch.wide ? Word(ch.address) : live[ch.address];
    }
    calStartUs = nowUs;
    calibrating = true;
  }

  void SetCountFromRegisters() {
    const uint32_t count = static_cast<uint32_t>(Word(kPositionLow)) |
                           (static_cast<uint32_t>(Word(kPositionHigh)) << 16);
    // Going through int32_t makes 0xFFFFFFFF a count of -1, so the shaft can run on below zero.
    // The latched high word belongs to the old count and is dropped.
    positionCounts = static_cast<double>(static_cast<int32_t>(count));
    highLatched = false;
  }

  void WriteByte(uint16_t address, uint8_t value, int64_t nowUs) {
    if (address == kCommandRegister) {
      commandWrites.push_back(value);
      lastCommand = value;
      if (value == kCommandSave) stored = live;
      if (value == kCommandActivate || value == kCommandSave) busyUntilUs = nowUs + kBusyUs;
      return;  // the register itself only reports ready or busy
    }
    live[address] = value;
    if (address >= kPositionLow && address <= kPositionHigh + 1) SetCountFromRegisters();
  }

  uint16_t ReadWord(uint16_t address, const Faults& f, int64_t nowUs) {
    if (address == kCommandRegister) {
      // While busy the register reads as the last command, for example 4 for 150 ms after a save,
      // then 0.
      return Busy(f, nowUs) ? (lastCommand != 0 ? lastCommand : kBusyValue) : 0;
    }
    if (address == kPositionLow) {
      // Reading the low word latches the high word, so the pair belongs to one moment.
      latchedHigh = Word(kPositionHigh);
      highLatched = true;
      return Word(kPositionLow);
    }
    // The latch serves one read. A further read of the high word without the low word before it
    // returns the current value.
    if (address == kPositionHigh && highLatched) {
      highLatched = false;
      return latchedHigh;
    }
    return Word(address);
  }
};

SimPulseEncoder::SimPulseEncoder(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}
SimPulseEncoder::~SimPulseEncoder() = default;

void SimPulseEncoder::OnPins(uint64_t /*cycle*/, const PinState& pins) {
  Impl& m = *impl_;
  const bool calLow = (pins.highDirection & 0x04) != 0 && !pins.CalibrationLine();
  if (calLow != m.calibrating) {
    const int64_t now = m.clock.NowUs();
    m.Update(shaft, faults, now);
    if (calLow) {
      m.StartCalibration(now);
    } else {
      m.calibrating = false;  // the results freeze where they are
    }
  }

  const bool clock = pins.Clock();
  const bool rising = clock && !m.lastClock;
  m.lastClock = clock;
  if (rising) OnClockRise(0, pins);
}

void SimPulseEncoder::OnClockRise(uint64_t /*cycle*/, const PinState& pins) {
  Impl& m = *impl_;
  m.lastClock = true;
  ++m.rises;
  const bool level = pins.DataOut();

  if (!m.TickFrame(level)) return;
  const auto command = static_cast<uint8_t>(m.frameBits >> (m.bits - 8));
  const bool isRead = m.bits == kReadBits;
  if (faults.silent || (faults.silentAfterFrames >= 0 &&
                        m.frames > static_cast<uint64_t>(faults.silentAfterFrames))) {
    return;
  }
  const int64_t now = m.clock.NowUs();
  m.Update(shaft, faults, now);
  if (isRead) {
    const auto address = static_cast<uint16_t>(m.frameBits & 0xFFFF);
    m.answer = m.ReadWord(address, faults, now);
    m.answering = true;
    m.anchored = false;
    return;
  }
  const auto address = static_cast<uint16_t>((m.frameBits >> 16) & 0xFFFF);
  const auto data = static_cast<uint16_t>(m.frameBits & 0xFFFF);
  if (faults.refuseWrite.count(address) != 0) return;
  m.WriteByte(address, static_cast<uint8_t>(data & 0xFF), now);
  if (command == kWrite16) {
    m.WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(data >> 8), now);
  }
}

bool SimPulseEncoder::DataIn(uint64_t /*cycle*/) {
  Impl& m = *impl_;
  if (!m.answering) return true;
  // The first sample taken after the frame becomes sample 0, however many clock edges the host
  // leaves before it reads.
  if (!m.anchored) {
    m.anchored = true;
    m.anchorRise = m.rises;
  }
  const int64_t n = static_cast<int64_t>(m.rises - m.anchorRise);
  const int start = faults.startRunSamples;
  if (n < start) return false;
  // With a start run of 4, sample 44 is position 6 in cell 2, which carries bit 13: high for a 1
  // (6 < 12), low for a 0 (6 >= 5). After the 16th cell the line is released.
  const int64_t cell = (n - start) / kCellSamples;
  const int64_t pos = (n - start) % kCellSamples;
  if (cell >= 16) return true;
  const bool one = ((m.answer >> (15 - cell)) & 1U) != 0;
  int highSamples = one ? kLongSamples : kShortSamples;
  if (faults.garbled && cell == kGarbledCell) highSamples = kGarbledHighSamples;
  return pos < highSamples;
}

uint8_t SimPulseEncoder::Reg8(uint16_t address) const {
  impl_->Update(shaft, faults, impl_->clock.NowUs());
  return impl_->live[address];
}

void SimPulseEncoder::SetReg8(uint16_t address, uint8_t value) {
  // Updating first keeps later updates from adding the time already elapsed on top of a position
  // set here. The byte goes straight into the file, so setting the command register this way
  // starts no command and is not recorded in commandWrites.
  impl_->Update(shaft, faults, impl_->clock.NowUs());
  impl_->live[address] = value;
  if (address >= kPositionLow && address <= kPositionHigh + 1) impl_->SetCountFromRegisters();
}

uint16_t SimPulseEncoder::Reg16(uint16_t address) const {
  impl_->Update(shaft, faults, impl_->clock.NowUs());
  return impl_->Word(address);
}

void SimPulseEncoder::SetReg16(uint16_t address, uint16_t value) {
  SetReg8(address, static_cast<uint8_t>(value & 0xFF));
  SetReg8(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t SimPulseEncoder::Stored8(uint16_t address) const {
  return impl_->stored[address];
}

uint16_t SimPulseEncoder::Stored16(uint16_t address) const {
  return static_cast<uint16_t>(impl_->stored[address] |
                               (impl_->stored[static_cast<uint16_t>(address + 1)] << 8));
}

void SimPulseEncoder::Preset8(uint16_t address, uint8_t value) {
  Impl& m = *impl_;
  SetReg8(address, value);
  m.stored[address] = value;
  // A preset calibration result is also where this encoder's calibration settles.
  for (size_t i = 0; i < kCalChannels.size(); ++i) {
    // The target is taken from the live register, so Preset16 passes through a half-set value
    // after its low byte and has the full one after its high byte.
    const CalChannel& ch = kCalChannels[i];
    if (address == ch.address || (ch.wide && address == ch.address + 1)) {
      m.calTarget[i] = ch.wide ? m.Word(ch.address) : m.live[ch.address];
    }
  }
}

void SimPulseEncoder::Preset16(uint16_t address, uint16_t value) {
  Preset8(address, static_cast<uint8_t>(value & 0xFF));
  Preset8(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

namespace {
std::map<uint16_t, uint8_t> NonZero(const std::vector<uint8_t>& file) {
  std::map<uint16_t, uint8_t> out;
  for (size_t a = 0; a < file.size(); ++a) {
    if (file[a] != 0) out[static_cast<uint16_t>(a)] = file[a];
  }
  return out;
}
}  // namespace

std::map<uint16_t, uint8_t> SimPulseEncoder::Registers() const {
  impl_->Update(shaft, faults, impl_->clock.NowUs());
  return NonZero(impl_->live);
}

std::map<uint16_t, uint8_t> SimPulseEncoder::StoredRegisters() const {
  return NonZero(impl_->stored);
}

void SimPulseEncoder::PowerCycle() {
  Impl& m = *impl_;
  const int64_t now = m.clock.NowUs();
  // Live registers come back from the stored copy first, because a calibration restarted below
  // takes its start values from them. FramesSeen and CommandWrites carry on across the power
  // cycle.
  m.live = m.stored;
  m.positionCounts = 0;  // an incremental count starts again at power-up
  m.lastPositionUs = now;
  m.highLatched = false;
  m.busyUntilUs = -1;
  m.lastCommand = 0;
  m.inFrame = false;
  m.lowRun = 0;
  m.answering = false;
  if (m.calibrating) m.StartCalibration(now);
  // The stored copy may hold the position at the time of the save; this overwrites it with the
  // count of 0.
  m.Update(shaft, faults, now);
}

void SimPulseEncoder::RaiseStatus(uint16_t bits) {
  // The old word is read back first, so flags already raised stay set.
  SetReg16(kStatusWord, static_cast<uint16_t>(Reg16(kStatusWord) | bits));
}

void SimPulseEncoder::RaiseErrors(uint16_t bits) {
  SetReg16(kErrorWord, static_cast<uint16_t>(Reg16(kErrorWord) | bits));
}

uint64_t SimPulseEncoder::FramesSeen() const {
  return impl_->frames;
}

const std::vector<uint8_t>& SimPulseEncoder::CommandWrites() const {
  return impl_->commandWrites;
}

}  // namespace enc::sim
