// The two-wire byte bus of the first encoder family (device address 0xA0/0xA1).
#pragma once

#include <cstdint>

namespace enc {

struct LinkContext;

bool I2cSelect(LinkContext& st, uint8_t reg);
// Reads one byte from the register the preceding I2cSelect named into TwoWireImage[reg].
bool I2cReadByte(LinkContext& st, uint8_t reg);
bool I2cWriteByte(LinkContext& st, uint8_t reg, uint8_t value);
bool I2cWriteByteStop(LinkContext& st, uint8_t reg, uint8_t value);
// Selects and reads the identity register: true when an encoder of the family answers it; else
// the kit's failure says the encoder did not answer (or why the bus failed).
bool I2cEncoderAnswers(LinkContext& st);
// Bits 0-6 unchanged, bit 7 set when bits 0-6 hold an odd number of ones.
uint8_t SetParityBit(uint8_t value);

}  // namespace enc
