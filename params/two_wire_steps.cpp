/*
 * Runs select, read and write steps on two-wire registers under one shared flag: the first failure
 * clears it, and later steps then skip the bus and work from TwoWireImage.
 */
#include "params/two_wire_steps.h"

#include "form/station.h"
#include "links/two_wire.h"

namespace enc {

uint8_t ChainRead(Station& st, uint8_t reg, bool& chain) {
  if (chain) chain = I2cSelect(st, reg);
  if (chain) chain = I2cReadByte(st, reg);
  return st.twoWire.TwoWireImage[reg];
}

void ChainWriteParity(Station& st, uint8_t reg, uint8_t value, bool& chain) {
  if (chain) chain = I2cWriteByte(st, reg, SetParityBit(value));
}

// With keep 0x6F and set 0x00, a register holding 0xB5 is written as 0x25 before parity.
uint8_t ChainModify(Station& st, uint8_t reg, uint8_t keep, uint8_t set, bool& chain) {
  const uint8_t value = ChainRead(st, reg, chain);
  const auto modified = static_cast<uint8_t>((value & keep) | set);
  ChainWriteParity(st, reg, modified, chain);
  return SetParityBit(modified);
}

}  // namespace enc
