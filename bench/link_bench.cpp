// Host cost of building and decoding pulse-link frames, and the driver traffic of each link
// operation on the simulated kit (command bytes, writes and answer bytes per operation, from the
// kit's counters).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "form/station.h"
#include "kit/clock.h"
#include "kit/kit_link.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "sim/sim_encoders.h"

namespace enc {
namespace {

void BM_BuildPulseReadFrame(benchmark::State& state) {
  std::array<uint8_t, 200> frame{};
  for (auto _ : state) {
    // DoNotOptimize keeps only the returned value alive; the ClobberMemory after it makes the
    // bytes stored in frame count as used, so the stores cannot be dropped from the timing.
    benchmark::DoNotOptimize(
        BuildPulseFrame(frame.data(), reg::kRead16, reg::kResolution, 0, false));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildPulseReadFrame);

void BM_BuildPulseWriteFrame(benchmark::State& state) {
  std::array<uint8_t, 200> frame{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        BuildPulseFrame(frame.data(), reg::kWrite16, reg::kResolution, 4096, true));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildPulseWriteFrame);

// The answer an encoder gives for 0x1234: 4 low samples, 16 cells of 12/5 or 5/12, then high.
std::array<uint8_t, kPulseAnswerBytes> Answer(uint16_t value) {
  // Starts all zero, so the low samples are made by moving n past them, beginning with the first
  // four.
  std::array<uint8_t, kPulseAnswerBytes> out{};
  int n = 4;
  // Samples fill each byte from its top bit. The first cell of 0x1234 is a 0, five high samples
  // from n = 4: they set 0x0F in byte 0 and 0x80 in byte 1.
  auto put = [&](bool level, int count) {
    for (int i = 0; i < count; ++i, ++n) {
      if (level) out[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(0x80 >> (n % 8));
    }
  };
  // Highest bit first. Each cell is 17 samples, so the cells end at sample 4 + 16 * 17 = 276; put
  // has no bounds check, so kPulseAnswerBytes must be at least 35.
  for (int b = 15; b >= 0; --b) {
    const bool one = ((value >> b) & 1) != 0;
    put(true, one ? 12 : 5);
    put(false, one ? 5 : 12);
  }
  put(true, kPulseAnswerBytes * 8 - n);
  return out;
}

void BM_DecodePulseAnswer(benchmark::State& state) {
  const auto samples = Answer(0x1234);
  for (auto _ : state) {
    std::array<uint8_t, 5> decoded{};
    benchmark::DoNotOptimize(DecodePulseSamples(samples.data(), decoded));
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodePulseAnswer);

// A station with an open kit on the simulated bench of a catalogue entry.
struct Bench {
  explicit Bench(int entry) : bench(clock, entry), st(clock, bench.Kit()) {
    bench.Kit().Chip().recordExecuted = false;
    uint32_t count = 0;
    st.kit.driver->CreateDeviceInfoList(&count);
    uint32_t room = static_cast<uint32_t>(st.kit.DeviceList.size());
    st.kit.driver->GetDeviceInfoList(st.kit.DeviceList.data(), &room);
    st.kit.DeviceCount = count;
    // The order matters: MpsseInit takes the handle of device 0, so it runs only once KitOpen has
    // succeeded. Entry 0 gets the two-wire setup, any other the pulse link.
    ok = KitOpen(st.kit, 0) && MpsseInit(st.kit, st.kit.DeviceTable[0].handle,
                                             entry == 0 ? KitType::TwoWire : KitType::PulseLink);
    st.kit.DeviceTable[0].open = ok;
    st.trace.enabled = false;
  }
  // Declaration order is construction order: bench is built on clock, and st on both, so these
  // three must stay in this sequence.
  VirtualClock clock;
  sim::SimBench bench;
  Station st;
  bool ok = false;
};

// Runs one link operation per iteration and reports its traffic per operation.
void RunTraffic(benchmark::State& state, int entry, const std::function<bool(Station&)>& op) {
  Bench b(entry);
  if (!b.ok) {
    state.SkipWithError("the simulated kit did not open");
    return;
  }
  // One operation first, to show its writes and reads one by one ("write 463, write 150, read 50").
  b.bench.Kit().ClearCallLog();
  op(b.st);
  std::string label;
  for (const std::string& call : b.bench.Kit().CallLog()) {
    for (const char* name : {"Write", "Read"}) {
      const std::string prefix = std::string(name) + "(";
      // Keeps entries that begin with "Write(" or "Read(" and takes what follows the first ", " up
      // to the closing bracket: "Write(1, 463)" gives "write 463".
      if (call.rfind(prefix, 0) != 0) continue;
      const size_t comma = call.find(", ");
      if (!label.empty()) label += ", ";
      label +=
          (name[0] == 'W' ? "write " : "read ") + call.substr(comma + 2, call.size() - comma - 3);
    }
  }
  state.SetLabel(label);
  b.bench.Kit().ClearCallLog();

  // A copy taken after the set-up and the labelled first operation, so neither enters the averages
  // below.
  const KitCounters before = b.st.kit.counters;
  int64_t failures = 0;
  for (auto _ : state) {
    // A failed operation stays in the averages, so the traffic figures describe good operations
    // only when failures is 0.
    if (!op(b.st)) ++failures;
  }
  const KitCounters& after = b.st.kit.counters;
  const auto n = static_cast<double>(state.iterations());
  state.counters["command_bytes"] =
      static_cast<double>(after.bytesWritten - before.bytesWritten) / n;
  state.counters["writes"] = static_cast<double>(after.writes - before.writes) / n;
  state.counters["reads"] = static_cast<double>(after.reads - before.reads) / n;
  state.counters["answer_bytes"] = static_cast<double>(after.bytesRead - before.bytesRead) / n;
  // Not divided by n: this is the size of the final write alone, and failures is likewise a total.
  state.counters["last_write"] = static_cast<double>(after.lastWriteSize);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_PulseRead(benchmark::State& state) {
  RunTraffic(state, 1, [](Station& st) { return PulseRead(st, reg::kRead16, reg::kResolution); });
}
BENCHMARK(BM_PulseRead);

void BM_PulseWrite(benchmark::State& state) {
  RunTraffic(state, 1,
             [](Station& st) { return PulseWrite(st, reg::kWrite16, reg::kResolution, 4096); });
}
BENCHMARK(BM_PulseWrite);

void BM_TwoWireWriteStopDivisor299(benchmark::State& state) {
  RunTraffic(state, 0, [](Station& st) { return I2cWriteByteStop(st, reg::kTwCommand, 0); });
}
BENCHMARK(BM_TwoWireWriteStopDivisor299);

void BM_TwoWireWriteStopDivisor936(benchmark::State& state) {
  // The same operation as above on entry 1, whose kit is set up for the pulse link, so the two
  // results differ only by the bench.
  RunTraffic(state, 1, [](Station& st) { return I2cWriteByteStop(st, reg::kTwCommand, 0); });
}
BENCHMARK(BM_TwoWireWriteStopDivisor936);

void BM_TwoWireSelectAndRead(benchmark::State& state) {
  RunTraffic(state, 0, [](Station& st) {
    // A failed select skips the read, and the iteration then counts as one failure with less
    // traffic.
    return I2cSelect(st, reg::kTwProbe) && I2cReadByte(st, reg::kTwProbe);
  });
}
BENCHMARK(BM_TwoWireSelectAndRead);

}  // namespace
}  // namespace enc

BENCHMARK_MAIN();
