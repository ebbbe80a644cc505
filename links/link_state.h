// Buffers and last values of the two encoder links and the command handshakes, and the context
// the link operations work in.
#pragma once

#include <array>
#include <cstdint>

#include "kit/clock.h"
#include "kit/kit_link.h"
#include "links/trace.h"

namespace enc {

struct PulseLinkState {
  std::array<uint8_t, 200> FrameBuffer{};
  std::array<uint8_t, 5> DecodedBytes{};
  uint16_t PulseValue = 0;  // value of the last decoded read (also after a failed decode)
};

struct TwoWireState {
  static constexpr uint8_t DeviceAddress = 0xA0;  // reads use DeviceAddress + 1
  std::array<uint8_t, 255> TwoWireImage{};        // one byte per register number
};

struct HandshakeState {
  uint8_t CommandValue = 0;  // low byte of the last command-register read
  uint16_t PulseStatus = 0;  // pulse-link status word 0x809A as last read
  uint16_t PulseErrors = 0;  // pulse-link error word 0x809C as last read
};

// What the link operations work with: the clock, the kit and the links' own state. The station is
// one (it derives from it); nothing here knows of the window.
struct LinkContext {
  explicit LinkContext(Clock& c) : clock(c) {}
  LinkContext(const LinkContext&) = delete;
  LinkContext& operator=(const LinkContext&) = delete;

  Clock& clock;
  KitLink kit;
  PulseLinkState pulse;
  TwoWireState twoWire;
  HandshakeState handshake;
  LinkTrace trace;
};

}  // namespace enc
