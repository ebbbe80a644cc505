/*
 * Converts raw encoder readings into what the monitor shows: positions, the two-wire resolution,
 * and list indices for direction and speed. The index functions undo the choices made in the
 * parameter rules, so the codes and limits on both sides must change together. Results depend on
 * the arguments and the family profile alone.
 */
#include "rules/monitor_rules.h"

#include <cstdlib>

#include "rules/family_profile.h"
#include "rules/numbers.h"

namespace enc {

uint32_t GrayDecode(uint32_t x) {
  // Each bit becomes the XOR of itself and all higher bits, with the reach doubled by the set of
  // shifts. Gray 110 turns into 111 at the shift by 2 and into 100 at the shift by 1, which is 4.
  x ^= x >> 16;
  x ^= x >> 8;
  x ^= x >> 4;
  x ^= x >> 2;
  x ^= x >> 1;
  return x;
}

std::string PositionWordsText(uint32_t position) {
  return "0x" + Hex(position >> 16, 4) + "   " + Hex(position & 0xFFFF, 4);
}

uint32_t ShownPulsePosition(ModelKind kind, bool countStandard, uint32_t position,
                            uint32_t resolution) {
  // The mirror runs on raw counts, before the shift: of 4096 counts, 0 becomes 4095. A position at
  // or above the resolution would wrap below zero.
  const uint32_t counts = countStandard ? position : resolution - position - 1;
  return counts >> ProfileOf(kind).shownPositionShift;
}

uint32_t TwoWirePosition(uint32_t grayAngle, uint32_t shift, uint32_t offset) {
  // Shifting a 32-bit value by 32 or more is undefined in C++.
  if (shift >= 32) return 0;
  return (GrayDecode(grayAngle) - offset) >> shift;
}

int32_t TwoWireResolutionOf(const std::array<uint8_t, 255>& image) {
  // The parts of 4, 7 and 7 bits form v = 4n - 1, as PlanTwoWireResolution builds it; v = 262143
  // gives 65536.
  const uint32_t v = (uint32_t{image[0x11] & 0x0Fu} << 14) | (uint32_t{image[0x10] & 0x7Fu} << 7) |
                     (image[0x0F] & 0x7Fu);
  return static_cast<int32_t>((v + 1) / 4);
}

int DirectionIndexFor(ModelKind kind, uint16_t indexLengthCode, uint16_t directionCode,
                      uint8_t& countStandard) {
  int rotaryIndex = -1;
  if (indexLengthCode == 0 && directionCode == 0x26) rotaryIndex = 0;
  if (indexLengthCode == 0 && directionCode == 0x27) rotaryIndex = 1;
  if (indexLengthCode == 1 && directionCode == 0x23) rotaryIndex = 0;
  if (indexLengthCode == 1 && directionCode == 0x27) rotaryIndex = 1;
  // An unlisted pair returns before countStandard is touched, so the caller's value stays.
  if (rotaryIndex < 0) return -1;
  // The linear sensors count the other way round for the same code.
  const int index = ProfileOf(kind).directionSwapped ? 1 - rotaryIndex : rotaryIndex;
  countStandard = index == 0 ? 1 : 0;
  return index;
}

int LinearSpeedIndex(int32_t filterFrequency) {
  static constexpr int32_t kCentres[] = {137500, 275000, 550000, 916300};
  for (int i = 0; i < 4; ++i) {
    // The first two windows overlap and the lower one wins: 200000 gives 0. A frequency outside
    // every window gives 4.
    if (std::abs(filterFrequency - kCentres[i]) < 100000) return i;
  }
  return 4;
}

int Rf71SpeedIndex(int count, int32_t filterFrequency, int32_t speedFrequency) {
  // Widened to 64 bits so that the differences cannot overflow.
  const int64_t a = std::llabs(int64_t{filterFrequency} - 110000);
  const int64_t b = std::llabs(int64_t{filterFrequency} - 330000);
  const int64_t s = std::llabs(int64_t{filterFrequency} - speedFrequency);
  switch (count) {
    case 1:
      return 0;
    case 2:
      return a < s ? 0 : 1;
    case 3:
      if (a < b && a < s) return 0;
      // The last entry is judged by its own frequency, and a tie goes to the later entry.
      return b < s ? 1 : 2;
    default:
      return -2;
  }
}

int SpeedClassIndex(uint8_t speedClassRegister, int count) {
  switch (speedClassRegister & 0x60) {
    case 0x00:
      return 0;
    case 0x20:
      return count > 1 ? 1 : -1;
    case 0x40:
      return count > 2 ? 2 : -1;
    default:
      return -1;
  }
}

}  // namespace enc
