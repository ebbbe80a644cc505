// The single-wire pulse-width framed link of the pulse-link encoder kinds.
#pragma once

#include <array>
#include <cstdint>

namespace enc {

struct LinkContext;

constexpr int kPulseReadFrameLength = 115;
constexpr int kPulseWriteFrameLength = 163;
constexpr int kPulseAnswerBytes = 50;

// Builds the frame for command, address and (write) data into FrameBuffer; returns its length.
int BuildPulseFrame(uint8_t* frame, uint8_t command, uint16_t address, uint16_t data,
                    bool withData);
// Reads one register (0xC0 16-bit, 0xE0 8-bit); true when a clean answer was decoded into
// PulseValue.
bool PulseRead(LinkContext& st, uint8_t command, uint16_t address);
// Writes one register (0x80 16-bit, 0xA0 8-bit); true when the frame was handed to the driver.
bool PulseWrite(LinkContext& st, uint8_t command, uint16_t address, uint16_t data);
// Samples and decodes the answer of a read frame.
bool PulseDecode(LinkContext& st, uint8_t command);
// Decodes 400 answer samples (50 bytes, most significant bit first) into decoded, which the
// caller has cleared; true when the answer was clean.
bool DecodePulseSamples(const uint8_t* samples, std::array<uint8_t, 5>& decoded);

}  // namespace enc
