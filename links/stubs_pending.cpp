// Placeholders until the encoder links land; each is removed as it is implemented.
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/two_wire.h"

namespace enc {
// Returns length 0 and leaves the buffer untouched.
int BuildPulseFrame(uint8_t*, uint8_t, uint16_t, uint16_t, bool) { return 0; }
// Reports failure without touching the station, so PulseValue keeps what it held.
bool PulseRead(Station&, uint8_t, uint16_t) { return false; }
bool PulseWrite(Station&, uint8_t, uint16_t, uint16_t) { return false; }
bool PulseDecode(Station&, uint8_t) { return false; }
bool I2cSelect(Station&, uint8_t) { return false; }
bool I2cReadByte(Station&, uint8_t) { return false; }
bool I2cWriteByte(Station&, uint8_t, uint8_t) { return false; }
bool I2cWriteByteStop(Station&, uint8_t, uint8_t) { return false; }
// Hands the byte back as it came; no parity is worked out here.
uint8_t SetParityBit(uint8_t v) { return v; }
bool WaitReady(Station&, int&) { return false; }
// Returns nothing, so a caller cannot tell that no command went out.
void CommandApply(Station&) {}
bool CommandApplyStore(Station&) { return false; }
bool I2cCommandPulse(Station&, uint8_t) { return false; }
void ClearStatusWords(Station&) {}
}  // namespace enc
