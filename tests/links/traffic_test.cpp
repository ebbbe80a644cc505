// Driver traffic per link operation: how many command bytes go out in how many writes, and how
// many answer bytes are read. These sizes are part of the links' behaviour (each frame or bus
// transaction runs in the chip without host delays).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit_link.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "tests/links/link_fixture.h"

namespace enc {
namespace {

using test::LinkBench;

// "Write 463", "Read 50", ... for every write and read in the simulated kit's call log.
std::vector<std::string> Transfers(const std::vector<std::string>& callLog) {
  std::vector<std::string> out;
  for (const std::string& call : callLog) {
    for (const char* name : {"Write(", "Read("}) {
      const std::string prefix = name;
      if (call.rfind(prefix, 0) != 0) continue;
      const size_t comma = call.find(", ");
      out.push_back(prefix.substr(0, prefix.size() - 1) + " " +
                    call.substr(comma + 2, call.size() - comma - 3));
    }
  }
  return out;
}

TEST(LinkTraffic, CommandBytesAndDriverCallsPerOperation) {
  struct Case {
    const char* name;
    int entry;
    std::function<bool(Station&)> op;
    std::vector<std::string> transfers;
  };
  const Case cases[] = {
      {"pulse read",
       1,
       [](Station& st) { return PulseRead(st, reg::kRead16, reg::kResolution); },
       {"Write 463", "Write 150", "Read 50"}},
      {"pulse write",
       1,
       [](Station& st) { return PulseWrite(st, reg::kWrite16, reg::kResolution, 4096); },
       {"Write 655"}},
      {"two-wire write with stop at divisor 299",
       0,
       [](Station& st) { return I2cWriteByteStop(st, reg::kTwCommand, 1); },
       {"Write 1821", "Write 3"}},
      {"two-wire write with stop at divisor 936",
       1,
       [](Station& st) { return I2cWriteByteStop(st, reg::kTwCommand, 1); },
       {"Write 5757", "Write 3"}},
      {"two-wire read",
       0,
       [](Station& st) { return I2cReadByte(st, reg::kTwProbe); },
       {"Write 1264", "Write 1116", "Read 1", "Write 3"}},
  };
  for (const Case& c : cases) {
    LinkBench b(c.entry);
    b.bench.Kit().ClearCallLog();
    const KitCounters before = b.st.kit.counters;
    EXPECT_TRUE(c.op(b.st)) << c.name;
    EXPECT_EQ(Transfers(b.bench.Kit().CallLog()), c.transfers) << c.name;

    uint64_t written = 0;
    uint64_t writes = 0;
    for (const std::string& t : c.transfers) {
      if (t.rfind("Write ", 0) == 0) {
        written += std::stoul(t.substr(6));
        ++writes;
      }
    }
    const KitCounters& after = b.st.kit.counters;
    EXPECT_EQ(after.writes - before.writes, writes) << c.name;
    EXPECT_EQ(after.bytesWritten - before.bytesWritten, written) << c.name;
  }
}

}  // namespace
}  // namespace enc
