// Command handshakes that make written values take effect and be stored.
#pragma once

#include <cstdint>

namespace enc {

struct Station;

// Polls the command register for ready, sharing the attempt count across one handshake.
bool WaitReady(Station& st, int& attempts);
void CommandApply(Station& st);
bool CommandApplyStore(Station& st);
bool I2cCommandPulse(Station& st, uint8_t value);
void ClearStatusWords(Station& st);

}  // namespace enc
