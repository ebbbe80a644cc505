// A station on a virtual clock with the simulated kit, the kit lists filled as at start-up and no
// handlers attached.
#pragma once

#include <string>
#include <vector>

#include "form/station.h"
#include "kit/kit_link.h"
#include "sim/sim_kit.h"

namespace enc::testing {

struct KitFixture {
  VirtualClock clock;
  sim::SimKit sim{clock};
  Station st{clock, sim};

  KitFixture() {
    st.form.ComboBox2.Clear();
    st.form.ComboBox2.AddItem("BOX RD/RF71");
    st.form.ComboBox2.SetItemIndex(0);
    st.form.ComboBox1.Clear();
    for (const char* name : {"RD71, RD71X, GHD71", "RF71, RF71X, GHF71", "RF42, GHF42", "TWA83-N",
                             "TWA83-UB, TWA83-U"}) {
      st.form.ComboBox1.AddItem(name);
    }
    st.form.ComboBox1.SetItemIndex(1);
  }
  const std::vector<std::string>& Log() const { return st.form.Memo3.Lines; }
};

// Counts of consecutive identical 0x80 commands in a command stream, as (count, value, direction).
struct PinRun {
  size_t count;
  uint8_t value;
  uint8_t direction;
  bool operator==(const PinRun&) const = default;
};

inline std::vector<PinRun> PinRuns(const std::vector<uint8_t>& bytes) {
  std::vector<PinRun> runs;
  for (size_t i = 0; i + 2 < bytes.size() && bytes[i] == 0x80; i += 3) {
    if (!runs.empty() && runs.back().value == bytes[i + 1] &&
        runs.back().direction == bytes[i + 2]) {
      ++runs.back().count;
    } else {
      runs.push_back({1, bytes[i + 1], bytes[i + 2]});
    }
  }
  return runs;
}

}  // namespace enc::testing
