// Two-wire register steps of the parameter operations, each run only while the chain holds (every
// bus call of the operation so far succeeded).
#pragma once

#include <cstdint>

namespace enc {

struct Station;

// I2cSelect then I2cReadByte of one register; returns the byte TwoWireImage then holds for it.
uint8_t ChainRead(Station& st, uint8_t reg, bool& chain);
// Writes a parameter register with its parity bit set anew.
void ChainWriteParity(Station& st, uint8_t reg, uint8_t value, bool& chain);
// Reads a register and writes it back as (value & keep) | set, with its parity bit; returns the
// byte written (or that would have been).
uint8_t ChainModify(Station& st, uint8_t reg, uint8_t keep, uint8_t set, bool& chain);

}  // namespace enc
