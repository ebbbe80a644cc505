// Command handshakes that make written values take effect and be stored.
#pragma once

#include <cstdint>

namespace enc {

struct LinkContext;

// Polls the command register for ready, sharing the attempt count across one handshake.
bool WaitReady(LinkContext& st, int& attempts);
void CommandApply(LinkContext& st);
bool CommandApplyStore(LinkContext& st);
bool I2cCommandPulse(LinkContext& st, uint8_t value);
void ClearStatusWords(LinkContext& st);

}  // namespace enc
