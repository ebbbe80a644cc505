/*
 * Brings a station to the state the service tests start from: lists filled, handlers wired, kit
 * connected, Button2 clicked and the log emptied. The probe hangs on the kit's chip only from the
 * end of the constructor to the destructor, so the connection itself leaves nothing in its
 * changes. LogFrom then reads the log a test has produced, and is empty when the line asked for is
 * absent.
 */
#include "tests/service/bench_fixture.h"

#include <algorithm>

#include "connect/connect_kit.h"
#include "connect/family.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "params/parameters.h"
#include "rules/model_kind.h"
#include "service/service.h"

namespace enc::test {

void CalLineProbe::OnPins(uint64_t cycle, const sim::PinState& pins) {
  const bool level = pins.CalibrationLine();
  // The first report is stored whatever its level, since level_ starts as a mere default; later
  // ones only when the level differs.
  if (known_ && level == level_) return;
  known_ = true;
  level_ = level;
  changes.emplace_back(static_cast<int64_t>(cycle / sim::kCyclesPerUs / 1000), level);
}

BenchStation::BenchStation(int catalogueEntry)
    : bench(clock, catalogueEntry), st(clock, bench.Kit()) {
  st.ServiceMode = true;
  st.service.RecordPath = temp.Path("RF71_PAR_Block_NOW.txt").string();
  // The family and interface lists as the window's creation leaves them, chosen before any
  // handler is attached.
  st.form.ComboBox2.Clear();
  st.form.ComboBox2.AddItem(kKitName);
  st.form.ComboBox2.SetItemIndex(0);
  st.form.ComboBox1.Clear();
  for (int i = 0; i < 5; ++i) st.form.ComboBox1.AddItem(kCatalogueNames[i]);
  st.form.ComboBox1.SetItemIndex(catalogueEntry);

  WireKitHandlers(st);
  WireConnectHandlers(st);
  WireConnectionHandlers(st);
  WireMonitorHandlers(st);
  WireParameterHandlers(st);
  WireServiceHandlers(st);
  ConnectKit(st);
  st.form.Button2.Click();
  bench.Kit().Chip().Attach(&probe);
  st.form.Memo3.ClearLines();
}

BenchStation::~BenchStation() {
  // The probe is the last member and so destroyed first; the chip must drop its pointer before
  // that.
  bench.Kit().Chip().Detach(&probe);
}

std::vector<std::string> BenchStation::LogFrom(const std::string& from) const {
  const auto& lines = st.form.Memo3.Lines;
  auto it = from.empty() ? lines.begin() : std::find(lines.begin(), lines.end(), from);
  return {it, lines.end()};
}

}  // namespace enc::test
