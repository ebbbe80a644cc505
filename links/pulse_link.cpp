/*
 * Turns register reads and writes into pulse-width coded byte streams for the kit's shift
 * functions, and turns the sampled answer back into a value. A read purges the driver, clears the
 * buffers, shifts the frame out and then decodes 50 sampled bytes into PulseValue. A write ends
 * once the frame is shifted out, so its success says nothing about the encoder having taken the
 * value. Both use the same buffers in the link context, and the next read overwrites PulseValue,
 * so callers must pick it up first.
 */
#include "links/pulse_link.h"

#include "kit/kit_link.h"
#include "links/link_reasons.h"
#include "links/link_state.h"
#include "links/registers.h"

namespace enc {

namespace {

constexpr int kLeadInBytes = 42;  // 336 ticks low before the first cell
// Sent as 24 ticks, a one is 16 high and 8 low, a zero 8 high and 16 low.
constexpr int kCellBytes = 3;     // 0xFF, 0xFF/0x00 by the bit, 0x00
constexpr int kAnswerSamples = kPulseAnswerBytes * 8;

// Decoder windows, in samples (one per tick).
constexpr int kStartLowMin = 1;
constexpr int kStartLowMax = 7;
constexpr int kShortMin = 3;
constexpr int kShortMax = 7;
// Starts just above kShortMax: with no overlap, a pair of runs can match a zero or a one but not
// both.
constexpr int kLongMin = 8;
constexpr int kLongMax = 16;
constexpr int kFinalHighRun = 24;  // a longer high run after 16 bits ends the answer
constexpr int kStuckHighRun = 40;  // a longer high run before 16 bits is an error

bool Within(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}

// Most significant bit first, moving pos on by three bytes per bit: the bits 1, 0 become FF FF 00,
// FF 00 00.
void AppendBits(uint8_t* frame, int& pos, uint32_t value, int bits) {
  for (int b = bits - 1; b >= 0; --b) {
    frame[pos++] = 0xFF;
    frame[pos++] = ((value >> b) & 1U) != 0 ? 0xFF : 0x00;
    frame[pos++] = 0x00;
  }
}

// DecodePulseSamples only sets bits in DecodedBytes, so ones left from an earlier answer would mix
// into the next. PulseValue is not cleared here.
void ClearBuffers(LinkContext& st) {
  st.pulse.FrameBuffer.fill(0);
  st.kit.ReceiveBuffer.fill(0);
  st.pulse.DecodedBytes.fill(0);
}

void Trace(LinkContext& st, const char* operation, uint8_t command, uint16_t address, uint32_t data,
           bool ok) {
  st.trace.Add(TraceEntry{st.clock.NowUs(), "pulse", operation, command, address, data, ok});
}

}  // namespace

int BuildPulseFrame(uint8_t* frame, uint8_t command, uint16_t address, uint16_t data,
                    bool withData) {
  int pos = 0;
  for (; pos < kLeadInBytes; ++pos) frame[pos] = 0x00;
  AppendBits(frame, pos, command, 8);
  AppendBits(frame, pos, address, 16);
  if (withData) AppendBits(frame, pos, data, 16);
  // Each cell ends low, so this high byte supplies the rising edge that closes the last one. It is
  // the + 1 in the lengths below: 42 + 72 + 1 = 115 for a read, 42 + 120 + 1 = 163 for a write.
  frame[pos++] = 0xFF;
  static_assert(kLeadInBytes + kCellBytes * 24 + 1 == kPulseReadFrameLength);
  static_assert(kLeadInBytes + kCellBytes * 40 + 1 == kPulseWriteFrameLength);
  return pos;
}

bool PulseRead(LinkContext& st, uint8_t command, uint16_t address) {
  KitLink& kit = st.kit;
  const FtHandle handle = kit.CurrentHandle();
  kit.driver->Purge(handle, FT_PURGE_RX | FT_PURGE_TX);  // status ignored on purpose
  ClearBuffers(st);
  const int length = BuildPulseFrame(st.pulse.FrameBuffer.data(), command, address, 0, false);
  const FtStatus status = ShiftOut(kit, handle, st.pulse.FrameBuffer.data(),
                                   static_cast<size_t>(length), Shift::None);
  kit.LastStatus = status;
  if (status != FT_OK) {
    ReportStatus(kit, status, "SPI_WriteBytes");
    // No answer was sampled, so the traced data is the value of an earlier read.
    Trace(st, "read", command, address, st.pulse.PulseValue, false);
    return false;
  }
  const bool ok = PulseDecode(st, command);
  Trace(st, "read", command, address, st.pulse.PulseValue, ok);
  return ok;
}

bool PulseWrite(LinkContext& st, uint8_t command, uint16_t address, uint16_t data) {
  KitLink& kit = st.kit;
  const FtHandle handle = kit.CurrentHandle();
  kit.driver->Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
  ClearBuffers(st);
  const int length = BuildPulseFrame(st.pulse.FrameBuffer.data(), command, address, data, true);
  const FtStatus status = ShiftOut(kit, handle, st.pulse.FrameBuffer.data(),
                                   static_cast<size_t>(length), Shift::None);
  kit.LastStatus = status;
  const bool ok = status == FT_OK;
  if (!ok) ReportStatus(kit, status, "SPI_WriteBytes");
  Trace(st, "write", command, address, data, ok);
  return ok;
}

// Measures run lengths and judges a bit at the rising edge that ends its cell: 4 high then 12 low
// is a zero, 12 high then 4 low a one. An error is not cleared again, so one bad cell fails the
// whole answer.
bool DecodePulseSamples(const uint8_t* samples, std::array<uint8_t, 5>& decoded) {
  bool inSync = true;
  bool done = false;
  bool error = false;
  int highRun = 0;
  int lowRun = 0;
  size_t byteIndex = 0;
  int bitIndex = 7;
  int previous = 0;

  for (int i = 0; i < kAnswerSamples; ++i) {
    // Sample 10 is bit 5 of byte 1.
    const int sample = (samples[i / 8] >> (7 - i % 8)) & 1;
    if (sample == 1 && previous == 0) {
      // The first rising edge closes the low lead and carries no bit. If the very first sample is
      // high, lowRun is still 0 and the answer fails.
      if (inSync) {
        if (!Within(lowRun, kStartLowMin, kStartLowMax)) error = true;
        inSync = false;
      } else {
        int bit = -1;
        if (Within(highRun, kShortMin, kShortMax) && Within(lowRun, kLongMin, kLongMax)) bit = 0;
        if (Within(highRun, kLongMin, kLongMax) && Within(lowRun, kShortMin, kShortMax)) bit = 1;
        if (bit < 0) error = true;
        if (!error) {
          // At most 36 cells fit into 400 samples, so byteIndex stays inside the five bytes.
          if (bit == 1 && byteIndex < decoded.size()) {
            decoded[byteIndex] = static_cast<uint8_t>(decoded[byteIndex] | (1U << bitIndex));
          }
          if (bitIndex == 0) {
            bitIndex = 7;
            ++byteIndex;
          } else {
            --bitIndex;
          }
        }
      }
      highRun = 0;
      lowRun = 0;
    }
    if (sample == 1) {
      ++highRun;
    } else {
      ++lowRun;
    }
    previous = sample;
    // The edge that ends bit 16 also starts this high run, so 25 high samples from there complete
    // the answer. Without that run, even 16 good bits return false.
    if (byteIndex >= 2 && highRun > kFinalHighRun) done = true;
    if (byteIndex < 2 && highRun > kStuckHighRun) error = true;
  }
  return done && !error;
}

// An answer with no edge at all: nobody drove the data line.
bool AnswerLineIdle(const KitLink& kit) {
  const uint8_t first = kit.ReceiveBuffer[0];
  if (first != 0x00 && first != 0xFF) return false;
  for (int i = 1; i < kPulseAnswerBytes; ++i) {
    if (kit.ReceiveBuffer[static_cast<size_t>(i)] != first) return false;
  }
  return true;
}

bool PulseDecode(LinkContext& st, uint8_t command) {
  KitLink& kit = st.kit;
  const FtStatus status = ShiftIn(kit, kit.CurrentHandle(), kPulseAnswerBytes, Shift::None);
  kit.LastStatus = status;
  // A short read can come with FT_OK, so the byte count is checked as well.
  if (status != FT_OK || kit.BytesReceived != kPulseAnswerBytes) {
    ReportStatus(kit, status, "SPI_ReadBytes");
    return false;
  }
  auto& decoded = st.pulse.DecodedBytes;
  const bool ok = DecodePulseSamples(kit.ReceiveBuffer.data(), decoded);
  if (!ok)
    NoteFailure(kit, AnswerLineIdle(kit) ? reason::EncoderSilent() : reason::AnswerGarbled());
  // Also after a failed decode: callers look at PulseValue only after success.
  if (command == reg::kRead16)
    st.pulse.PulseValue = static_cast<uint16_t>(decoded[0] * 256 + decoded[1]);
  // An 8-bit answer also spans two bytes, and the register's value is the second.
  if (command == reg::kRead8) st.pulse.PulseValue = decoded[1];
  return ok;
}

}  // namespace enc
