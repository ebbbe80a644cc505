// Buffers and last values of the two encoder links and the command handshakes.
#pragma once

#include <array>
#include <cstdint>

namespace enc {

struct PulseLinkState {
  std::array<uint8_t, 200> FrameBuffer{};
  std::array<uint8_t, 5> DecodedBytes{};
  uint16_t PulseValue = 0;  // value of the last decoded read (also after a failed decode)
};

struct TwoWireState {
  static constexpr uint8_t DeviceAddress = 0xA0;  // reads use DeviceAddress + 1
  std::array<uint8_t, 255> TwoWireImage{};         // one byte per register number
};

struct HandshakeState {
  uint8_t CommandValue = 0;  // low byte of the last command-register read
  uint16_t PulseStatus = 0;  // pulse-link status word 0x809A as last read
  uint16_t PulseErrors = 0;  // pulse-link error word 0x809C as last read
};

}  // namespace enc
