#include "links/handshake.h"

#include "links/link_reasons.h"
#include "links/link_state.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"

namespace enc {

namespace {

constexpr int kReadyAttempts = 11;
constexpr uint32_t kPollWaitMs = 100;
constexpr uint32_t kCommandWaitMs = 100;    // before and after every command-register write
constexpr uint32_t kTwoWirePulseMs = 300;   // between the command value and the 0 that ends it
constexpr uint32_t kClearPassWaitMs = 300;  // before every pass over the status words
constexpr uint32_t kAfterClearWriteMs = 100;
constexpr uint32_t kAfterClearStoreMs = 300;
constexpr int kClearPasses = 6;

bool WriteCommand(LinkContext& st, uint8_t value) {
  st.clock.SleepMs(kCommandWaitMs);
  const bool ok = PulseWrite(st, reg::kWrite8, reg::kCommandRegister, value);
  st.clock.SleepMs(kCommandWaitMs);
  return ok;
}

// Writes 0 to a status word that holds flags and stores it.
void ClearWord(LinkContext& st, uint16_t address) {
  PulseWrite(st, reg::kWrite16, address, 0);
  st.clock.SleepMs(kAfterClearWriteMs);
  CommandApplyStore(st);
  st.clock.SleepMs(kAfterClearStoreMs);
}

}  // namespace

bool WaitReady(LinkContext& st, int& attempts) {
  bool answered = false;
  while (attempts < kReadyAttempts) {
    ++attempts;
    st.clock.SleepMs(kPollWaitMs);
    if (!PulseRead(st, reg::kRead8, reg::kCommandRegister)) continue;  // uses up the attempt
    answered = true;
    st.handshake.CommandValue = static_cast<uint8_t>(st.pulse.PulseValue & 0xFF);
    if (st.handshake.CommandValue == reg::kCommandReady) return true;
  }
  // When no read answered, the last read's reason stands.
  if (answered) NoteFailure(st.kit, reason::CommandBusy());
  return false;
}

void CommandApply(LinkContext& st) {
  int attempts = 0;
  if (!WaitReady(st, attempts)) return;
  WriteCommand(st, reg::kCommandActivate);
}

bool CommandApplyStore(LinkContext& st) {
  int attempts = 0;
  if (!WaitReady(st, attempts)) return false;
  if (WriteCommand(st, reg::kCommandActivate)) {
    attempts = 0;
    if (!WaitReady(st, attempts)) return false;
  }
  // Save twice without polling in between; one save that went out is enough.
  const bool first = WriteCommand(st, reg::kCommandSave);
  const bool second = WriteCommand(st, reg::kCommandSave);
  return first || second;
}

bool I2cCommandPulse(LinkContext& st, uint8_t value) {
  if (!I2cWriteByteStop(st, reg::kTwCommand, value)) return false;
  st.clock.SleepMs(kTwoWirePulseMs);
  return I2cWriteByteStop(st, reg::kTwCommand, reg::kTwCommandIdle);
}

void ClearStatusWords(LinkContext& st) {
  HandshakeState& hs = st.handshake;
  int passes = 0;
  do {
    st.clock.SleepMs(kClearPassWaitMs);
    ++passes;
    // A failed read leaves the word as it was, so the loop test uses the older value.
    if (!PulseRead(st, reg::kRead16, reg::kStatusWord)) continue;
    hs.PulseStatus = st.pulse.PulseValue;
    if (!PulseRead(st, reg::kRead16, reg::kErrorWord)) continue;
    hs.PulseErrors = st.pulse.PulseValue;
    if (hs.PulseStatus != 0) ClearWord(st, reg::kStatusWord);
    if (hs.PulseErrors != 0) ClearWord(st, reg::kErrorWord);
  } while ((hs.PulseStatus != 0 || hs.PulseErrors != 0) && passes < kClearPasses);
}

}  // namespace enc
