// Simulated two-wire encoder: a bus slave at 0xA0/0xA1 that follows start, repeated start, stop
// and acknowledges on the clock (SK) and data lines. The data line is open drain: it is low when
// the host drives data-out low or the slave pulls it low; the host reads it on data-in.
#include <bit>
#include <cmath>
#include <vector>

#include "links/registers.h"
#include "sim/sim_encoders.h"

namespace enc::sim {

namespace {

// Turns the host's pin changes into register reads and writes, one OnPins call at a time. Rising
// clocks collect bits; falling clocks act on whole bytes and set the slave's side of the line.
// Bytes from the host go through Impl::Write, which applies the lock and read-only rules, while
// bytes to the host come from Impl::Value, which works the position out from the shaft speed and
// the clock. Live registers and the stored image are separate: a store command copies live to
// stored, and PowerCycle copies it back.
constexpr uint8_t kWriteAddress = 0xA0;
constexpr uint8_t kReadAddress = 0xA1;

constexpr uint8_t kLastParity = reg::kTwLastParity;
constexpr uint8_t kDirection = reg::kTwDirection;
constexpr uint8_t kResolutionLow = reg::kTwResolutionLow;
constexpr uint8_t kResolutionMid = reg::kTwResolutionMid;
constexpr uint8_t kFlags = reg::kTwResolutionHigh;
constexpr uint8_t kWriteLock = 0x20;  // bit 5 of register 0x11
constexpr uint8_t kStatus = reg::kTwStatus;
constexpr uint8_t kPositionOk = 0x01;
constexpr uint8_t kParityError = 0x04;
constexpr uint8_t kPosition0 = reg::kTwPosition0;
constexpr uint8_t kPosition1 = reg::kTwPosition1;
constexpr uint8_t kPosition2 = reg::kTwPosition2;
constexpr uint8_t kErrors = reg::kTwErrors;
constexpr uint8_t kStatusErrors = reg::kTwStatusErrors;
constexpr uint8_t kStatusErrorsClearable = 0x07;
constexpr uint8_t kProbe = reg::kTwProbe;
constexpr uint8_t kCommand = reg::kTwCommand;
constexpr uint8_t kCommandStore = reg::kTwCommandStore;
constexpr uint8_t kCommandStoreAll = reg::kTwCommandStoreAll;

constexpr uint32_t kAngleSteps = 1U << 18;
constexpr uint8_t kGarbleMask = 0xC3;

// Even parity over all eight bits: 0x03 passes, 0x07 fails, and an empty register (0x00) passes.
bool ParityOk(uint8_t v) {
  return std::popcount(v) % 2 == 0;
}

// Each pass doubles the number of higher bits folded into every bit, so five passes cover 32 bits.
// 0x18000 becomes 0x10000, undoing the encoding in Gray().
uint32_t GrayToBinary(uint32_t g) {
  for (uint32_t shift = 1; shift < 32; shift <<= 1) g ^= g >> shift;
  return g;
}

enum class Mode { Idle, Address, Pointer, WriteData, ReadData };
enum class Phase { Bits, SlaveAck, MasterAck };

}  // namespace

struct SimTwoWireEncoder::Impl {
  explicit Impl(Clock& c) : clock(c), live(256, 0), stored(256, 0), lastUs(c.NowUs()) {}

  Clock& clock;
  // 256 entries, so any uint8_t register number or wrapped pointer is a valid index.
  std::vector<uint8_t> live;
  std::vector<uint8_t> stored;
  std::vector<uint8_t> commandWrites;

  // Bus state.
  bool lastScl = false;
  bool lastLine = true;
  bool hostData = true;
  bool slaveData = true;  // false while the slave pulls the line low
  Mode mode = Mode::Idle;
  Phase phase = Phase::Bits;
  int bitCount = 0;
  uint8_t shift = 0;
  // Survives a repeated start, which is how a read finds the register that the preceding write
  // frame selected.
  uint8_t pointer = 0;
  bool ackThisByte = false;
  bool masterAcked = false;
  uint8_t txByte = 0;

  // Shaft, as revolutions.
  double revolutions = 0;
  int64_t lastUs;
  // While set, the two lower position bytes come from latch1 and latch2, so a three-byte read
  // belongs to one shaft angle even if the shaft turns between bytes.
  bool latched = false;
  uint8_t latch1 = 0;
  uint8_t latch2 = 0;

