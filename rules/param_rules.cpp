/*
 * Computes the speed lists of the parameter page and the register values that follow from a chosen
 * entry. A list's length and an entry's position in it carry meaning: Rf71FrequencyLimit and
 * LinearEdgeFilter turn them into limits and filters, and the monitor rules turn the readout back
 * into an index. Adding or reordering entries therefore affects all of these.
 */
#include "rules/param_rules.h"

#include <algorithm>

#include "rules/family_profile.h"
#include "rules/numbers.h"

namespace enc {

namespace {

// Lists the speed at each output frequency until it reaches 12000 rpm, where a capped entry ends
// the list. For a = 1024 the first step gives 5859 rpm and the second 17578, so the list closes
// with "12000rpm (204KHz)" and lastFrequency is 204800.
std::vector<std::string> Rf71Entries(uint32_t a, int32_t& lastFrequency) {
  std::vector<std::string> items;
  // Computed in 64 bits, since a * 12000 can exceed 32. The caller has already turned away a = 0,
  // which the divisions below need.
  const uint64_t k = uint64_t{a} * 12000 / 60000;
  const std::string top = "12000rpm (" + std::to_string(k) + "KHz)";
  const struct {
    uint64_t numerator;
    const char* suffix;
  } steps[] = {{6000000, "rpm (100KHz)"}, {18000000, "rpm (300KHz)"}, {30000000, "rpm (500KHz)"}};
  for (const auto& s : steps) {
    const uint64_t r = s.numerator / a;
    if (r >= 12000) {
      items.push_back(top);
      lastFrequency = static_cast<int32_t>(200 * uint64_t{a});
      return items;
    }
    items.push_back(std::to_string(r) + s.suffix);
  }
  lastFrequency = 500000;
  return items;
}

std::vector<std::string> LinearEntries(const LinearScale& c, uint32_t a) {
  // Each threshold on e is four times the frequency in its entry, as in 500000 for 125 KHz. The
  // thresholds rise, so an entry appears only when those before it do and keeps its fixed
  // position.
  const uint64_t e = c.countsPerSecondAt10 * a;
  auto speed = [&](int i) { return FormatFixed(c.speedNumerators[i] / a, 4); };
  std::vector<std::string> items;
  if (e < 500000) {
    // The division is whole before the conversion: e = 450000 reads "112,00 KHz".
    items.push_back("10,000 m/s (" + FormatFixed(static_cast<double>(e / 4000), 2) + " KHz)");
  } else {
    items.push_back(speed(0) + " m/s (125 KHz)");
  }
  if (e >= 1000000) items.push_back(speed(1) + " m/s (250 KHz)");
  if (e >= 2000000) items.push_back(speed(2) + " m/s (500 KHz)");
  if (e >= 3332000 && c.speedEntries > 3) items.push_back(speed(3) + " m/s (833 KHz)");
  if (e >= 5000000 && c.speedEntries > 4) items.push_back(speed(4) + " m/s (1250 KHz)");
  return items;
}

}  // namespace

std::vector<std::string> SpeedListEntries(ModelKind kind, uint32_t a, int32_t& lastFrequency) {
  lastFrequency = 0;
  if (a == 0) return {};
  const FamilyProfile& family = ProfileOf(kind);
  switch (family.speeds) {
    case SpeedTable::RotaryFrequencies: return Rf71Entries(a, lastFrequency);
    case SpeedTable::LinearSpeeds: return LinearEntries(family.scale, a);
    case SpeedTable::RpmClasses:
    case SpeedTable::None: break;
  }
  return {};
}

std::vector<std::string> RpmClassEntries(uint32_t n) {
  // Without a bound (n = 0) every class shows its cap.
  const uint64_t m = n == 0 ? UINT64_MAX : 45000000 / n;
  auto entry = [&](uint64_t cap) { return std::to_string(m > cap ? cap : m); };
  std::vector<std::string> items{entry(2250)};
  if (n <= 32768) items.push_back(entry(4500));
  if (n <= 16384) items.push_back(entry(9000));
  return items;
}

int32_t Rf71FrequencyLimit(int count, int index, uint32_t pulseResolution) {
  // Output frequency at 12000 rpm with four counts a pulse. For 4096 counts this is 204800 Hz, and
  // the last of two entries gets 10 percent more, 225280, as that is below its cap of 330000.
  const uint32_t f12 = ((pulseResolution * 12000u) / 4u) / 60u;
  const auto capped = [f12](int32_t cap) { return std::min(static_cast<int32_t>(f12 * 1.1), cap); };
  if (count == 1 && index == 0) return capped(110000);
  if (count == 2 && index == 0) return 110000;
  if (count == 2 && index == 1) return capped(330000);
  if (count == 3 && index == 0) return 110000;
  if (count == 3 && index == 1) return 330000;
  if (count == 3 && index == 2) return capped(550000);
  return 0;
}

uint8_t EdgeFilterForFrequency(int32_t frequencyLimit) {
  if (frequencyLimit <= 0) return 127;
  // A limit of 110000 gives 56 - 1 = 55. Limits above 6250000 would give -1, which the lower bound
  // of 0 catches.
  const int32_t f = 6250000 / frequencyLimit - 1;
  if (f > 255) return 127;
  return static_cast<uint8_t>(std::max(f, 0));
}

int LinearEdgeFilter(int position) {
  // By the formula of EdgeFilterForFrequency, 11 stands for about 520833 Hz, which
  // LinearSpeedIndex maps back to position 2.
  static constexpr int kFilters[] = {48, 23, 11, 6, 3};
  if (position < 0 || position > 4) return -1;
  return kFilters[position];
}

// Counterpart of DirectionIndexFor. Code 0x27 is the same for both index lengths; the opposite
// direction needs 0x26 or 0x23 to suit the length.
uint8_t DirectionCodeFor(ModelKind kind, uint32_t indexLength, bool standard) {
  if (ProfileOf(kind).directionSwapped) {
    if (standard) return 0x27;
    return indexLength == 0 ? 0x26 : 0x23;
  }
  if (!standard) return 0x27;
  return indexLength == 0 ? 0x26 : 0x23;
}

uint32_t SignCorrected(uint32_t position, uint32_t resolution) {
  if (resolution == 0 || (position & 0x80000000u) == 0) return position;
  // Removes what 2^32 leaves over after whole revolutions. For -1, read as 0xFFFFFFFF, and 1000
  // counts, 296 is subtracted and the remainder by 1000 becomes 999. The result itself is not
  // reduced to one revolution.
  return position - static_cast<uint32_t>((uint64_t{1} << 32) % resolution);
}

uint16_t IndexOffset(uint32_t position, uint32_t resolution) {
  if (resolution == 0) return 0;
  const uint64_t p = position % resolution;
  // The remainder is below the resolution, so the result stays below 16384: position 5120 of 4096
  // counts gives 1024, then 4096.
  return static_cast<uint16_t>(p * 16384 / resolution);
}

}  // namespace enc
