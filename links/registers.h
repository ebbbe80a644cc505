// Every encoder register this system touches, in one place.
#pragma once

#include <cstdint>

namespace enc::reg {

// Pulse-link commands.
constexpr uint8_t kRead16 = 0xC0;
constexpr uint8_t kRead8 = 0xE0;
constexpr uint8_t kWrite16 = 0x80;
constexpr uint8_t kWrite8 = 0xA0;

// Pulse-link registers (16-bit addresses).
constexpr uint16_t kImageBase = 0x8040;        // interpolator image entry i is register 0x8040 + i
constexpr uint16_t kImageFirst = 0x8044;       // configuration window 0x8044..0x8067
constexpr uint16_t kImageLast = 0x8067;
constexpr uint16_t kDumpFirst = 0x8042;        // register listing 0x8042..0x8067
constexpr uint16_t kResolution = 0x8046;       // 16-bit
constexpr uint16_t kMainFilter = 0x804A;       // 8-bit, MAIN_FLTR
constexpr uint16_t kIndexPosition = 0x804E;    // 16-bit
constexpr uint16_t kDirectionCode = 0x8052;    // 8-bit
constexpr uint16_t kIndexLength = 0x8054;      // 8-bit
constexpr uint16_t kEdgeDistanceFilter = 0x8055;  // 8-bit, also AB_VTOP
constexpr uint16_t kCalDgain = 0x806C;         // calibration results, 16-bit
constexpr uint16_t kCalDoffs = 0x806E;
constexpr uint16_t kCalDoffc = 0x8070;
constexpr uint16_t kCalDph = 0x8072;
constexpr uint16_t kCalAgain = 0x8074;         // calibration results, 8-bit
constexpr uint16_t kCalAoffs = 0x8075;
constexpr uint16_t kCalAoffc = 0x8076;
constexpr uint16_t kStatusWord = 0x809A;       // 16-bit, PulseStatus; also the encoder probe
constexpr uint16_t kErrorWord = 0x809C;        // 16-bit, PulseErrors
constexpr uint16_t kCommandRegister = 0x80B0;  // 8-bit
constexpr uint16_t kPositionLow = 0xA18E;      // 16-bit
constexpr uint16_t kPositionHigh = 0xA190;     // 16-bit

// Command register values.
constexpr uint8_t kCommandReady = 0;
constexpr uint8_t kCommandActivate = 2;
constexpr uint8_t kCommandSave = 4;

// Two-wire registers (one-byte numbers).
constexpr uint8_t kTwFirstParam = 0x00;
constexpr uint8_t kTwLastParity = 0x11;   // 0x00..0x11 carry the parity bit
constexpr uint8_t kTwDirection = 0x07;
constexpr uint8_t kTwHysteresisLow = 0x0A;
constexpr uint8_t kTwHysteresisHigh = 0x0B;
constexpr uint8_t kTwSpeedClass = 0x0E;
constexpr uint8_t kTwResolutionLow = 0x0F;
constexpr uint8_t kTwResolutionMid = 0x10;
constexpr uint8_t kTwResolutionHigh = 0x11;  // also the flag bits (write lock bit 5, bit 4)
constexpr uint8_t kTwStatus = 0x12;
constexpr uint8_t kTwPosition0 = 0x13;
constexpr uint8_t kTwPosition1 = 0x14;
constexpr uint8_t kTwPosition2 = 0x15;
constexpr uint8_t kTwOutputCircuit = 0x16;
constexpr uint8_t kTwErrors = 0x17;
constexpr uint8_t kTwStatusErrors = 0x18;
constexpr uint8_t kTwProbe = 0x19;
// Identities the family's encoders answer at kTwProbe. The bus does not acknowledge-check, so a
// bus with no encoder on it reads 0xFF, which is none of them.
constexpr bool IsTwoWireIdentity(uint8_t id) { return id >= 16 && id <= 96; }
constexpr uint8_t kTwCommand = 0x20;

// Two-wire command values.
constexpr uint8_t kTwCommandIdle = 0;
constexpr uint8_t kTwCommandStore = 1;
constexpr uint8_t kTwCommandPosition = 2;
constexpr uint8_t kTwCommandStoreAll = 4;

}  // namespace enc::reg