  uint64_t frames = 0;

  bool Line() const { return hostData && slaveData; }

  // With silentAfterFrames at 2, two starts are served and the third makes the count 3, which
  // silences the slave.
  bool Silent(const Faults& f) const {
    return f.silent ||
           (f.silentAfterFrames >= 0 && frames > static_cast<uint64_t>(f.silentAfterFrames));
  }

  // Applies the present speed to the whole time since the last call: 60 rpm over 1,000,000 us adds
  // one revolution. A clock that has not moved forward adds nothing.
  void Advance(const Shaft& shaft) {
    const int64_t now = clock.NowUs();
    if (now > lastUs) revolutions += shaft.rpm * static_cast<double>(now - lastUs) / 60e6;
    lastUs = now;
  }

  // Subtracting the floor keeps the fraction non-negative for a shaft turning backwards, and the
  // mask wraps a fraction rounded up to 1.0 to step 0. A quarter turn is step 0x10000, Gray code
  // 0x18000, which the position registers show as 0x60, 0x00, 0x00.
  uint32_t Gray() const {
    double frac = revolutions - std::floor(revolutions);
    auto angle = static_cast<uint32_t>(frac * kAngleSteps) & (kAngleSteps - 1);
    return angle ^ (angle >> 1);
  }

  // The 18 Gray bits lie 8, 8 and 2 across the registers, the last two in the top of kPosition2,
  // whose lower six bits are ignored. Whole turns are lost, and the latch is dropped because it
  // holds the old angle.
  void SetAngleFromRegisters() {
    const uint32_t gray = (static_cast<uint32_t>(live[kPosition0]) << 10) |
                          (static_cast<uint32_t>(live[kPosition1]) << 2) |
                          (static_cast<uint32_t>(live[kPosition2]) >> 6);
    revolutions = static_cast<double>(GrayToBinary(gray)) / kAngleSteps;
    latched = false;
  }

  bool AnyParityError() const {
    for (int r = 0; r <= kLastParity; ++r) {
      if (!ParityOk(live[static_cast<size_t>(r)])) return true;
    }
    return false;
  }

  // The value a read of a register gives now.
  uint8_t Value(const Shaft& shaft, uint8_t n) {
    Advance(shaft);
    switch (n) {
      case kStatus:
        // The parity flag is computed afresh on each read, so correcting the registers clears it
        // and a value set in live does not show.
        return static_cast<uint8_t>((live[kStatus] & ~kParityError) |
                                    (AnyParityError() ? kParityError : 0));
      case kPosition0: {
        // Reading the first position byte latches the other two.
        const uint32_t g = Gray();
        latch1 = static_cast<uint8_t>((g >> 2) & 0xFF);
        latch2 = static_cast<uint8_t>((g & 0x03) << 6);
        latched = true;
        return static_cast<uint8_t>((g >> 10) & 0xFF);
      }
      case kPosition1:
        return latched ? latch1 : static_cast<uint8_t>((Gray() >> 2) & 0xFF);
      case kPosition2:
        return latched ? latch2 : static_cast<uint8_t>((Gray() & 0x03) << 6);
      default:
        return live[n];
    }
  }

  void Write(const Faults& faults, uint8_t n, uint8_t v) {
    if (faults.refuseWrite.count(n) != 0) return;
    // Taken before the switch, so a write to kFlags is judged by the old lock bit. From 0x00,
    // writing 0x25 gives 0x20, and only a second write of 0x25 gives 0x25.
    const bool unlocked = (live[kFlags] & kWriteLock) != 0;
    switch (n) {
      case kDirection:
      case kResolutionLow:
      case kResolutionMid:
        if (unlocked) live[n] = v;
        return;
      case kFlags:
        // The resolution's high bits take effect only while the lock bit is set.
        live[n] = unlocked ? v : static_cast<uint8_t>((v & 0xF0) | (live[n] & 0x0F));
        return;
      case kStatus:
      case kPosition0:
      case kPosition1:
      case kPosition2:
      case kProbe:
        return;  // read only
      case kErrors:
        live[n] = static_cast<uint8_t>(live[n] & ~v);  // a written 1 clears its flag
        return;
      case kStatusErrors:
        // Flags outside the clearable mask stay: 0x0F written with 0xFF leaves 0x08.
        live[n] = static_cast<uint8_t>(live[n] & ~(v & kStatusErrorsClearable));
        return;
      case kCommand:
        commandWrites.push_back(v);
        // Set before the copy, so the stored image contains the command byte itself; PowerCycle
        // zeroes it after loading.
        live[n] = v;
        if (v == kCommandStore || v == kCommandStoreAll) stored = live;
        return;
      default:
        live[n] = v;
    }
  }
};

SimTwoWireEncoder::SimTwoWireEncoder(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}
SimTwoWireEncoder::~SimTwoWireEncoder() = default;

// Expects every pin change in order, since edges are found by comparing with the previous call.
// Both clock levels high means a start or stop may occur; otherwise a clock edge moves the byte
// along.
void SimTwoWireEncoder::OnPins(uint64_t /*cycle*/, const PinState& pins) {
  Impl& m = *impl_;
  const bool scl = pins.Clock();
  m.hostData = pins.DataOut();
  // A silent slave releases the line, so the host sees no acknowledge. The pin history is still
  // kept, so that no false edge appears if the fault is lifted.
  if (m.Silent(faults)) {
    m.mode = Mode::Idle;
    m.slaveData = true;
    m.lastScl = scl;
    m.lastLine = m.Line();
    return;
  }
  const bool line = m.Line();

  if (m.lastScl && scl) {
    if (line != m.lastLine) {
      if (!line) {
        // Start or repeated start: a new address byte follows.
        ++m.frames;
        // Checked again because this start may be the one that exceeds the frame limit; it must
        // not be answered.
        if (m.Silent(faults)) {
          m.mode = Mode::Idle;
          m.slaveData = true;
          m.lastScl = scl;
          m.lastLine = m.Line();
          return;
        }
        m.mode = Mode::Address;
        m.phase = Phase::Bits;
        m.bitCount = 0;
        m.shift = 0;
      } else {
        m.mode = Mode::Idle;  // stop
      }
      m.slaveData = true;
    }
  } else if (!m.lastScl && scl) {
    // Rising clock: the receiver samples the line.
    if (m.mode != Mode::Idle) {
      if (m.phase == Phase::Bits && m.mode != Mode::ReadData && m.bitCount < 8) {
        m.shift = static_cast<uint8_t>((m.shift << 1) | (line ? 1 : 0));
        ++m.bitCount;
      } else if (m.phase == Phase::Bits && m.mode == Mode::ReadData) {
        // The slave is sending here, so the bit is only counted; the falling edge uses the count
        // to choose the next one.
        ++m.bitCount;
      } else if (m.phase == Phase::MasterAck) {
        m.masterAcked = !line;
      }
    }
  } else if (m.lastScl && !scl) {
    // Falling clock: the transmitter changes the line.
    if (m.mode != Mode::Idle) {
      if (m.phase == Phase::Bits && m.mode != Mode::ReadData && m.bitCount == 8) {
        const uint8_t byte = m.shift;
        m.ackThisByte = true;
        if (m.mode == Mode::Address) {
          if (byte == kWriteAddress) {
            m.mode = Mode::Pointer;
          } else if (byte == kReadAddress) {
            m.mode = Mode::ReadData;
          } else {
            // Another device's address gets no acknowledge, and the slave then idles until the
            // next start.
            m.ackThisByte = false;
          }
        } else if (m.mode == Mode::Pointer) {
          // The first byte after the write address selects the register; the following ones are
          // data, each moving the pointer on by one, from 255 back to 0.
          m.pointer = byte;
          m.mode = Mode::WriteData;
        } else {
          m.Write(faults, m.pointer, byte);
          ++m.pointer;
        }
        if (!m.ackThisByte) {
          m.mode = Mode::Idle;
        } else {
          m.phase = Phase::SlaveAck;
          // Held low through the ninth clock, until the falling edge that ends it.
          m.slaveData = false;
        }
      } else if (m.phase == Phase::SlaveAck) {
        m.phase = Phase::Bits;
        m.bitCount = 0;
        m.shift = 0;
        m.slaveData = true;
        // The first data bit must be on the line before the next rising clock, so the byte is
        // fetched on the same edge that ends the acknowledge.
        if (m.mode == Mode::ReadData) {
          m.txByte = m.Value(shaft, m.pointer);
          if (faults.garbled) m.txByte ^= kGarbleMask;
          m.slaveData = (m.txByte & 0x80) != 0;
        }
      } else if (m.phase == Phase::Bits && m.mode == Mode::ReadData) {
        if (m.bitCount < 8) {
          // Most significant bit first: after one rising clock bitCount is 1 and bit 6 goes out,
          // bit 7 having been set when the byte was fetched.
          m.slaveData = ((m.txByte >> (7 - m.bitCount)) & 1) != 0;
        } else {
          // Released so that the host can drive its own acknowledge.
          m.slaveData = true;
          m.phase = Phase::MasterAck;
          m.masterAcked = false;
        }
      } else if (m.phase == Phase::MasterAck) {
        // Advances even when the host declines more, so a later read without a new pointer
        // continues at the next register.
        ++m.pointer;
        if (m.masterAcked) {
          m.phase = Phase::Bits;
          m.bitCount = 0;
          m.txByte = m.Value(shaft, m.pointer);
          if (faults.garbled) m.txByte ^= kGarbleMask;
          m.slaveData = (m.txByte & 0x80) != 0;
        } else {
          m.mode = Mode::Idle;  // the master ends the read
        }
      }
    }
  }
  m.lastScl = scl;
  // Recomputed because slaveData may have changed above; otherwise the slave's own change could
  // pass for a start or stop.
  m.lastLine = m.Line();
}

bool SimTwoWireEncoder::DataIn(uint64_t /*cycle*/) {
  return impl_->Line();
}

// Clearing the latch first gives the present angle; clearing it afterwards keeps a look at
// kPosition0 from freezing the bytes of later bus reads. The garble fault does not apply here.
uint8_t SimTwoWireEncoder::Reg(uint8_t number) const {
  impl_->latched = false;
  const uint8_t v = impl_->Value(shaft, number);
  impl_->latched = false;
  return v;
}

// Bypasses the write lock, the read-only rules and the refused-write fault that bind the host.
void SimTwoWireEncoder::SetReg(uint8_t number, uint8_t value) {
  Impl& m = *impl_;
  m.Advance(shaft);
  // The other two bytes are filled in from the present angle first, so changing one byte leaves
  // their bits of the Gray code alone.
  if (number >= kPosition0 && number <= kPosition2) {
    const uint32_t g = m.Gray();
    m.live[kPosition0] = static_cast<uint8_t>((g >> 10) & 0xFF);
    m.live[kPosition1] = static_cast<uint8_t>((g >> 2) & 0xFF);
    m.live[kPosition2] = static_cast<uint8_t>((g & 0x03) << 6);
    m.live[number] = value;
    m.SetAngleFromRegisters();
    return;
  }
  m.live[number] = value;
}

uint8_t SimTwoWireEncoder::Stored(uint8_t number) const {
  return impl_->stored[number];
}

void SimTwoWireEncoder::Preset(uint8_t number, uint8_t value) {
  SetReg(number, value);
  impl_->stored[number] = value;
}

// Registers that read zero are left out, so an absent key means 0.
std::map<uint16_t, uint8_t> SimTwoWireEncoder::Registers() const {
  std::map<uint16_t, uint8_t> out;
  for (int n = 0; n < 256; ++n) {
    const uint8_t v = Reg(static_cast<uint8_t>(n));
    if (v != 0) out[static_cast<uint16_t>(n)] = v;
  }
  return out;
}

std::map<uint16_t, uint8_t> SimTwoWireEncoder::StoredRegisters() const {
  std::map<uint16_t, uint8_t> out;
  for (size_t n = 0; n < impl_->stored.size(); ++n) {
    if (impl_->stored[n] != 0) out[static_cast<uint16_t>(n)] = impl_->stored[n];
  }
  return out;
}

// Unsaved changes are lost and the shaft restarts at angle 0, whatever position bytes were stored.
// The frame count and the command history are kept.
void SimTwoWireEncoder::PowerCycle() {
  Impl& m = *impl_;
  m.Advance(shaft);
  m.live = m.stored;
  m.live[kCommand] = 0;
  m.revolutions = 0;
  m.latched = false;
  m.mode = Mode::Idle;
  m.slaveData = true;
}

uint64_t SimTwoWireEncoder::FramesSeen() const {
  return impl_->frames;
}

const std::vector<uint8_t>& SimTwoWireEncoder::CommandWrites() const {
  return impl_->commandWrites;
}

}  // namespace enc::sim
